// Storage safety for multi-file writes: the per-table exclusive lock, and the
// journal that makes a change to several files all-or-nothing, together with
// the recovery that undoes an interrupted one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/base/file_io.hpp"

namespace vorn {

inline constexpr std::string_view lock_file_name = ".vorn_lock";
inline constexpr std::string_view journal_file_name = ".vorn_journal";
inline constexpr std::string_view corrupt_journal_file_name = ".vorn_journal.corrupt";
// A group's marker is named this prefix and the group's id.
inline constexpr std::string_view group_marker_prefix = ".vorn_group.";

// The largest journal a transaction writes and recovery reads. A journal
// holds whole copies of many documents, so it may exceed the bound of one
// document; a bound is still needed, or a planted sparse file of any size
// would be read into memory by every recovery.
inline constexpr std::size_t max_journal_size = std::size_t{1} << 30;

// Exclusive advisory lock on the folder's `.vorn_lock`, held while the value
// lives. Two acquisitions exclude each other even inside one process.
class TableLock {
public:
    // Blocks until the lock is granted. Throws VornError (Io).
    static TableLock acquire(const std::filesystem::path& folder);

    TableLock(TableLock&&) noexcept = default;
    TableLock& operator=(TableLock&& other) noexcept;
    ~TableLock();

private:
    explicit TableLock(UniqueFd file) noexcept : file_(std::move(file)) {}
    void release() noexcept;
    UniqueFd file_;
};

struct JournalEntry {
    std::string action;  // "create", "modify" or "delete"
    std::string path;    // absolute, UTF-8, a file directly in the table folder
    std::optional<std::string> backup;  // previous content; absent for "create"

    bool operator==(const JournalEntry&) const = default;
};

// The group a journal belongs to when one change spans several folders
// (see TransactionGroup).
struct JournalGroup {
    std::string id;      // sixteen lower-case hex digits
    std::string marker;  // absolute path of the group's marker file

    bool operator==(const JournalGroup&) const = default;
};

struct Journal {
    std::uint32_t version = 1;
    std::string operation;
    std::string started_at;  // RFC 3339, UTC, "+00:00"
    std::optional<JournalGroup> group;
    std::vector<JournalEntry> entries;

    bool operator==(const Journal&) const = default;
};

// The journal file's compact JSON text. Throws VornError (Other) when the
// JSON writer refuses the data.
std::string serialize_journal(const Journal& journal);
// Strict reading of the journal text. Throws VornError (JournalRecovery)
// whose message is the reason the text was refused.
Journal parse_journal(std::string_view text);

// The current UTC time in RFC 3339 form with the fewest fraction digits (0, 3,
// 6 or 9) that keep the nanoseconds exact, and "+00:00" as offset.
std::string utc_now_rfc3339();

// A journaled change to several files of one table folder. Every record is on
// disk before the caller touches the file. Dropping an open transaction does
// nothing: its journal stays for the next recovery to undo.
class TableTransaction {
public:
    // Writes a fresh journal at once (replacing any journal in the folder),
    // naming `group` when the change is one of a TransactionGroup's.
    TableTransaction(const std::filesystem::path& folder, std::string operation,
                     std::optional<JournalGroup> group = std::nullopt);

    // The three records take a file directly in the folder, and record its
    // path made absolute (a relative path against the current folder). A
    // path that is not valid UTF-8, or names anything but a file of the
    // folder, is refused with VornError (Io) before anything is recorded or
    // read: the journal could not undo a change to it.
    //
    // Records a file about to be rewritten, with its current content.
    void backup(const std::filesystem::path& path);
    // Records files about to be rewritten, with their current content, in
    // one write of the journal: a change to many files writes the journal
    // once, not once per file.
    void backup_all(const std::vector<std::filesystem::path>& paths);
    // Records files about to be deleted, with the content each held, in one
    // write of the journal.
    void record_deletes(std::vector<std::pair<std::filesystem::path, std::string>> files);
    // Records a file about to be created.
    void record_create(const std::filesystem::path& path);
    // Records a file about to be deleted, with the content it held.
    void record_delete(const std::filesystem::path& path, std::string content);
    // Rewrites the whole journal file atomically.
    void flush() const;
    // How the transaction's own changes to the folder's files are written:
    // deferred (the journal can undo whatever a crash leaves), except with
    // fast paths off, where every write is synced as it is made.
    Durability durability() const noexcept;
    // Puts every deferred change on disk; call it after the last change and
    // before commit. Throws VornError (Io): the transaction must then be
    // rolled back.
    void make_durable() const;
    // Removes the journal; the changes stand. Never fails.
    void commit() const noexcept;
    // Restores every recorded file, last entry first. Never fails; the
    // journal file stays.
    void rollback() const noexcept;
    // Rolls back and ends the transaction: the journal is removed, or, when
    // a file could not be restored, set aside as .vorn_journal.corrupt, which
    // the system never removes: it holds the only copy of what that file
    // held before. Never fails.
    void undo() const noexcept;

