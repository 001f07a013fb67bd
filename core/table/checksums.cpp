// Reading, writing and rebuilding `_checksums.json` with nlohmann/json and
// libxxhash. A broken file is treated as absent by every reader.

#include "vorn/table/checksums.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>
#include <xxhash.h>

#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/table/table_files.hpp"

namespace vorn {

namespace {

struct DuplicateKey {};

// Parses `text`, refusing a key that occurs twice in one object (the JSON
// library would otherwise keep the last one silently).
std::optional<nlohmann::json> parse_strict(const std::string& text) {
    std::vector<std::set<std::string>> open_objects;
    auto watch_keys = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        switch (event) {
            case nlohmann::json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case nlohmann::json::parse_event_t::object_end: open_objects.pop_back(); break;
            case nlohmann::json::parse_event_t::key:
                if (!open_objects.back().insert(parsed.get<std::string>()).second) {
                    throw DuplicateKey{};
                }
                break;
            default: break;
        }
        return true;
    };
    try {
        return nlohmann::json::parse(text, watch_keys);
    } catch (const DuplicateKey&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string content_hash(std::string_view bytes) {
    const unsigned long long digest = XXH64(bytes.data(), bytes.size(), 0);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", digest);
    return std::string(text, 16);
}

std::optional<ChecksumFile> load_checksums(const std::filesystem::path& folder) {
    std::string text;
    int error_number = 0;
    if (!try_read_file(folder / checksum_file_name, text, error_number)) {
        return std::nullopt;
    }
    const std::optional<nlohmann::json> document = parse_strict(text);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    const auto algorithm = document->find("algorithm");
    const auto files = document->find("files");
    if (algorithm == document->end() || !algorithm->is_string() || files == document->end() || !files->is_object()) {
        return std::nullopt;
    }
    ChecksumFile checksums;
    checksums.algorithm = algorithm->get<std::string>();
    for (const auto& [name, digest] : files->items()) {
        if (!digest.is_string()) {
            return std::nullopt;
        }
        checksums.files.emplace(name, digest.get<std::string>());
    }
    return checksums;
}

void save_checksums(const std::filesystem::path& folder, const ChecksumFile& checksums, Durability durability) {
    // Written entry by entry, as the JSON library's two-space form would
    // write it: built as one ordered object, each entry's key is looked up
    // among all before it, so a table of n files took n * n steps.
    std::string text;
    try {
        const auto quoted = [](const std::string& value) { return nlohmann::json(value).dump(); };
        text = "{\n  \"algorithm\": " + quoted(checksums.algorithm) + ",\n  \"files\": {";
        const char* separator = "\n";
        for (const auto& [name, digest] : checksums.files) {
            text += separator;
            text += "    ";
            text += quoted(name);
            text += ": ";
            text += quoted(digest);
            separator = ",\n";
        }
        text += checksums.files.empty() ? "}\n}" : "\n  }\n}";
    } catch (const nlohmann::json::exception& failure) {
        throw VornError(VornError::Kind::Other, failure.what());
    }
    atomic_write(folder / checksum_file_name, text, durability);
}

bool differs_from_record(const ChecksumFile& checksums, const std::string& file_name, std::string_view digest) {
    const auto recorded = checksums.files.find(file_name);
    return recorded == checksums.files.end() || digest.empty() || recorded->second != digest;
}

void update_checksum(const std::filesystem::path& folder, std::string_view file_name, std::string_view content) {
    ChecksumFile checksums = load_checksums(folder).value_or(ChecksumFile{});
    checksums.files[std::string(file_name)] = content_hash(content);
    save_checksums(folder, checksums);
}

void remove_checksum(const std::filesystem::path& folder, std::string_view file_name) {
    edit_checksums(folder, nullptr, [&](ChecksumFile& checksums) { checksums.files.erase(std::string(file_name)); });
}

std::size_t regenerate_checksums(const std::filesystem::path& folder) {
    ChecksumFile checksums;
    const std::vector<DocumentFile> documents = list_document_files(folder);
    std::string content;
    std::size_t digested = 0;
    for (const DocumentFile& document : documents) {
        // One entry could stand for either file, and loading could then
        // mark the other as changed: neither is recorded.
        if (document.shares_name) {
            continue;
        }
        ++digested;
        int error_number = 0;
        if (!try_read_file(document.path(folder), content, error_number)) {
            throw read_error(error_number);
        }
        checksums.files[document.name] = content_hash(content);
    }
    save_checksums(folder, checksums);
    return digested;
}

}  // namespace vorn
