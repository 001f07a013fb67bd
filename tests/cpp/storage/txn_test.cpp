// Journal text format: the exact bytes written and the strict reading rules
// that decide whether recovery trusts a journal; the rollback of a multi-file
// transaction; the table lock between processes.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/storage/txn.hpp"

namespace vorn {
namespace {

TEST(JournalFormat, WritesCompactJsonInFixedKeyOrder) {
    Journal journal;
    journal.operation = "UPDATE";
    journal.started_at = "2024-03-07T10:30:00.5+00:00";
    // A backup holding a quote, a newline, a tab and a non-ASCII letter shows the escaping: quote,
    // newline and tab become backslash escapes, while the letter is written as its raw UTF-8
    // bytes.
    journal.entries.push_back({"modify", "t/a.md", std::string("line \"one\"\nline\ttwo ü")});
    // A create entry has nothing to restore, so its backup is written as JSON null.
    journal.entries.push_back({"create", "t/b.md", std::nullopt});
    EXPECT_EQ(serialize_journal(journal),
              R"({"version":1,"operation":"UPDATE","started_at":"2024-03-07T10:30:00.5+00:00","entries":[)"
              R"({"action":"modify","path":"t/a.md","backup":"line \"one\"\nline\ttwo ü"},)"
              R"({"action":"create","path":"t/b.md","backup":null}]})");
    // Reading the written text back must give an equal Journal, including the null backup.
    const Journal back = parse_journal(serialize_journal(journal));
    EXPECT_EQ(back, journal);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[0].backup, journal.entries[0].backup);
    EXPECT_FALSE(back.entries[1].backup.has_value());
    EXPECT_EQ(back.operation, "UPDATE");
}

// A journal is read by key rather than by position, surrounding whitespace is allowed, and a
// version other than 1 still parses.
TEST(JournalFormat, ReadsKeysInAnyOrderAndIgnoresUnknownOnes) {
    const Journal journal = parse_journal(
        R"( {"entries":[{"path":"p","extra":1,"action":"delete"}],"x":[],"started_at":"s","operation":"o","version":7} )");
    EXPECT_EQ(journal.version, 7u);
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_EQ(journal.entries[0].action, "delete");
    // A backup key that is absent reads as no backup, the same as an explicit null.
    EXPECT_FALSE(journal.entries[0].backup.has_value());
}

class UnreadableJournal : public testing::TestWithParam<const char*> {};

// Every text below must be refused with the JournalRecovery kind and a non-empty message, never
// accepted with defaults filled in.
TEST_P(UnreadableJournal, IsRefused) {
    try {
        parse_journal(GetParam());
        FAIL() << "accepted: " << GetParam();
    } catch (const VornError& error) {
        EXPECT_EQ(error.kind(), VornError::Kind::JournalRecovery);
        EXPECT_FALSE(error.message().empty());
    }
}

// Refused in order: missing keys, non-JSON text, trailing text after the object, a duplicate
// top-level key, a duplicate entry key, a negative version, a version one past the unsigned 32-bit
// maximum, a fractional version, a non-string operation, a non-string backup, an entry without a
// path, and a top-level array.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableJournal,
    testing::Values(R"({"version":1})", "not json", R"({"version":1,"operation":"o","started_at":"s","entries":[]} x)",
                    R"({"version":1,"version":1,"operation":"o","started_at":"s","entries":[]})",
                    R"({"version":1,"operation":"o","started_at":"s","entries":[{"action":"a","path":"p","path":"q"}]})",
                    R"({"version":-1,"operation":"o","started_at":"s","entries":[]})",
                    R"({"version":4294967296,"operation":"o","started_at":"s","entries":[]})",
                    R"({"version":1.0,"operation":"o","started_at":"s","entries":[]})",
                    R"({"version":1,"operation":3,"started_at":"s","entries":[]})",
                    R"({"version":1,"operation":"o","started_at":"s","entries":[{"action":"modify","path":"p","backup":5}]})",
                    R"({"version":1,"operation":"o","started_at":"s","entries":[{"action":"modify"}]})",
                    R"([1])"));

// The version range runs from 0 to 4294967295; 4294967296 in the cases above is refused, so an
// overflowing value is never wrapped.
TEST(JournalFormat, AcceptsVersionBounds) {
    EXPECT_EQ(parse_journal(R"({"version":0,"operation":"o","started_at":"s","entries":[]})").version, 0u);
    EXPECT_EQ(parse_journal(R"({"version":4294967295,"operation":"o","started_at":"s","entries":[]})").version,
              4294967295u);
}

