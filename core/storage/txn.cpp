// The table lock, the journal format and recovery. The order of every step
// here is what makes a crash at any instant recoverable, so each step says
// which window it closes.

#include "vorn/storage/txn.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "vorn/base/errors.hpp"
#include "vorn/base/fast_paths.hpp"
#include "vorn/base/text.hpp"

namespace vorn {

namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& path) { return text::to_utf8_lossy(path.native()); }

bool entry_exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// `path` made absolute against `base` (when relative) with "." and ".."
// resolved by the text alone, and without a trailing separator.
fs::path normal_absolute(const fs::path& path, const fs::path& base) {
    fs::path normal = (path.is_absolute() ? path : base / path).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

// The name of the entry that `path` (absolute and normal) names directly
// inside `folder` (absolute and normal), or nothing for any other path. Only
// files of the folder itself belong to its journal: with no directory of the
// path below the folder, no symbolic link planted in the folder can lead a
// restore out of it.
std::optional<fs::path> name_in_folder(const fs::path& path, const fs::path& folder) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == ".." || !same_folder(path.parent_path(), folder)) {
        return std::nullopt;
    }
    return name;
}

// The lock and the journals are the transaction's own machinery: restoring
// or removing one of them would hand the lock to a second writer or undo
// the record of a change.
bool is_machinery(const fs::path& name) {
    return name == lock_file_name || name == journal_file_name || name == corrupt_journal_file_name ||
           name.native().starts_with(group_marker_prefix);
}

// Ends a journal whose rollback could not restore every file by moving it
// to .vorn_journal.corrupt instead of removing it: no recovery replays it
// again, and the content it holds stays for the user. Never fails.
void set_journal_aside(const fs::path& folder) noexcept {
    ::rename((folder / journal_file_name).c_str(), (folder / corrupt_journal_file_name).c_str());
    try {
        sync_directory(folder);
    } catch (...) {
    }
}

}  // namespace

// ---- TableLock ----

TableLock TableLock::acquire(const fs::path& folder) {
    const fs::path lock_path = folder / lock_file_name;
    // O_NONBLOCK: a FIFO planted under the lock's name must not stall the
    // open; flock itself still waits, as it should.
    UniqueFd file(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file) {
        throw VornError::io_from_errno();
    }
    while (::flock(file.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw VornError::io_from_errno();  // `file` closes on the way out
        }
    }
    return TableLock(std::move(file));
}

void TableLock::release() noexcept {
    if (file_) {
        ::flock(file_.get(), LOCK_UN);  // closing releases it anyway
        file_.reset();
    }
}

TableLock& TableLock::operator=(TableLock&& other) noexcept {
    if (this != &other) {
        release();
        file_ = std::move(other.file_);
    }
    return *this;
}

TableLock::~TableLock() { release(); }

// ---- Journal format ----

std::string utc_now_rfc3339() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm parts {};
    ::gmtime_r(&now.tv_sec, &parts);
    char buffer[64];
    std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    std::string result(buffer, length);
    const long nanos = now.tv_nsec;
    if (nanos != 0) {
        int digits = 9;
        long fraction = nanos;
        if (nanos % 1000000 == 0) {
            digits = 3;
            fraction = nanos / 1000000;
        } else if (nanos % 1000 == 0) {
            digits = 6;
            fraction = nanos / 1000;
        }
        std::snprintf(buffer, sizeof buffer, ".%0*ld", digits, fraction);
        result += buffer;
    }
    result += "+00:00";
    return result;
}

