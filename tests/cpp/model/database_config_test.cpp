// The database configuration file: what makes a directory a database, every
// message of a configuration that does not load (first problem first), what
// counts as "no foreign keys" and "no views", the rewrite of the views with
// everything else of the file kept, and the foreign-key findings.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/temp_folder.hpp"
#include "document/tricky_text.hpp"
#include "vorn/base/errors.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/model/database_config.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing_files::read_file;
using testing_files::TempFolder;
using testing_files::write_file;

// The opening lines every config-loading case shares; left unclosed so a test appends its own keys
// and then the closing "---".
const std::string database_head = "---\ntype: database\nname: db\n";

// The error `load_database_config` gives, or "" when it loads.
VornError load_failure(const fs::path& folder) {
    // Returns the thrown VornError; a load that succeeds gives kind Other with an empty message,
    // so a test expecting a particular kind or message fails instead of passing.
    try {
        load_database_config(folder);
    } catch (const VornError& error) {
        return error;
    }
    return VornError(VornError::Kind::Other, "");
}

// ---- is_database_dir ----

struct DirectoryCase {
    // Shown by SCOPED_TRACE so a failing case names itself.
    const char* name;
    std::optional<std::string> file;  // nothing: no _vorn.md
    bool database;
};

TEST(IsDatabaseDir, AcceptsOnlyAnExactDatabaseFrontmatter) {
    // A tag on type is accepted and name may be absent, but the opening must be "---" then LF at
    // the first byte, the block must close, and type must be the plain scalar itself, not a list
    // holding it.
    const std::vector<DirectoryCase> cases = {
        {"database", "---\ntype: database\nname: x\n---\n# Db\n", true},
        {"type alone is enough", "---\ntype: database\n---\n", true},
        {"tagged type", "---\ntype: !kind database\n---\n", true},
        {"table schema", "---\ntype: schema\ntable: t\n---\n", false},
        {"no file", std::nullopt, false},
        {"carriage return after the opening", "---\r\ntype: database\r\n---\r\n", false},
        {"space before the opening", " ---\ntype: database\n---\n", false},
        {"unclosed", "---\ntype: database\n", false},
        {"malformed YAML", "---\ntype: [database\n---\n", false},
        {"not a mapping", "---\n- type: database\n---\n", false},
        {"type in a list", "---\ntype: [database]\n---\n", false},
        {"not UTF-8", "---\ntype: database\nname: \xff\n---\n", false},
    };
    for (const DirectoryCase& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        // For the no-file case nothing is written, leaving the folder empty.
        if (test.file) {
            write_file(folder.path() / "_vorn.md", *test.file);
        }
        EXPECT_EQ(is_database_dir(folder.path()), test.database);
    }
}

// A directory in place of the file makes is_database_dir false, while loading fails with kind
// Parse rather than the ConfigInvalid given for an absent file.
TEST(IsDatabaseDir, IsFalseForAFolderNamedLikeTheFile) {
    TempFolder folder;
    fs::create_directory(folder.path() / "_vorn.md");
    EXPECT_FALSE(is_database_dir(folder.path()));
    EXPECT_EQ(load_failure(folder.path()).kind(), VornError::Kind::Parse);
}

// ---- load_database_config ----