TEST(JournalFormat, StartedAtIsUtcWithMinimalFraction) {
    const std::string stamp = utc_now_rfc3339();
    ASSERT_GE(stamp.size(), 25u);
    EXPECT_EQ(stamp.substr(stamp.size() - 6), "+00:00");
    EXPECT_EQ(stamp[10], 'T');
    // For example, a stamp with milliseconds is 29 characters long, so its fraction is 4 (the dot
    // and three digits); 7 and 10 are six and nine digits, and 0 means no fraction at all.
    const std::size_t fraction = stamp.size() - 25;  // "YYYY-MM-DDTHH:MM:SS" + "+00:00"
    EXPECT_TRUE(fraction == 0 || fraction == 4 || fraction == 7 || fraction == 10) << stamp;
}

// On a failed read the failure is recorded and an empty string is returned, so the comparison that
// follows fails too.
std::string read_all(const std::filesystem::path& path) {
    std::string content;
    int error_number = 0;
    EXPECT_TRUE(try_read_file(path, content, error_number)) << path;
    return content;
}

TEST(MultiFileTransaction, FailureRestoresEveryFileAndRemovesTheJournal) {
    char folder_template[] = "/tmp/vorn-txn-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_template), nullptr);
    const std::filesystem::path folder(folder_template);
    const std::filesystem::path kept = folder / "a.md";
    const std::filesystem::path created = folder / "b.md";
    atomic_write(kept, "old");

    // The body throws after changing one file and creating another; the transaction must undo both
    // and then let the same error reach the caller.
    EXPECT_THROW(with_multi_file_txn(folder, "DROP FIELD x",
                                     [&](TableTransaction& transaction) {
                                         // The backup comes before the write, so the journal holds
                                         // "old"; writing first would leave only the new text to
                                         // restore.
                                         transaction.backup(kept);
                                         atomic_write(kept, "new");
                                         // The creation is recorded so that rollback deletes b.md
                                         // rather than restoring it.
                                         transaction.record_create(created);
                                         atomic_write(created, "fresh");
                                         throw VornError(VornError::Kind::Other, "body failed");
                                     }),
                 VornError);
    EXPECT_EQ(read_all(kept), "old");
    EXPECT_FALSE(std::filesystem::exists(created));
    EXPECT_FALSE(std::filesystem::exists(folder / ".vorn_journal"));

    // On success, the body's return value is passed through. The journal exists while the body
    // runs and is gone afterwards.
    const int result = with_multi_file_txn(folder, "UPDATE", [&](TableTransaction& transaction) {
        EXPECT_TRUE(std::filesystem::exists(folder / ".vorn_journal"));
        transaction.backup(kept);
        atomic_write(kept, "new");
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(read_all(kept), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / ".vorn_journal"));
    std::filesystem::remove_all(folder);
}

// Two table folders, each holding x.md, under a fresh temporary root.
struct TwoFolders {
    TwoFolders() {
        char root_template[] = "/tmp/vorn-group-XXXXXX";
        EXPECT_NE(::mkdtemp(root_template), nullptr);
        root = root_template;
        // Each folder starts with x.md holding "old", which undo and recovery must bring back.
        for (const std::filesystem::path& folder : {a(), b()}) {
            std::filesystem::create_directory(folder);
            atomic_write(folder / "x.md", "old");
        }
    }
    ~TwoFolders() { std::filesystem::remove_all(root); }
    std::filesystem::path a() const { return root / "a"; }
    std::filesystem::path b() const { return root / "b"; }
    // Changes x.md in both folders under `group`; gives the marker's path.
    std::string change_both(TransactionGroup& group) const {
        std::string marker;
        for (const std::filesystem::path& folder : {a(), b()}) {
            // Each folder gets its own transaction in the group; x.md is backed up before it is
            // written.
            TableTransaction& transaction = group.begin(folder);
            transaction.backup(folder / "x.md");
            atomic_write(folder / "x.md", "new", transaction.durability());
            // The group value must be present in each journal, and value() throws if it is not.
            // Only the last folder's marker is kept, and the tests use it as the group's marker.
            marker = transaction.journal().group.value().marker;
        }
        // make_durable is called only after both folders have been changed.
        group.make_durable();
        return marker;
    }
    // Counts the direct entries of the root and both folders, so any journal, marker or lock file
    // left behind changes the total.
    std::size_t entries() const {
        std::size_t count = 0;
        for (const std::filesystem::path& folder : {root, a(), b()}) {
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
                ++count;
            }
        }
        return count;
    }
    std::filesystem::path root;
};