std::string serialize_journal(const Journal& journal) {
    // ordered_json keeps the keys in insertion order, which is the file format.
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const JournalEntry& entry : journal.entries) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["action"] = entry.action;
        object["path"] = entry.path;
        object["backup"] = entry.backup ? nlohmann::ordered_json(*entry.backup) : nlohmann::ordered_json(nullptr);
        entries.push_back(std::move(object));
    }
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["version"] = journal.version;
    document["operation"] = journal.operation;
    document["started_at"] = journal.started_at;
    if (journal.group) {
        nlohmann::ordered_json group = nlohmann::ordered_json::object();
        group["id"] = journal.group->id;
        group["marker"] = journal.group->marker;
        document["group"] = std::move(group);
    }
    document["entries"] = std::move(entries);
    try {
        return document.dump();
    } catch (const nlohmann::ordered_json::exception& error) {
        throw VornError(VornError::Kind::Other, error.what());
    }
}

namespace {

[[noreturn]] void refuse(std::string reason) { throw VornError(VornError::Kind::JournalRecovery, std::move(reason)); }

const nlohmann::json& required(const nlohmann::json& object, const char* key, const char* where) {
    auto found = object.find(key);
    if (found == object.end()) {
        refuse(std::string("missing key \"") + key + "\" in " + where);
    }
    return *found;
}

std::string required_string(const nlohmann::json& object, const char* key, const char* where) {
    const nlohmann::json& value = required(object, key, where);
    if (!value.is_string()) {
        refuse(std::string("key \"") + key + "\" in " + where + " must be a string, not " + value.type_name());
    }
    return value.get<std::string>();
}

}  // namespace

Journal parse_journal(std::string_view text) {
    // nlohmann keeps the last of two equal keys silently; a journal holding
    // both is ambiguous about which backup is true, so it is refused instead.
    std::vector<std::set<std::string>> open_objects;
    auto refuse_duplicates = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            open_objects.emplace_back();
        } else if (event == Event::object_end) {
            open_objects.pop_back();
        } else if (event == Event::key && !open_objects.empty()) {
            const std::string& key = parsed.get_ref<const std::string&>();
            if (!open_objects.back().insert(key).second) {
                refuse("duplicate key \"" + key + "\"");
            }
        }
        return true;
    };
    nlohmann::json document;
    try {
        // Strict: anything but white space after the object is an error.
        document = nlohmann::json::parse(text.begin(), text.end(), refuse_duplicates);
    } catch (const nlohmann::json::exception& error) {
        refuse(error.what());
    }
    if (!document.is_object()) {
        refuse(std::string("journal must be a JSON object, not ") + document.type_name());
    }
    Journal journal;
    const nlohmann::json& version = required(document, "version", "journal");
    if (version.is_number_unsigned() && version.get<std::uint64_t>() <= UINT32_MAX) {
        journal.version = static_cast<std::uint32_t>(version.get<std::uint64_t>());
    } else if (version.is_number_integer() && version.get<std::int64_t>() >= 0 &&
               version.get<std::int64_t>() <= static_cast<std::int64_t>(UINT32_MAX)) {
        journal.version = static_cast<std::uint32_t>(version.get<std::int64_t>());
    } else {
        refuse("key \"version\" must be an integer from 0 to 4294967295, not " + version.dump());
    }
    journal.operation = required_string(document, "operation", "journal");
    journal.started_at = required_string(document, "started_at", "journal");
    if (auto group = document.find("group"); group != document.end()) {
        if (!group->is_object()) {
            refuse(std::string("key \"group\" must be an object, not ") + group->type_name());
        }
        JournalGroup named{required_string(*group, "id", "journal group"),
                           required_string(*group, "marker", "journal group")};
        // Recovery removes the marker: it must be a group marker and no
        // other file, named for this very group.
        const bool hex_id = named.id.size() == 16 && named.id.find_first_not_of("0123456789abcdef") == std::string::npos;
        const fs::path marker(named.marker);
        if (!hex_id || !marker.is_absolute() || named.marker.find('\0') != std::string::npos ||
            marker.filename() != std::string(group_marker_prefix) + named.id) {
            refuse("journal group names no marker of its own: " + named.marker);
        }
        journal.group = std::move(named);
    }
    const nlohmann::json& entries = required(document, "entries", "journal");
    if (!entries.is_array()) {
        refuse(std::string("key \"entries\" must be an array, not ") + entries.type_name());
    }
    for (const nlohmann::json& item : entries) {
        if (!item.is_object()) {
            refuse(std::string("journal entry must be an object, not ") + item.type_name());
        }
        JournalEntry entry;
        entry.action = required_string(item, "action", "journal entry");
        entry.path = required_string(item, "path", "journal entry");
        auto backup = item.find("backup");
        if (backup != item.end() && !backup->is_null()) {
            if (!backup->is_string()) {
                refuse(std::string("key \"backup\" in journal entry must be a string or null, not ") +
                       backup->type_name());
            }
            entry.backup = backup->get<std::string>();
        }
        journal.entries.push_back(std::move(entry));
    }
    return journal;
}