TEST(LoadDatabaseConfig, ReadsEveryPartInFileOrder) {
    TempFolder folder;
    write_file(folder.path() / "_vorn.md",
               "---\n"
               "type: database\n"
               "name: !label Projects\n"
               "owner: someone\n"  // other keys are ignored
               "foreign_keys:\n"
               "  - from: tasks.owner\n"
               "    to: people.name\n"
               "  - {from: tasks.owner.id, to: 'people.path'}\n"
               "views:\n"
               "  - name: open\n"
               "    query: \"SELECT * FROM tasks WHERE done = false\"\n"
               "  - !view {name: late, query: SELECT title FROM tasks}\n"
               "sync:\n"
               "  remote_host: example.org\n"
               "  remote_path: /srv/db\n"
               "  ssh_key: 22\n"
               "---\n"
               "# Projects\n");
    const DatabaseConfig config = load_database_config(folder.path());
    // The tag on the name is dropped; only the scalar text is kept.
    EXPECT_EQ(config.name, "Projects");
    // The reference splits at the first dot, so "tasks.owner.id" is table tasks, column owner.id;
    // a quoted scalar reads the same as a plain one.
    const std::vector<ForeignKey> keys = {{"tasks", "owner", "people", "name"},
                                          {"tasks", "owner.id", "people", "path"}};
    EXPECT_EQ(config.foreign_keys, keys);
    const std::vector<ViewDef> views = {{"open", "SELECT * FROM tasks WHERE done = false"},
                                        {"late", "SELECT title FROM tasks"}};
    // Views keep file order, in block, flow and tagged form alike.
    EXPECT_EQ(config.views, views);
    // A key that is not text is dropped without a word.
    EXPECT_EQ(config.sync, (SyncConfig{"example.org", "/srv/db", std::nullopt}));
}

TEST(LoadDatabaseConfig, ReadsAFileWithWindowsLineBreaks) {
    TempFolder folder;
    // The same CRLF opening that is_database_dir refuses and save_database_config reports as no
    // frontmatter loads here, and ssh_key comes back as "k" without its carriage return.
    write_file(folder.path() / "_vorn.md",
               "---\r\ntype: database\r\nname: db\r\nsync:\r\n  remote_host: h\r\n  remote_path: p\r\n"
               "  ssh_key: k\r\n---\r\n");
    const DatabaseConfig config = load_database_config(folder.path());
    EXPECT_EQ(config.name, "db");
    EXPECT_EQ(config.sync, (SyncConfig{"h", "p", std::string("k")}));
}

TEST(LoadDatabaseConfig, NamesTheMissingFileAndTheFolderAsGiven) {
    TempFolder folder;
    // The trailing "/./" checks that the message echoes the folder string exactly as passed, with
    // no normalizing.
    const fs::path given = folder.path().string() + "/./";
    const VornError error = load_failure(given);
    EXPECT_EQ(error.kind(), VornError::Kind::ConfigInvalid);
    EXPECT_EQ(error.message(), "No _vorn.md in " + given.string());
    EXPECT_EQ(error.display(), "Database config error: No _vorn.md in " + given.string());
}

// An empty value lists nothing: absent, null, an empty list or mapping, the
// empty string, under a tag or not. Each of them may mean "none".
TEST(LoadDatabaseConfig, EmptyListsMeanNone) {
    // Covers an absent value, null in both spellings, empty list and mapping, both empty quoted
    // strings, a tagged empty list and an empty list on the next line.
    const std::vector<std::string> empty_values = {"", " ~", " null", " []", " {}", " ''", " \"\"", " !tag []",
                                                   "\n  []"};
    for (const std::string key : {"foreign_keys", "views"}) {
        for (const std::string& value : empty_values) {
            SCOPED_TRACE(key + ":" + value);
            TempFolder folder;
            // With an empty value the line is just "key:", which YAML reads as null.
            write_file(folder.path() / "_vorn.md", database_head + key + ":" + value + "\n---\n");
            const DatabaseConfig config = load_database_config(folder.path());
            EXPECT_TRUE(config.foreign_keys.empty());
            EXPECT_TRUE(config.views.empty());
        }
    }
}

struct RefusedCase {
    std::string frontmatter;  // after "type: database" and "name: db"
    std::string message;
};