TEST(TransactionGroup, CommitAndUndoLeaveOnlyTheFolders) {
    TwoFolders folders;
    const std::size_t before = folders.entries();
    {
        // After undo, and again after commit, the count must equal the starting one: neither
        // leaves a journal, a marker or a lock file.
        TransactionGroup group({folders.a(), folders.b()}, "CASCADE DELETE");
        folders.change_both(group);
        group.undo();
    }
    EXPECT_EQ(read_all(folders.a() / "x.md") + read_all(folders.b() / "x.md"), "oldold");
    EXPECT_EQ(folders.entries(), before);
    {
        TransactionGroup group({folders.a(), folders.b()}, "CASCADE DELETE");
        folders.change_both(group);
        group.commit();
    }
    EXPECT_EQ(read_all(folders.a() / "x.md") + read_all(folders.b() / "x.md"), "newnew");
    EXPECT_EQ(folders.entries(), before);
}

// A group left as a crash leaves it: both folders changed under their
// journals, and the marker gone or not (the crash came just after or just
// before the commit). Whichever folder is recovered first, both end alike.
class GroupCrash : public testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(GroupCrash, RecoveryEndsEveryFolderAlike) {
    // committed removes the marker before the group is dropped; b_first picks which folder is
    // recovered first.
    const auto [committed, b_first] = GetParam();
    TwoFolders folders;
    const std::size_t before = folders.entries();
    std::string marker;
    {
        TransactionGroup group({folders.a(), folders.b()}, "CASCADE DELETE");
        marker = folders.change_both(group);
        if (committed) {
            // A missing marker is read as a committed group, so recovery keeps "new"; a marker
            // that is still present makes recovery roll back to "old".
            std::filesystem::remove(marker);
        }
    }  // dropped without commit or undo, as by a crash
    ASSERT_TRUE(std::filesystem::exists(folders.a() / ".vorn_journal"));
    ASSERT_TRUE(std::filesystem::exists(folders.b() / ".vorn_journal"));
    // recover_journal returns true here because each folder still holds its journal.
    EXPECT_TRUE(recover_journal(b_first ? folders.b() : folders.a()));
    // The other folder's journal still waits on the marker.
    EXPECT_EQ(std::filesystem::exists(marker), !committed);
    EXPECT_TRUE(recover_journal(b_first ? folders.a() : folders.b()));
    const std::string expected = committed ? "new" : "old";
    EXPECT_EQ(read_all(folders.a() / "x.md"), expected);
    EXPECT_EQ(read_all(folders.b() / "x.md"), expected);
    EXPECT_FALSE(std::filesystem::exists(marker));
    // Recovery leaves a lock file in each folder, two more entries than at the start.
    EXPECT_EQ(folders.entries(), before + 2);  // the lock files recovery took
}

// All four pairings of committed and recovery order are run.
INSTANTIATE_TEST_SUITE_P(Cases, GroupCrash, testing::Combine(testing::Bool(), testing::Bool()));