// ---- TableTransaction ----

TableTransaction::TableTransaction(const fs::path& folder, std::string operation,
                                   std::optional<JournalGroup> group)
    : folder_(folder) {
    try {
        absolute_folder_ = normal_absolute(folder, fs::current_path());
    } catch (const fs::filesystem_error& error) {
        throw VornError::io(error.code().value());
    }
    // Absolute like the recorded paths: a change of the current folder
    // between two records must not send the journal to another folder.
    journal_path_ = absolute_folder_ / journal_file_name;
    journal_.operation = std::move(operation);
    journal_.started_at = utc_now_rfc3339();
    journal_.group = std::move(group);
    // A journal exists from the first moment, so even a crash before the
    // first record leaves a trace that recovery clears cleanly.
    flush();
}

void TableTransaction::flush() const {
    const std::string text = serialize_journal(journal_);
    // Recovery refuses a larger journal; one that could not be read back
    // must never stand for changes about to be made.
    if (text.size() > max_journal_size) {
        throw VornError(VornError::Kind::Io,
                        "the journal would be larger than " + std::to_string(max_journal_size >> 20) + " MiB");
    }
    // It holds copies of documents, some of which may be private.
    atomic_write(journal_path_, text, Durability::Now, FileMode::Private);
}

void TableTransaction::append(JournalEntry entry) {
    journal_.entries.push_back(std::move(entry));
    flush();
}

std::string TableTransaction::recordable_path(const fs::path& path) const {
    // Recorded absolute, so that recovery finds the file whatever the current
    // folder is then; as UTF-8, or the journal would name another file; and
    // inside the folder, since recovery refuses a journal naming any other.
    fs::path absolute;
    try {
        absolute = normal_absolute(path, fs::current_path());
    } catch (const fs::filesystem_error& error) {
        throw VornError::io(error.code().value());
    }
    const std::string& text = absolute.native();
    if (!text::is_valid_utf8(text) || text.find('\0') != std::string::npos) {
        throw VornError(VornError::Kind::Io,
                        "the journal cannot record a path that is not valid UTF-8: " + path_text(path));
    }
    const std::optional<fs::path> name = name_in_folder(absolute, absolute_folder_);
    if (!name) {
        throw VornError(VornError::Kind::Io, "the journal of " + path_text(folder_) +
                                                 " records only files directly in that folder, not " + path_text(path));
    }
    if (is_machinery(*name)) {
        throw VornError(VornError::Kind::Io, "the journal of " + path_text(folder_) + " cannot record its own " +
                                                 path_text(*name));
    }
    return text;
}

void TableTransaction::backup(const fs::path& path) {
    std::string recorded = recordable_path(path);
    std::string content = read_utf8_file(path);
    append(JournalEntry{"modify", std::move(recorded), std::move(content)});
}

void TableTransaction::record_create(const fs::path& path) {
    append(JournalEntry{"create", recordable_path(path), {}});
}

void TableTransaction::backup_all(const std::vector<fs::path>& paths) {
    // Every path is checked before any file is read, so a refused one
    // records nothing.
    std::vector<std::string> recorded;
    for (const fs::path& path : paths) {
        recorded.push_back(recordable_path(path));
    }
    for (std::size_t index = 0; index < paths.size(); ++index) {
        journal_.entries.push_back(JournalEntry{"modify", std::move(recorded[index]), read_utf8_file(paths[index])});
    }
    flush();
}