TEST(LoadDatabaseConfig, RefusesEachProblemWithItsMessage) {
    // Empty values mean none, but any other non-list, even 0, false or a blank ' ', is refused; a
    // bare "sync:" is refused too. Checks run foreign_keys, then views, then sync whatever the
    // file order, so the last two cases report the foreign key and the view though sync comes
    // first in the file.
    const std::vector<RefusedCase> cases = {
        // A value that is not a list used to mean "no foreign keys", which
        // turned off every RESTRICT and CASCADE without a word.
        {"foreign_keys:\n  from: tasks.owner\n  to: people.name\n",
         "_vorn.md: 'foreign_keys' must be a list of mappings with 'from' and 'to'"},
        {"foreign_keys: tasks.owner -> people.name\n",
         "_vorn.md: 'foreign_keys' must be a list of mappings with 'from' and 'to'"},
        {"foreign_keys: 0\n", "_vorn.md: 'foreign_keys' must be a list of mappings with 'from' and 'to'"},
        {"foreign_keys: false\n", "_vorn.md: 'foreign_keys' must be a list of mappings with 'from' and 'to'"},
        {"foreign_keys: ' '\n", "_vorn.md: 'foreign_keys' must be a list of mappings with 'from' and 'to'"},
        {"foreign_keys: [tasks.owner]\n", "_vorn.md: each foreign_key must be a mapping"},
        {"foreign_keys: [[]]\n", "_vorn.md: each foreign_key must be a mapping"},
        {"foreign_keys: [{from: tasks, to: people.name}]\n",
         "_vorn.md: foreign_key 'from' and 'to' must be 'table.column' format"},
        {"foreign_keys: [{from: tasks.owner}]\n",
         "_vorn.md: foreign_key 'from' and 'to' must be 'table.column' format"},
        {"foreign_keys: [{from: tasks.owner, to: 5.5}]\n",
         "_vorn.md: foreign_key 'from' and 'to' must be 'table.column' format"},
        {"views:\n  name: open\n  query: SELECT 1\n",
         "_vorn.md: 'views' must be a list of mappings with 'name' and 'query'"},
        {"views: SELECT * FROM tasks\n", "_vorn.md: 'views' must be a list of mappings with 'name' and 'query'"},
        {"views: [open]\n", "_vorn.md: each view must be a mapping with 'name' and 'query'"},
        {"views: [{query: SELECT 1}]\n", "_vorn.md: each view must have a 'name' string"},
        {"views: [{name: 7, query: SELECT 1}]\n", "_vorn.md: each view must have a 'name' string"},
        {"views: [{name: open, query: 42}]\n", "_vorn.md: view 'open' must have a 'query' string"},
        {"views: [{name: open}]\n", "_vorn.md: view 'open' must have a 'query' string"},
        {"sync:\n", "_vorn.md: 'sync' must be a mapping with 'remote_host' and 'remote_path'"},
        {"sync: [h, p]\n", "_vorn.md: 'sync' must be a mapping with 'remote_host' and 'remote_path'"},
        {"sync: {remote_path: p}\n", "_vorn.md: sync must have 'remote_host' as a string"},
        {"sync: {remote_host: h, remote_path: 3}\n", "_vorn.md: sync must have 'remote_path' as a string"},
        // The first problem in the order of the checks is the one reported.
        {"sync: 1\nviews: 1\nforeign_keys: [{from: x}]\n",
         "_vorn.md: foreign_key 'from' and 'to' must be 'table.column' format"},
        {"sync: 1\nviews: [{name: v}]\n", "_vorn.md: view 'v' must have a 'query' string"},
    };
    for (const RefusedCase& test : cases) {
        SCOPED_TRACE(test.frontmatter);
        TempFolder folder;
        write_file(folder.path() / "_vorn.md", database_head + test.frontmatter + "---\n");
        const VornError error = load_failure(folder.path());
        // Every refusal, whatever key it concerns, has kind ConfigInvalid; only the message tells
        // them apart.
        EXPECT_EQ(error.kind(), VornError::Kind::ConfigInvalid);
        EXPECT_EQ(error.message(), test.message);
    }
}