    const Journal& journal() const noexcept { return journal_; }
    const std::filesystem::path& journal_path() const noexcept { return journal_path_; }

private:
    void append(JournalEntry entry);
    std::string recordable_path(const std::filesystem::path& path) const;
    std::filesystem::path folder_;
    std::filesystem::path absolute_folder_;  // absolute and lexically normal
    std::filesystem::path journal_path_;
    Journal journal_;
};

// Undoes `entries` from the last to the first; a failure does not stop the
// others. Returns whether every file was restored.
bool apply_rollback(const std::vector<JournalEntry>& entries) noexcept;

// One change over several table folders, all-or-nothing even across a crash.
// Each folder has a transaction of its own, but they commit at one instant:
// a marker file, written before the first journal, is removed to commit.
// Recovery reads a grouped journal by it: with the marker there, the group
// never committed and the folder is rolled back; with it gone, the group
// committed and the journal is only removed. Committing journal by journal
// instead would let a crash between two removals keep the change in some
// folders and undo it in others. The last folder rolled back removes the
// marker. Takes no lock: the caller holds every folder's.
class TransactionGroup {
public:
    // Writes the marker into the first of `folders`, which lists every
    // folder the change may touch.
    TransactionGroup(const std::vector<std::filesystem::path>& folders, std::string operation);
    TransactionGroup(const TransactionGroup&) = delete;
    TransactionGroup& operator=(const TransactionGroup&) = delete;

    // A new transaction in `folder` (one of the group's folders), its
    // journal naming the group. It stays where it is for the group's life.
    TableTransaction& begin(const std::filesystem::path& folder);
    // Every transaction's changes on disk; call before commit.
    void make_durable() const;
    // Removes the marker (the commit), then every journal. Never fails.
    void commit() const noexcept;
    // Undoes every transaction, last first, then removes the marker. Never
    // fails.
    void undo() const noexcept;

private:
    std::string operation_;
    JournalGroup group_;
    std::vector<std::unique_ptr<TableTransaction>> transactions_;
};

// Runs `body(transaction)` inside a fresh transaction: on success the
// changes are made durable, the journal is removed and the result returned;
// on failure the recorded files are restored, the journal removed and the
// failure rethrown. Takes no lock. The body writes with
// `transaction.durability()`.
template <typename Body>
auto with_multi_file_txn(const std::filesystem::path& folder, std::string operation, Body&& body)
    -> decltype(body(std::declval<TableTransaction&>())) {
    TableTransaction transaction(folder, std::move(operation));
    try {
        if constexpr (std::is_void_v<decltype(body(transaction))>) {
            body(transaction);
            transaction.make_durable();
            transaction.commit();
        } else {
            auto result = body(transaction);
            transaction.make_durable();
            transaction.commit();
            return result;
        }
    } catch (...) {
        transaction.undo();
        throw;
    }
}

// Rolls back a journal left in `folder` by a crash or an abandoned
// transaction. Returns true when one was found and rolled back. When a file
// could not be restored, the journal is not removed but set aside as
// `.vorn_journal.corrupt`, with the content that file held. A journal that
// cannot be read, or with any entry that names anything but a file of the
// folder (a relative path counts from the folder; ".." is resolved by the
// text), is moved to `.vorn_journal.corrupt` and reported with kind
// JournalRecovery, and no file is touched. A journal of a TransactionGroup
// whose marker is gone belongs to a change that committed: it is removed and
// nothing rolled back. Leftover temporary files (`*.vorn_tmp`) are removed.
// Recovery runs under the table lock: when there is something to recover,
// the lock is taken (waiting for a writer that holds it) and the folder
// looked at again, so a change in progress in another process is never
// undone.
bool recover_journal(const std::filesystem::path& folder);
// The same for a caller that already holds the folder's lock.
bool recover_journal_locked(const std::filesystem::path& folder);
// Whether the folder holds a journal: a change that a crash interrupted, or
// one in progress under another writer's lock.
bool journal_exists(const std::filesystem::path& folder) noexcept;

// Removes the entries of `folder` whose names end in `.vorn_tmp`: temporary
// files of writes that a crash interrupted. Writers under the table lock
// never meet it; a writer without the lock may lose its temporary file to a
// cleanup running at that moment, and its write then fails with the target
// left as it was.
void cleanup_tmp_files(const std::filesystem::path& folder) noexcept;

}  // namespace vorn