void TableTransaction::record_deletes(std::vector<std::pair<fs::path, std::string>> files) {
    std::vector<std::string> recorded;
    for (const auto& file : files) {
        recorded.push_back(recordable_path(file.first));
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        journal_.entries.push_back(JournalEntry{"delete", std::move(recorded[index]), std::move(files[index].second)});
    }
    flush();
}

void TableTransaction::record_delete(const fs::path& path, std::string content) {
    append(JournalEntry{"delete", recordable_path(path), std::move(content)});
}

Durability TableTransaction::durability() const noexcept {
    return fast_paths_enabled() ? Durability::Deferred : Durability::Now;
}

void TableTransaction::make_durable() const {
    if (durability() == Durability::Deferred) {
        sync_file_system(absolute_folder_);
    }
}

void TableTransaction::commit() const noexcept {
    ::unlink(journal_path_.c_str());
    // Without this a power loss could bring the journal back, and recovery
    // would then undo a change that was reported as committed.
    try {
        sync_directory(absolute_folder_);
    } catch (...) {
    }
}

void TableTransaction::rollback() const noexcept { apply_rollback(journal_.entries); }

void TableTransaction::undo() const noexcept {
    if (apply_rollback(journal_.entries)) {
        commit();
        return;
    }
    set_journal_aside(absolute_folder_);
}

// ---- TransactionGroup ----

namespace {

std::string random_group_id() {
    std::random_device device;
    const std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

void remove_and_sync(const fs::path& path) noexcept {
    ::unlink(path.c_str());
    try {
        sync_directory(path.parent_path());
    } catch (...) {
    }
}

// Whether `folder` holds a journal of group `id`. A journal that cannot be
// read counts as one: the marker then stays.
bool holds_journal_of(const fs::path& folder, const std::string& id) noexcept {
    const fs::path path = folder / journal_file_name;
    if (!entry_exists(path.native())) {
        return false;
    }
    try {
        std::string content;
        int error_number = 0;
        if (!try_read_file(path, content, error_number, max_journal_size)) {
            return true;
        }
        const Journal journal = parse_journal(content);
        return journal.group && journal.group->id == id;
    } catch (...) {
        return true;
    }
}

// After `folder`'s journal of `group` is gone: removes the group's marker
// unless another of its folders still holds a journal of it, which must
// still be rolled back. Each folder looks only after its own journal is
// gone, so of two folders recovered at once the later one removes it.
void release_marker(const JournalGroup& group, const fs::path& folder) noexcept {
    try {
        std::string content;
        int error_number = 0;
        if (!try_read_file(group.marker, content, error_number) || !text::is_valid_utf8(content)) {
            return;
        }
        const nlohmann::json marker = nlohmann::json::parse(content);
        for (const nlohmann::json& other : marker.at("folders")) {
            const fs::path other_folder(other.get<std::string>());
            if (!same_folder(other_folder, folder) && holds_journal_of(other_folder, group.id)) {
                return;
            }
        }
        remove_and_sync(group.marker);
    } catch (...) {
        // A marker that cannot be read stays: it can only keep folders
        // rolled back.
    }
}

}  // namespace

TransactionGroup::TransactionGroup(const std::vector<fs::path>& folders, std::string operation)
    : operation_(std::move(operation)) {
    if (folders.empty()) {
        throw VornError(VornError::Kind::Other, "A change over several folders needs at least one folder");
    }
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    fs::path marker_folder;
    try {
        for (const fs::path& folder : folders) {
            listed.push_back(text::to_utf8_lossy(normal_absolute(folder, fs::current_path()).native()));
        }
        marker_folder = normal_absolute(folders.front(), fs::current_path());
    } catch (const fs::filesystem_error& error) {
        throw VornError::io(error.code().value());
    }
    group_.id = random_group_id();
    group_.marker = (marker_folder / (std::string(group_marker_prefix) + group_.id)).native();
    nlohmann::ordered_json marker = nlohmann::ordered_json::object();
    marker["id"] = group_.id;
    marker["operation"] = operation_;
    marker["folders"] = std::move(listed);
    // On disk before any journal names it: a journal whose marker is
    // missing reads as committed.
    atomic_write(group_.marker, marker.dump());
}

TableTransaction& TransactionGroup::begin(const fs::path& folder) {
    transactions_.push_back(std::make_unique<TableTransaction>(folder, operation_, group_));
    return *transactions_.back();
}

void TransactionGroup::make_durable() const {
    for (const auto& transaction : transactions_) {
        transaction->make_durable();
    }
}

void TransactionGroup::commit() const noexcept {
    remove_and_sync(group_.marker);
    for (const auto& transaction : transactions_) {
        transaction->commit();
    }
}

void TransactionGroup::undo() const noexcept {
    for (auto transaction = transactions_.rbegin(); transaction != transactions_.rend(); ++transaction) {
        (*transaction)->undo();
    }
    remove_and_sync(group_.marker);
}

// Whether the file at `path` holds exactly `content` already: a file the
// transaction recorded but never changed needs no restore, and one that
// cannot be written (made immutable meanwhile) then fails no rollback.
bool holds_exactly(const fs::path& path, std::string_view content) {
    std::string current;
    int error_number = 0;
    return try_read_file(path, current, error_number) && current == content;
}

bool apply_rollback(const std::vector<JournalEntry>& entries) noexcept {
    bool whole = true;
    // Backwards, so a file recorded twice ends with its oldest backup: its
    // content before the transaction began.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        try {
            if ((entry->action == "modify" || entry->action == "delete") && entry->backup) {
                if (!holds_exactly(entry->path, *entry->backup)) {
                    atomic_write(entry->path, *entry->backup);
                }
            } else if (entry->action == "create" && entry_exists(entry->path) && ::unlink(entry->path.c_str()) != 0) {
                whole = false;
            }
        } catch (...) {
            whole = false;  // one failed restore must not stop the others
        }
    }
    return whole;
}