TEST(LoadDatabaseConfig, RefusesAFileThatIsNotADatabaseConfiguration) {
    // Here frontmatter holds the whole file, written without database_head. type must be exactly
    // "database" (case matters) and is checked before name, so a file is_database_dir accepts with
    // type alone still fails to load; reader failures come back as ConfigInvalid prefixed "Cannot
    // parse _vorn.md: ".
    const std::vector<RefusedCase> cases = {
        {"---\ntype: schema\ntable: tasks\n---\n", "_vorn.md: frontmatter must have 'type: database'"},
        {"---\nname: db\n---\n", "_vorn.md: frontmatter must have 'type: database'"},
        {"---\ntype: Database\nname: db\n---\n", "_vorn.md: frontmatter must have 'type: database'"},
        {"---\n---\n", "_vorn.md: frontmatter must have 'type: database'"},
        {"---\ntype: database\n---\n", "_vorn.md: frontmatter must have 'name' as a string"},
        {"---\ntype: database\nname: [db]\n---\n", "_vorn.md: frontmatter must have 'name' as a string"},
        {"# Only a title\n", "Cannot parse _vorn.md: No frontmatter found (file must start with '---')"},
        {"---\ntype: database\n", "Cannot parse _vorn.md: Unclosed frontmatter (no closing '---')"},
    };
    for (const RefusedCase& test : cases) {
        SCOPED_TRACE(test.frontmatter);
        TempFolder folder;
        write_file(folder.path() / "_vorn.md", test.frontmatter);
        const VornError error = load_failure(folder.path());
        EXPECT_EQ(error.kind(), VornError::Kind::ConfigInvalid);
        EXPECT_EQ(error.message(), test.message);
    }
}

TEST(LoadDatabaseConfig, JoinsEveryParseErrorOfTheFile) {
    TempFolder folder;
    // The frontmatter is malformed and the body has two H1s, so the reader finds one problem in
    // each part.
    write_file(folder.path() / "_vorn.md", "---\ntype: [database\n---\n# A\n# B\n");
    const std::string message = load_failure(folder.path()).message();
    EXPECT_TRUE(message.starts_with("Cannot parse _vorn.md: Malformed YAML in frontmatter: ")) << message;
    EXPECT_TRUE(message.ends_with("; Duplicate H1 at line 5 (first was at line 4)")) << message;
}

// ---- save_database_config ----

// The frontmatter as the document reader reads it.
yaml::Node frontmatter_of(const std::string& text) {
    // Fails the calling test if the text has any parse error, so a save writing unreadable text is
    // caught here as well.
    const ParsedFile parsed = parse_text(text, "_vorn.md", false);
    EXPECT_TRUE(parsed.parse_errors.empty()) << text;
    return parsed.raw_frontmatter;
}

TEST(SaveDatabaseConfig, RemovingViewsMovesTheLastKeyIntoTheirPlace) {
    TempFolder folder;
    // Body with CRLF, runs of spaces, a "---" line and no final line break; it must survive each
    // save byte for byte.
    const std::string body = "\n# Db\r\n\r\nNotes kept   exactly.\n---\nmore";
    // views sits between type and name, and extra carries quotes and a trailing comment.
    write_file(folder.path() / "_vorn.md",
               "---\ntype: database\nviews:\n  - name: a\n    query: SELECT 1\nname: db\nextra: 'one'  # comment\n---" +
                   body);
    DatabaseConfig config = load_database_config(folder.path());
    config.views.clear();
    save_database_config(folder.path(), config);
    // Clearing views removes the key and the last key, extra, takes its slot, giving type, extra,
    // name; extra's quotes and comment are not kept.
    EXPECT_EQ(read_file(folder.path() / "_vorn.md"), "---\ntype: database\nextra: one\nname: db\n---" + body);

    // With no views key left, new views are appended after the last key.
    config.views = {{"open", "SELECT * FROM t"}};
    save_database_config(folder.path(), config);
    EXPECT_EQ(read_file(folder.path() / "_vorn.md"),
              "---\ntype: database\nextra: one\nname: db\nviews:\n  - name: open\n    query: SELECT * FROM t\n---" +
                  body);
    // The rewritten file loads back as the config that was saved.
    EXPECT_EQ(load_database_config(folder.path()), config);
}