// A marker no journal names any more: the crash came before the first
// journal was written, or after the last folder was rolled back and
// before the marker went. Opening its folder removes it, and only then.
TEST(TransactionGroup, AMarkerNoJournalNamesIsRemovedByRecovery) {
    TwoFolders folders;
    const std::size_t before = folders.entries();
    const auto markers = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folders.a())) {
            // Markers are looked for in folder a only, by their file-name prefix.
            count += entry.path().filename().native().starts_with(".vorn_group.") ? 1 : 0;
        }
        return count;
    };
    {
        // Constructing the group alone creates the marker, before any journal is written.
        const TransactionGroup group({folders.a(), folders.b()}, "RENAME");
    }  // the crash came before the first journal
    EXPECT_EQ(markers(), 1u);
    // There is no journal to recover, so the call returns false, yet the marker that no journal
    // names is removed.
    EXPECT_FALSE(recover_journal(folders.a()));
    EXPECT_EQ(markers(), 0u);
    EXPECT_EQ(folders.entries(), before + 1);  // the lock file recovery took

    std::string marker;
    {
        TransactionGroup group({folders.a(), folders.b()}, "RENAME");
        marker = folders.change_both(group);
    }
    // Folder b's journal still names the marker, so it must outlive a's recovery.
    std::filesystem::remove(folders.a() / ".vorn_journal");  // as if a's rollback ended before the marker went
    EXPECT_FALSE(recover_journal(folders.a()));
    EXPECT_TRUE(std::filesystem::exists(marker));  // b's journal still needs it
    // The marker still exists, so b is rolled back to "old", and only then is the marker removed.
    EXPECT_TRUE(recover_journal(folders.b()));
    EXPECT_EQ(read_all(folders.b() / "x.md"), "old");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(JournalFormat, AGroupIsWrittenAfterTheStartAndMustNameItsOwnMarker) {
    Journal journal;
    journal.operation = "RENAME";
    journal.started_at = "s";
    // The group is written between started_at and entries, as the expected text shows.
    journal.group = JournalGroup{"0123456789abcdef", "/db/t/.vorn_group.0123456789abcdef"};
    EXPECT_EQ(serialize_journal(journal),
              R"({"version":1,"operation":"RENAME","started_at":"s","group":{"id":"0123456789abcdef",)"
              R"("marker":"/db/t/.vorn_group.0123456789abcdef"},"entries":[]})");
    EXPECT_EQ(parse_journal(serialize_journal(journal)), journal);
    // Refused groups: a marker that is not this id's marker file, an upper-case id, a short id, a
    // relative marker path, a missing marker, and a group that is not an object.
    for (const char* group : {R"({"id":"0123456789abcdef","marker":"/db/t/a.md"})",
                              R"({"id":"0123456789ABCDEF","marker":"/db/.vorn_group.0123456789ABCDEF"})",
                              R"({"id":"0123","marker":"/db/.vorn_group.0123"})",
                              R"({"id":"0123456789abcdef","marker":"t/.vorn_group.0123456789abcdef"})",
                              R"({"id":"0123456789abcdef"})", R"("x")"}) {
        EXPECT_THROW(parse_journal(std::string(R"({"version":1,"operation":"o","started_at":"s","group":)") + group +
                                   R"(,"entries":[]})"),
                     VornError)
            << group;
    }
}

// True when `fd` becomes readable within `milliseconds`.
bool readable_within(int fd, int milliseconds) {
    struct pollfd request {fd, POLLIN, 0};
    // Both a timeout (0) and an error (-1) count as not readable.
    return ::poll(&request, 1, milliseconds) == 1;
}

TEST(TableLock, SecondProcessWaitsUntilTheHolderReleases) {
    char folder_template[] = "/tmp/vorn-lock-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_template), nullptr);
    const std::filesystem::path folder(folder_template);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);

    // The lock is held in an optional so that reset() can release it at a chosen moment.
    std::optional<TableLock> held = TableLock::acquire(folder);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        // The child blocks here while the parent holds the lock, and writes its byte only once the
        // lock is granted.
        TableLock second = TableLock::acquire(folder);
        const char granted = 'x';
        // _exit ends the child without running the test framework's exit handlers or the parent's
        // destructors a second time.
        _exit(::write(pipe_ends[1], &granted, 1) == 1 ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    // No byte may arrive within 300 ms while the parent still holds the lock.
    EXPECT_FALSE(readable_within(pipe_ends[0], 300)) << "the lock was granted while held";
    // Destroying the lock releases it, which should unblock the child.
    held.reset();
    EXPECT_TRUE(readable_within(pipe_ends[0], 10000)) << "the lock was not granted after release";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 means the child's single-byte write succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(pipe_ends[0]);
    // Releasing the lock leaves the lock file in place.
    EXPECT_TRUE(std::filesystem::exists(folder / ".vorn_lock"));
    std::filesystem::remove_all(folder);
}

TEST(TableLock, MissingFolderIsAnIoError) {
    try {
        // Acquiring the lock in a folder that does not exist raises an Io error instead of
        // creating the folder.
        TableLock::acquire("/nonexistent/vorn/folder");
        FAIL();
    } catch (const VornError& error) {
        EXPECT_EQ(error.kind(), VornError::Kind::Io);
    }
}

}  // namespace
}  // namespace vorn
