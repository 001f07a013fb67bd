// The row cache and the single-entry checksum updates, which Python reaches
// only through table handles. A served load is detected by changing a file's
// bytes while putting its modification time back: only a load that skipped
// parsing still returns the old row.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "vorn/table/cache.hpp"
#include "vorn/table/folder_watch.hpp"
#include "vorn/table/checksums.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/table/loader.hpp"
#include "vorn/table/table_files.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "vorn-cache-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string read(const fs::path& path) {
    std::string text;
    int error_number = 0;
    EXPECT_TRUE(try_read_file(path, text, error_number));
    return text;
}

timespec mtime_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mtim;
}

void set_mtime(const fs::path& path, timespec when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Rewrites `path` but leaves the file's and the folder's times as they were.
void rewrite_unnoticed(const fs::path& path, const std::string& text) {
    const timespec file_time = mtime_of(path);
    const timespec folder_time = mtime_of(path.parent_path());
    write(path, text);
    set_mtime(path, file_time);
    set_mtime(path.parent_path(), folder_time);
}

// Whether loads of `folder` may use a watch in place of the file times.
bool watched(const fs::path& folder) {
    return FolderWatch::start(folder).has_value() && list_document_files(folder).size() >= least_watched_documents;
}

std::string doc(const std::string& title) { return "---\ntitle: " + title + "\n---\n"; }

// Adds documents until the folder is large enough to be watched.
void pad_to_watched_size(const fs::path& folder) {
    for (std::size_t index = 0; index < least_watched_documents; ++index) {
        write(folder / ("zz-" + std::to_string(index) + ".md"), doc("pad"));
    }
}

std::vector<std::string> titles(const LoadedTable& table) {
    std::vector<std::string> out;
    for (const Row& row : table.rows) {
        out.push_back(to_display_string(*row.find("title")));
    }
    return out;
}

class RowCache : public ::testing::Test {
protected:
    void SetUp() override {
        write(folder() / "_vorn.md",
              "---\ntype: schema\ntable: t\nh1: {required: false}\nfrontmatter: {title: {required: true}}\n---\n");
        write(folder() / "a.md", doc("a1"));
        write(folder() / "b.md", doc("b1"));
    }
    const fs::path& folder() const { return temp_.path(); }
    TempFolder temp_;
    TableCache cache;
};

TEST_F(RowCache, UnchangedFolderIsServedWithoutParsing) {
    EXPECT_EQ(titles(load_table_cached(folder(), cache)), (std::vector<std::string>{"a1", "b1"}));
    ASSERT_TRUE(cache.snapshot);
    EXPECT_EQ(cache.snapshot->file_names, (std::vector<std::string>{"a.md", "b.md"}));
    ASSERT_TRUE(cache.dir_mtime);

    // A rewrite that puts the times back goes unseen by the times; a watched
    // folder sees it.
    rewrite_unnoticed(folder() / "a.md", doc("a2"));
    const LoadedTable served = load_table_cached(folder(), cache);
    EXPECT_EQ(titles(served), (std::vector<std::string>{watched(folder()) ? "a2" : "a1", "b1"}));
    EXPECT_TRUE(served.errors.empty());
    // A load without a cache always reads the files.
    EXPECT_EQ(titles(load_table(folder())), (std::vector<std::string>{"a2", "b1"}));
}

TEST_F(RowCache, ANanosecondChangeOfOneFileReparsesEveryFile) {
    load_table_cached(folder(), cache);
    rewrite_unnoticed(folder() / "a.md", doc("a2"));
    timespec touched = mtime_of(folder() / "b.md");
    touched.tv_nsec = touched.tv_nsec == 999'999'999 ? touched.tv_nsec - 1 : touched.tv_nsec + 1;
    set_mtime(folder() / "b.md", touched);
    EXPECT_EQ(titles(load_table_cached(folder(), cache)), (std::vector<std::string>{"a2", "b1"}));
}

TEST_F(RowCache, NewAndRemovedFilesMissTheCache) {
    load_table_cached(folder(), cache);
    rewrite_unnoticed(folder() / "a.md", doc("a2"));
    const timespec folder_time = mtime_of(folder());
    write(folder() / "c.md", doc("c1"));
    set_mtime(folder(), folder_time);  // even with the folder time unchanged
    EXPECT_EQ(titles(load_table_cached(folder(), cache)), (std::vector<std::string>{"a2", "b1", "c1"}));

    fs::remove(folder() / "c.md");
    EXPECT_EQ(titles(load_table_cached(folder(), cache)), (std::vector<std::string>{"a2", "b1"}));
    EXPECT_EQ(titles(load_table_cached(folder(), cache)), (std::vector<std::string>{"a2", "b1"}));
}

TEST_F(RowCache, FolderWithAnInvalidDocumentIsParsedEveryTime) {
    write(folder() / "bad.md", "---\nother: 1\n---\n");
    const LoadedTable first = load_table_cached(folder(), cache);
    EXPECT_EQ(first.errors.size(), 2u);
    EXPECT_FALSE(cache.snapshot);  // nothing to serve: the folder is read at every load
    rewrite_unnoticed(folder() / "a.md", doc("a2"));
    const LoadedTable second = load_table_cached(folder(), cache);
    EXPECT_EQ(titles(second), (std::vector<std::string>{"a2", "b1"}));
    EXPECT_EQ(second.errors.size(), 2u);
}

TEST_F(RowCache, AChangedSchemaRetypesTheRows) {
    write(folder() / "_vorn.md",
          "---\ntype: schema\ntable: t\nh1: {required: false}\nrules: {reject_unknown_frontmatter: false}\n"
          "frontmatter: {title: {required: true}}\n---\n");
    write(folder() / "a.md", "---\ntitle: a1\nwhen: 2024-05-01\n---\n");
    EXPECT_EQ(load_table_cached(folder(), cache).rows.front().find("when")->kind(), Value::Kind::String);
    ASSERT_TRUE(cache.snapshot);
    const timespec folder_time = mtime_of(folder());
    write(folder() / "_vorn.md",
          "---\ntype: schema\ntable: t\nh1: {required: false}\nrules: {reject_unknown_frontmatter: false}\n"
          "frontmatter: {title: {required: true}, when: {type: date}}\n---\n");
    set_mtime(folder(), folder_time);
    const LoadedTable retyped = load_table_cached(folder(), cache);
    EXPECT_EQ(retyped.rows.front().find("when")->kind(), Value::Kind::Date);
}

TEST_F(RowCache, ServedLoadsShareTheRows) {
    const CachedLoad first = load_md_files_cached(folder(), load_schema(folder()), cache);
    const CachedLoad second = load_md_files_cached(folder(), load_schema(folder()), cache);
    EXPECT_EQ(first.snapshot.get(), second.snapshot.get());
}

// Each watch holds one of the few inotify instances a user is granted.
TEST_F(RowCache, OnlyALargeFolderHoldsAWatch) {
    load_table_cached(folder(), cache);
    ASSERT_TRUE(cache.snapshot);
    EXPECT_FALSE(cache.watch);
    if (FolderWatch::start(folder())) {
        pad_to_watched_size(folder());
        load_table_cached(folder(), cache);
        EXPECT_TRUE(cache.watch);
    }
}

// Every kind of change a watch must report, each made after a served load.
TEST_F(RowCache, AWatchedFolderSeesEveryChange) {
    pad_to_watched_size(folder());
    if (!watched(folder())) {
        GTEST_SKIP() << "the folder cannot be watched here";
    }
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"rewrite", [&] { write(folder() / "a.md", doc("changed")); }},
        {"rewrite with the times put back", [&] { rewrite_unnoticed(folder() / "a.md", doc("again")); }},
        {"touch", [&] { set_mtime(folder() / "b.md", timespec{1, 1}); }},
        {"new file", [&] { write(folder() / "c.md", doc("c1")); }},
        {"removal", [&] { fs::remove(folder() / "c.md"); }},
        {"rename", [&] { fs::rename(folder() / "b.md", folder() / "d.md"); }},
        {"schema", [&] { write(folder() / "_vorn.md", read(folder() / "_vorn.md") + "\n"); }},
    };
    for (const auto& [name, change] : changes) {
        const CachedLoad before = load_md_files_cached(folder(), load_schema(folder()), cache);
        ASSERT_EQ(load_md_files_cached(folder(), load_schema(folder()), cache).snapshot, before.snapshot) << name;
        change();
        EXPECT_NE(load_md_files_cached(folder(), load_schema(folder()), cache).snapshot, before.snapshot) << name;
    }
    // Writers waiting for the lock file change no row.
    const CachedLoad before = load_md_files_cached(folder(), load_schema(folder()), cache);
    { const UniqueFd lock(::open((folder() / ".vorn_lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)); }
    EXPECT_EQ(load_md_files_cached(folder(), load_schema(folder()), cache).snapshot, before.snapshot);
}

// Changes that reach a folder's files without passing through its entries:
// a watch on the folder hears nothing of them, so only the times tell.
TEST(RowCacheWatch, ChangesMadeElsewhereAreSeen) {
    TempFolder temp;
    const fs::path root = temp.path();
    const std::string schema =
        "---\ntype: schema\ntable: t\nh1: {required: false}\nfrontmatter: {title: {required: true}}\n---\n";
    auto make_table = [&](const fs::path& folder, const std::string& title) {
        fs::create_directories(folder);
        write(folder / "_vorn.md", schema);
        write(folder / "a.md", doc(title));
        pad_to_watched_size(folder);
    };
    auto expect_seen = [](const char* name, const fs::path& folder, const std::function<void()>& change) {
        TableCache cache;
        load_table_cached(folder, cache);
        load_table_cached(folder, cache);
        change();
        EXPECT_EQ(titles(load_table_cached(folder, cache)), titles(load_table(folder))) << name;
    };

    make_table(root / "t", "a1");
    fs::create_directories(root / "notes");
    write(root / "notes" / "x.md", doc("x1"));
    fs::create_symlink(root / "notes" / "x.md", root / "t" / "x.md");
    expect_seen("link target rewritten", root / "t", [&] { write(root / "notes" / "x.md", doc("x2")); });

    write(root / "notes" / "h.md", doc("h1"));
    fs::create_hard_link(root / "notes" / "h.md", root / "t" / "h.md");
    expect_seen("other hard link rewritten", root / "t", [&] { write(root / "notes" / "h.md", doc("h2")); });

    make_table(root / "s", "s1");
    write(root / "shared.md", schema);
    fs::remove(root / "s" / "_vorn.md");
    fs::create_symlink(root / "shared.md", root / "s" / "_vorn.md");
    expect_seen("linked schema rewritten", root / "s", [&] {
        std::string stricter = schema;
        stricter.replace(stricter.find("title: {required: true}"), 23, "title: {required: true, type: int}");
        write(root / "shared.md", stricter);
    });

    make_table(root / "v1", "v1");
    make_table(root / "v2", "v2");
    fs::create_directory_symlink(root / "v1", root / "current");
    expect_seen("folder link retargeted", root / "current", [&] {
        fs::create_directory_symlink(root / "v2", root / "next");
        fs::rename(root / "next", root / "current");
    });

    make_table(root / "db" / "t", "old");
    make_table(root / "new" / "t", "new");
    expect_seen("parent folder replaced", root / "db" / "t", [&] {
        fs::rename(root / "db", root / "gone");
        fs::rename(root / "new", root / "db");
    });
}

// A forked process shares the parent's watch: if it read the watch's
// news, the parent would serve rows changed in the meantime.
TEST_F(RowCache, AForkedProcessLeavesTheWatchToItsParent) {
    pad_to_watched_size(folder());
    load_table_cached(folder(), cache);
    load_table_cached(folder(), cache);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        write(folder() / "a.md", doc("a2"));
        const bool fresh = titles(load_table_cached(folder(), cache)) == titles(load_table(folder()));
        std::_Exit(fresh ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<std::string> served = titles(load_table_cached(folder(), cache));
    EXPECT_EQ(served, titles(load_table(folder())));
    EXPECT_EQ(served.front(), "a2");
}

// A watch begun again answers for the changes from then on; one whose
// folder went cannot be begun again.
TEST(FolderWatchRestart, AnswersForChangesFromTheRestartOn) {
    TempFolder temp;
    const fs::path folder = temp.path() / "t";
    fs::create_directories(folder);
    std::optional<FolderWatch> watch = FolderWatch::start(folder);
    if (!watch) {
        GTEST_SKIP() << "the folder cannot be watched here";
    }
    EXPECT_TRUE(watch->unchanged());
    write(folder / "a.md", doc("a1"));
    EXPECT_FALSE(watch->unchanged());
    EXPECT_FALSE(watch->unchanged());  // until begun again
    ASSERT_TRUE(watch->restart());
    EXPECT_TRUE(watch->unchanged());
    write(folder / "a.md", doc("a2"));
    EXPECT_FALSE(watch->unchanged());
    ASSERT_TRUE(watch->restart());
    watch->mark_changed();
    EXPECT_FALSE(watch->unchanged());
    ASSERT_TRUE(watch->restart());
    EXPECT_TRUE(watch->unchanged());
    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_FALSE(watch->restart());
}

// A write through the table keeps the folder's watch for the next load to
// begin again, which then serves the rows until the next change.
TEST_F(RowCache, AWatchOutlivesTheCachesForgettingItsRows) {
    pad_to_watched_size(folder());
    if (!watched(folder())) {
        GTEST_SKIP() << "the folder cannot be watched here";
    }
    load_table_cached(folder(), cache);
    write(folder() / "a.md", doc("a2"));
    cache.forget_rows();
    ASSERT_TRUE(cache.watch);
    const CachedLoad after = load_md_files_cached(folder(), load_schema(folder()), cache);
    EXPECT_EQ(titles(load_table_cached(folder(), cache)), titles(load_table(folder())));
    EXPECT_EQ(load_md_files_cached(folder(), load_schema(folder()), cache).snapshot, after.snapshot);
    rewrite_unnoticed(folder() / "b.md", doc("b2"));
    EXPECT_NE(load_md_files_cached(folder(), load_schema(folder()), cache).snapshot, after.snapshot);
}

TEST_F(RowCache, ClearForcesAFullLoad) {
    load_table_cached(folder(), cache);
    rewrite_unnoticed(folder() / "a.md", doc("a2"));
    cache.clear();
    EXPECT_FALSE(cache.dir_mtime);
    EXPECT_EQ(titles(load_table_cached(folder(), cache)), (std::vector<std::string>{"a2", "b1"}));
}

TEST_F(RowCache, ServedRowsKeepTheMarkOfTheFillingLoad) {
    regenerate_checksums(folder());
    write(folder() / "a.md", doc("a2"));  // now differs from its recorded digest
    const LoadedTable filled = load_table_cached(folder(), cache);
    ASSERT_NE(filled.rows[0].find("_modified_externally"), nullptr);
    EXPECT_EQ(filled.rows[1].find("_modified_externally"), nullptr);

    // Recording the new digest would clear the mark on a full load; a served
    // load does not look at the checksum file again.
    const timespec folder_time = mtime_of(folder());
    regenerate_checksums(folder());
    set_mtime(folder(), folder_time);
    const LoadedTable served = load_table_cached(folder(), cache);
    if (!watched(folder())) {
        EXPECT_TRUE(served.rows[0].find("_modified_externally") != nullptr);
        EXPECT_TRUE(served.rows == filled.rows);
    } else {
        EXPECT_EQ(served.rows[0].find("_modified_externally"), nullptr);  // the new record was seen
    }
    EXPECT_EQ(load_table(folder()).rows[0].find("_modified_externally"), nullptr);
}

TEST_F(RowCache, NamesThatMeetOnceInvalidBytesAreReplacedAreReadAnewWithTheirOwnRows) {
    // "x\xff.md" reads as "x\ufffd.md", the name of the other file.
    const fs::path raw = folder() / "x\xff.md";
    const fs::path replaced = folder() / "x\xef\xbf\xbd.md";
    write(raw, doc("raw"));
    write(replaced, doc("replaced"));
    const timespec same_time = mtime_of(raw);
    set_mtime(replaced, same_time);
    const std::vector<std::string> expected{"a1", "b1", "replaced", "raw"};  // byte order of the names
    EXPECT_EQ(titles(load_table_cached(folder(), cache)), expected);
    // The two names are findings, so the folder is never served from the
    // cache: each load reads both files, each into its own row.
    EXPECT_FALSE(cache.snapshot);
    EXPECT_EQ(titles(load_table_cached(folder(), cache)), expected);
}

TEST(Checksums, SingleEntryUpdatesAndRemovals) {
    TempFolder temp;
    const fs::path record = temp.path() / "_checksums.json";

    remove_checksum(temp.path(), "a.md");  // nothing loads: nothing happens
    EXPECT_FALSE(fs::exists(record));

    update_checksum(temp.path(), "b.md", "a");
    update_checksum(temp.path(), "a.md", "");
    EXPECT_EQ(read(record), "{\n  \"algorithm\": \"xxhash64\",\n  \"files\": {\n    \"a.md\": \"ef46db3751d8e999\",\n"
                            "    \"b.md\": \"d24ec4f1a98c6e5b\"\n  }\n}");

    write(record, "{\"files\": {\"z.md\": \"1\"}, \"algorithm\": \"other\", \"x\": 1}");
    remove_checksum(temp.path(), "missing.md");  // rewritten even though nothing was removed
    EXPECT_EQ(read(record), "{\n  \"algorithm\": \"other\",\n  \"files\": {\n    \"z.md\": \"1\"\n  }\n}");
    EXPECT_FALSE(fs::exists(temp.path() / "_checksums.json.tmp"));

    write(record, "not json");
    remove_checksum(temp.path(), "z.md");
    EXPECT_EQ(read(record), "not json");
    update_checksum(temp.path(), "z.md", "a");  // a broken file is replaced by a fresh one
    EXPECT_EQ(load_checksums(temp.path())->files, (std::map<std::string, std::string>{{"z.md", "d24ec4f1a98c6e5b"}}));
}

TEST(Checksums, DigestIsSixteenLowerCaseHexDigits) {
    EXPECT_EQ(content_hash(""), "ef46db3751d8e999");
    EXPECT_EQ(content_hash("a"), "d24ec4f1a98c6e5b");
}

}  // namespace
}  // namespace vorn