TEST(SaveDatabaseConfig, KeepsThePlaceOfExistingViews) {
    TempFolder folder;
    // An existing empty views key marks the place where views are written.
    write_file(folder.path() / "_vorn.md", "---\ntype: database\nviews: []\nname: db\n---\n");
    DatabaseConfig config = load_database_config(folder.path());
    config.views = {{"a", "SELECT 1"}, {"b", "SELECT 2"}};
    save_database_config(folder.path(), config);
    // The list replaces "views: []" in place, still ahead of name.
    EXPECT_EQ(read_file(folder.path() / "_vorn.md"),
              "---\ntype: database\nviews:\n  - name: a\n    query: SELECT 1\n  - name: b\n    query: SELECT 2\n"
              "name: db\n---\n");
}

TEST(SaveDatabaseConfig, ChangesNoOtherValueOfTheFrontmatter) {
    TempFolder folder;
    // Values a careless rewrite changes: a block scalar ending the
    // frontmatter (its final line break), number texts, tags, quoting.
    const std::string frontmatter = "type: database\nname: '007'\nratio: 1.50\nbig: 0x1F\nwhen: 2024-01-05\n"
                                    "tagged: !note {a: [1, 'two']}\nnotes: |\n  line one\n  line two\n";
    const std::string original = "---\n" + frontmatter + "---\n";
    write_file(folder.path() / "_vorn.md", original);
    DatabaseConfig config = load_database_config(folder.path());
    config.views = {{"v", "SELECT 1"}};
    save_database_config(folder.path(), config);

    // Expected is the original frontmatter with the views entry appended last, since the original
    // had no views key.
    yaml::Node expected = frontmatter_of(original);
    // Parsed through the YAML reader so the appended node is built as the reader builds it.
    const yaml::ParseResult views = yaml::parse_full("views:\n  - name: v\n    query: SELECT 1\n");
    expected.entries.push_back(views.document.entries.front());
    const yaml::Node saved = frontmatter_of(read_file(folder.path() / "_vorn.md"));
    // Compared as parsed nodes rather than as text; diagnostic_text prints the saved tree on
    // failure.
    EXPECT_TRUE(yaml::identical(saved, expected)) << yaml::diagnostic_text(saved);
}

// Whatever a save writes reads back as the configuration it was given.
TEST(SaveDatabaseConfig, TrickyViewsReadBackUnchanged) {
    using testing_text::random_text;
    using testing_text::tricky_words;
    // foreign_keys and a body are present so each save must leave them as they were.
    TempFolder folder;
    write_file(folder.path() / "_vorn.md",
               "---\ntype: database\nname: db\nforeign_keys: [{from: a.b, to: c.d}]\n---\n# Db\n\nbody\n");
    DatabaseConfig config = load_database_config(folder.path());
    // Each pair needs quoting or escaping to survive: quotes, ": ", "#", LF and CRLF, document
    // markers, non-ASCII text, edge spaces and empty strings.
    std::vector<ViewDef> hand_picked = {
        {"it's \"quoted\"", "SELECT \"a\" FROM t WHERE x = 'it''s'"},
        {"a: b", "SELECT * FROM t -- a: b # not a comment"},
        {"#hash", "#"},
        {"multi\nline", "SELECT *\nFROM t\r\nWHERE a = 1\n"},
        {"---", "...\n---\n"},
        {"über 日本 😀", "SELECT naïve FROM café"},
        {" padded ", "\tSELECT 1 "},
        {"", ""},
    };
    for (const std::string& word : tricky_words) {
        // Each tricky word serves as both name and query.
        hand_picked.push_back({word, word});
    }
    config.views = hand_picked;
    save_database_config(folder.path(), config);
    EXPECT_EQ(load_database_config(folder.path()), config);

    unsigned seed = 0;
    std::mt19937 random = testing_text::seeded_random(seed);
    // The seed is traced so a failing round can be replayed.
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 50; ++round) {
        config.views.clear();
        // random() % 4 gives 0 to 3 views per round, so saving no views at all is covered as well.
        for (std::size_t count = random() % 4; count > 0; --count) {
            config.views.push_back({random_text(random, 12), random_text(random, 40)});
        }
        save_database_config(folder.path(), config);
        ASSERT_EQ(load_database_config(folder.path()), config);
        // The body after the closing line must stay the same in every round.
        ASSERT_TRUE(read_file(folder.path() / "_vorn.md").ends_with("\n---\n# Db\n\nbody\n"));
    }
}

