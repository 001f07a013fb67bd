// The table folder's `_checksums.json`: an XXH64 digest of every document's
// bytes, so documents changed by other programs can be recognised.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/base/file_io.hpp"

namespace vorn {

struct ChecksumFile {
    std::string algorithm = "xxhash64";
    std::map<std::string, std::string> files;  // file name -> digest, byte order of names
};

inline constexpr std::string_view checksum_file_name = "_checksums.json";

// The column a row gets, true, when its document differs from the record.
inline constexpr std::string_view modified_externally_column = "_modified_externally";

// XXH64 with seed 0, as exactly 16 lower-case hexadecimal digits.
std::string content_hash(std::string_view bytes);

// The folder's checksum file, or nothing when it is missing, unreadable or
// not a valid checksum file (never an error).
std::optional<ChecksumFile> load_checksums(const std::filesystem::path& folder);

// Writes pretty JSON (two-space indent) with the atomic write, so a crash
// leaves the previous file or the new one, never a torn one; `durability`
// as for atomic_write (deferred only inside a transaction that journals the
// file). Throws VornError: Io for a write failure, Other when the JSON
// cannot be written.
void save_checksums(const std::filesystem::path& folder, const ChecksumFile& checksums,
                    Durability durability = Durability::Now);

// Whether a document whose bytes digest to `digest` ("" when they could not
// be read) differs from the record: it has no entry, or another digest.
bool differs_from_record(const ChecksumFile& checksums, const std::string& file_name, std::string_view digest);

// Changes a record by `edit` (called with the ChecksumFile): `record`, when
// the caller holds one (a statement over many documents, which saves it
// once), else the folder's own, loaded and saved at once. A folder without a
// record gets none.
template <typename Edit>
void edit_checksums(const std::filesystem::path& folder, ChecksumFile* record, const Edit& edit) {
    if (record != nullptr) {
        edit(*record);
    } else if (std::optional<ChecksumFile> checksums = load_checksums(folder)) {
        edit(*checksums);
        save_checksums(folder, *checksums);
    }
}

// Sets one entry, starting a fresh file when none loads.
void update_checksum(const std::filesystem::path& folder, std::string_view file_name, std::string_view content);

// Removes one entry and rewrites the file; does nothing when no file loads.
void remove_checksum(const std::filesystem::path& folder, std::string_view file_name);

// Rebuilds the file from the documents on disk; returns how many were
// digested. Documents whose names meet once invalid bytes are replaced are
// left out (see DocumentFile::shares_name). Throws VornError(Io) when
// listing or reading fails.
std::size_t regenerate_checksums(const std::filesystem::path& folder);

}  // namespace vorn