// ---- Recovery ----

void cleanup_tmp_files(const fs::path& folder) noexcept {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    const int folder_fd = ::dirfd(listing);
    while (const struct dirent* item = ::readdir(listing)) {
        const std::string name = text::to_utf8_lossy(item->d_name);
        if (!name.ends_with(temporary_file_suffix)) {
            continue;
        }
        // A file a writer still holds (see atomic_write) is being written
        // and stays; one nobody holds is a crash's leftover. It goes while
        // held here, so no writer can take it in between.
        const UniqueFd file(::openat(folder_fd, item->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (file && ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        ::unlinkat(folder_fd, item->d_name, 0);  // a subfolder fails here and stays
    }
    ::closedir(listing);
}

namespace {

// Whether `folder` holds a temporary file or a group marker that a crash
// may have left.
bool has_leftovers(const fs::path& folder) noexcept {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return false;
    }
    bool found = false;
    while (const struct dirent* item = ::readdir(listing)) {
        const std::string_view name(item->d_name);
        if (name.ends_with(temporary_file_suffix) || name.starts_with(group_marker_prefix)) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// Removes the group markers in `folder` that no journal names any more: a
// crash after the marker was written and before the first journal, or
// after the last journal was rolled back and before the marker went. A
// group's writer holds this folder's lock, as the caller does now, from
// before its marker is written until it is gone.
void remove_orphan_markers(const fs::path& folder) noexcept {
    std::vector<std::string> markers;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const struct dirent* item = ::readdir(listing)) {
            if (std::string_view(item->d_name).starts_with(group_marker_prefix)) {
                markers.emplace_back(item->d_name);
            }
        }
        ::closedir(listing);
    }
    if (markers.empty()) {
        return;
    }
    try {
        const fs::path absolute_folder = normal_absolute(folder, fs::current_path());
        for (const std::string& name : markers) {
            release_marker(JournalGroup{name.substr(group_marker_prefix.size()), (absolute_folder / name).native()},
                           folder);
        }
    } catch (...) {
        // Left for a later recovery.
    }
}

// Checks every entry of a journal read from `folder` before any is applied,
// and points each at the folder joined with the name of its file: a relative
// path is taken inside the folder, and a path naming anything but a file of
// the folder makes the whole journal unreadable. Nothing but the folder's
// own path and one name is then followed, so whatever directories an entry
// spells out, its restore lands in the folder.
void aim_entries_at(const fs::path& folder, std::vector<JournalEntry>& entries) {
    fs::path absolute_folder;
    try {
        absolute_folder = normal_absolute(folder, fs::current_path());
    } catch (const fs::filesystem_error& error) {
        refuse(VornError::io(error.code().value()).message());
    }
    for (std::size_t index = 0; index < entries.size(); ++index) {
        JournalEntry& entry = entries[index];
        const std::string where = "entry " + std::to_string(index + 1) + " ";
        // The system ends a path at a NUL; the rest of the text must not
        // decide where it points.
        if (entry.path.find('\0') != std::string::npos) {
            refuse(where + "has a path holding a NUL byte");
        }
        const std::optional<fs::path> name =
            name_in_folder(normal_absolute(entry.path, absolute_folder), absolute_folder);
        if (!name) {
            refuse(where + "names no file directly in the folder: " + entry.path);
        }
        if (is_machinery(*name)) {
            refuse(where + "names the folder's own " + name->native());
        }
        entry.path = (absolute_folder / *name).native();
    }
}

}  // namespace

bool journal_exists(const fs::path& folder) noexcept {
    struct stat status {};
    return ::stat((folder / journal_file_name).c_str(), &status) == 0;
}

bool recover_journal(const fs::path& folder) {
    // A journal belongs to the writer holding the lock until that writer
    // commits or dies: recovering without the lock would undo a change in
    // progress. Looking first keeps the common case (nothing to recover)
    // from creating a lock file or waiting for a writer.
    if (!journal_exists(folder) && !has_leftovers(folder)) {
        return false;
    }
    const TableLock lock = TableLock::acquire(folder);
    return recover_journal_locked(folder);
}

bool recover_journal_locked(const fs::path& folder) {
    const fs::path journal_path = folder / journal_file_name;
    if (!journal_exists(folder)) {
        cleanup_tmp_files(folder);
        remove_orphan_markers(folder);
        return false;
    }
    Journal journal;
    try {
        std::string content;
        int error_number = 0;
        if (!try_read_file(journal_path, content, error_number, max_journal_size)) {
            refuse(read_error_text(error_number, max_journal_size));
        }
        if (!text::is_valid_utf8(content)) {
            refuse("journal is not valid UTF-8");
        }
        journal = parse_journal(content);
        aim_entries_at(folder, journal.entries);
    } catch (const VornError& error) {
        const fs::path corrupt_path = folder / corrupt_journal_file_name;
        ::rename(journal_path.c_str(), corrupt_path.c_str());
        throw VornError(VornError::Kind::JournalRecovery, "Corrupt journal in " + path_text(folder) + ", renamed to " +
                                                              std::string(corrupt_journal_file_name) + ": " +
                                                              error.message());
    }
    if (journal.group && !entry_exists(journal.group->marker)) {
        // Its group committed before the crash: the changes stand.
        remove_and_sync(journal_path);
        cleanup_tmp_files(folder);
        remove_orphan_markers(folder);
        return true;
    }
    if (apply_rollback(journal.entries)) {
        ::unlink(journal_path.c_str());
    } else {
        set_journal_aside(folder);  // it holds the only copy of what a file held
    }
    if (journal.group) {
        release_marker(*journal.group, folder);
    }
    cleanup_tmp_files(folder);
    remove_orphan_markers(folder);
    return true;
}

}  // namespace vorn