TEST(SaveDatabaseConfig, RefusesAFileItCannotRewrite) {
    const std::vector<RefusedCase> cases = {
        {"type: database\n", "No frontmatter found"},
        {"---\r\ntype: database\r\n---\r\n", "No frontmatter found"},
        {"---\ntype: database\n", "Malformed frontmatter"},
        {"---\n---\n", "Malformed frontmatter"},  // the closing line break is the opening's
    };
    for (const RefusedCase& test : cases) {
        SCOPED_TRACE(test.frontmatter);
        TempFolder folder;
        write_file(folder.path() / "_vorn.md", test.frontmatter);
        try {
            save_database_config(folder.path(), DatabaseConfig{});
            // ADD_FAILURE rather than FAIL lets the loop go on and still check the file below.
            ADD_FAILURE() << "saved";
        } catch (const VornError& error) {
            EXPECT_EQ(error.kind(), VornError::Kind::ConfigInvalid);
            EXPECT_EQ(error.message(), test.message);
        }
        // A refused save leaves the file's bytes untouched.
        EXPECT_EQ(read_file(folder.path() / "_vorn.md"), test.frontmatter);
    }
}

TEST(SaveDatabaseConfig, ReportsTheReadersMessageWithFileLines) {
    TempFolder folder;
    write_file(folder.path() / "_vorn.md", "---\ntype: database\nname: [db\n---\n");
    try {
        save_database_config(folder.path(), DatabaseConfig{});
        FAIL() << "saved";
    } catch (const VornError& error) {
        EXPECT_EQ(error.kind(), VornError::Kind::ConfigInvalid);
        EXPECT_TRUE(error.message().starts_with("YAML parse error: ")) << error.message();
        EXPECT_NE(error.message().find("line 4"), std::string::npos) << error.message();
    }
}

TEST(SaveDatabaseConfig, MissingFileIsAnIoError) {
    TempFolder folder;
    try {
        save_database_config(folder.path(), DatabaseConfig{});
        FAIL() << "saved";
    } catch (const VornError& error) {
        // An absent file is Io on save, whereas load reports it as ConfigInvalid, and the save
        // does not create the file.
        EXPECT_EQ(error.kind(), VornError::Kind::Io);
    }
    EXPECT_FALSE(fs::exists(folder.path() / "_vorn.md"));
}

// ---- validate_foreign_keys ----

TableData table_of(std::vector<Row> rows, std::vector<std::string> file_names = {}) {
    TableData table;
    table.rows = std::make_shared<const std::vector<Row>>(std::move(rows));
    // file_names stays unset unless given, which the last test relies on.
    if (!file_names.empty()) {
        table.file_names = std::make_shared<const std::vector<std::string>>(std::move(file_names));
    }
    return table;
}

Row row_of(std::initializer_list<std::pair<const char*, Value>> columns) {
    Row row;
    for (const auto& [name, value] : columns) {
        row.set(name, value);
    }
    return row;
}

std::vector<std::string> shown(const std::vector<ValidationError>& findings) {
    std::vector<std::string> lines;
    for (const ValidationError& finding : findings) {
        // Each finding becomes "type display [field]", with "-" when it names no field.
        lines.push_back(std::string(error_type_name(finding.error_type)) + " " + finding.display() + " [" +
                        finding.field.value_or("-") + "]");
    }
    return lines;
}

TEST(ValidateForeignKeys, ReportsUnknownTablesOnceEach) {
    DatabaseConfig config;
    // One key targets an unknown table and the other comes from one; each is reported once, by
    // name, and the rows of tasks are not checked against either.
    config.foreign_keys = {{"tasks", "owner", "ghosts", "name"}, {"phantoms", "owner", "tasks", "path"}};
    TableMap tables;
    tables["tasks"] = table_of({row_of({{"path", "t1.md"}, {"owner", "zed"}}), row_of({{"path", "t2.md"}})});
    const std::vector<std::string> expected = {
        "fk_missing_table _vorn.md: Foreign key references unknown table 'ghosts' [-]",
        "fk_missing_table _vorn.md: Foreign key references unknown table 'phantoms' [-]",
    };
    EXPECT_EQ(shown(validate_foreign_keys(config, tables)), expected);
}

TEST(ValidateForeignKeys, ComparesDisplayTextsRowByRow) {
    DatabaseConfig config;
    config.foreign_keys = {{"tasks", "owner", "people", "name"}, {"tasks", "number", "people", "id"}};
    TableMap tables;
    // The list name counts as its whole text, so neither "bob" nor "zed" matches it; the null name
    // matches nothing.
    tables["people"] = table_of({
        row_of({{"path", "ana.md"}, {"name", "ana"}, {"id", "5"}}),
        row_of({{"path", "bob.md"}, {"name", Value(List{"bob", "zed"})}}),  // a list counts as its whole text
        row_of({{"path", "nil.md"}, {"name", Value()}}),
    });
    // t1's integer 5 matches the text "5" since values compare by display text; null and absent
    // owners are skipped; a list owner is checked item by item; "ana " is not trimmed; the fifth
    // row is named by file_names, not its path; the sixth has no file name, its owner is found and
    // its empty list gives nothing.
    tables["tasks"] = table_of(
        {
            row_of({{"path", "t1.md"}, {"owner", "zed"}, {"number", Value(std::int64_t{5})}}),
            row_of({{"path", "t2.md"}, {"owner", Value()}}),
            row_of({{"path", "t3.md"}}),
            row_of({{"path", "t4.md"}, {"owner", Value(List{"ana", "bob", "eve"})}, {"number", Value(5.5)}}),
            // A frontmatter key `path` replaced the column; the finding names the file.
            row_of({{"path", "elsewhere"}, {"owner", "ana "}}),
            row_of({{"owner", "ana"}, {"number", Value(List{})}}),
        },
        {"t1.md", "t2.md", "t3.md", "t4.md", "t5.md"});
    // Findings come key by key, rows in order within each key, so every owner finding precedes the
    // number finding.
    const std::vector<std::string> expected = {
        "fk_violation tasks/t1.md: owner = 'zed' not found in people.name [owner]",
        "fk_violation tasks/t4.md: owner = 'bob' not found in people.name [owner]",
        "fk_violation tasks/t4.md: owner = 'eve' not found in people.name [owner]",
        "fk_violation tasks/t5.md: owner = 'ana ' not found in people.name [owner]",
        "fk_violation tasks/t4.md: number = '5.5' not found in people.id [number]",
    };
    EXPECT_EQ(shown(validate_foreign_keys(config, tables)), expected);
}

TEST(ValidateForeignKeys, NamesARowWithoutAFileByItsPathOrItsTable) {
    DatabaseConfig config;
    config.foreign_keys = {{"v", "owner", "people", "name"}};
    TableMap tables;
    tables["people"] = table_of({});
    // people is empty, so every owner is a violation; the first row is named by its path's display
    // text "3", the second by the table name alone.
    tables["v"] = table_of({row_of({{"path", Value(std::int64_t{3})}, {"owner", "x"}}), row_of({{"owner", "y"}})});
    const std::vector<std::string> expected = {
        "fk_violation v/3: owner = 'x' not found in people.name [owner]",
        "fk_violation v: owner = 'y' not found in people.name [owner]",
    };
    EXPECT_EQ(shown(validate_foreign_keys(config, tables)), expected);
}

}  // namespace
}  // namespace vorn
