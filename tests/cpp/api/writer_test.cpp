// The document writer: exact texts of entries and blocks, and randomized
// round trips of whole rows through the project's own document reader and row
// conversion, which is what guarantees a write never changes a value.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "document/tricky_text.hpp"
#include "vorn/api/writer.hpp"
#include "vorn/table/checksums.hpp"
#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/model/row_builder.hpp"

namespace vorn {
namespace {

using testing_text::random_text;
using testing_text::seeded_random;
using testing_text::tricky_words;

// ---- Entries and blocks ----

Schema sample_schema() {
    // Ten declared frontmatter fields of every value kind and two sections, Summary required and
    // Notes not; the serialisation tests rely on the declared order and the round-trip test on
    // each field's type.
    Schema schema;
    schema.table = "notes";
    auto field = [](FieldType type) {
        FieldDef definition;
        definition.field_type = type;
        return definition;
    };
    // Declared order is output order: serialize_frontmatter writes title, tags, owner before any
    // undeclared column, and skips declared fields the row lacks (count, ratio and the rest here).
    schema.frontmatter = {
        {"title", field(FieldType::String)},   {"tags", field(FieldType::StringList)},
        {"owner", field(FieldType::Dict)},     {"count", field(FieldType::Int)},
        {"ratio", field(FieldType::Float)},    {"done", field(FieldType::Bool)},
        {"due", field(FieldType::Date)},       {"at", field(FieldType::DateTime)},
        {"created", field(FieldType::String)}, {"code", field(FieldType::Int)},
    };
    // A required section is written even when the row has no text for it, as NewDocumentBody
    // checks with an empty Summary.
    SectionDef required;
    required.required = true;
    schema.sections = {{"Summary", required}, {"Notes", SectionDef{}}};
    return schema;
}

// Builds a Dict from entries in the given order, which format_yaml_dict keeps.
Dict make_dict(std::vector<DictEntry> entries) { return Dict{std::move(entries)}; }

// Quoting follows the value and the flag: a string is quoted with true and bare with false, a date
// is quoted either way, list items are quoted only when bare text would read as another kind
// ("2024"), and fractional seconds of a datetime are dropped.
TEST(FormatYamlValue, EntriesByValueKind) {
    EXPECT_EQ(format_yaml_value(Value("x \"y\""), true), R"("x \"y\"")");
    EXPECT_EQ(format_yaml_value(Value("12"), false), "12");
    EXPECT_EQ(format_yaml_value(Value(std::int64_t{-5}), true), "-5");
    EXPECT_EQ(format_yaml_value(Value(2.5), true), "2.5");
    EXPECT_EQ(format_yaml_value(Value(true), true), "true");
    EXPECT_EQ(format_yaml_value(Value(), true), "null");
    EXPECT_EQ(format_yaml_value(Value(*parse_date("2024-03-07")), false), "\"2024-03-07\"");
    EXPECT_EQ(format_yaml_value(Value(*parse_datetime("2024-03-07T10:30:00.25")), false), "\"2024-03-07T10:30:00\"");
    EXPECT_EQ(format_yaml_value(Value(List{"a", "2024", "b c"}), true), "\n  - a\n  - \"2024\"\n  - b c");
    EXPECT_EQ(format_yaml_value(Value(List{}), true), "[]");
    EXPECT_EQ(format_yaml_value(Value(Dict{}), true), "{}");
}

// Level 1 indents by two spaces and each nesting adds two more; top-level string values are quoted
// while plain list items are not, and a key containing ": " is quoted.
TEST(FormatYamlDict, NestedMappingText) {
    const Dict inner = make_dict({{"deep", Value("x")}});
    const Dict dict = make_dict({
        {"name", Value("Ana")},
        {"age", Value(3)},
        {"tags", Value(List{"a", "true"})},
        {"none", Value(List{})},
        {"sub", Value(inner)},
        {"empty", Value(Dict{})},
        {"n", Value()},
        {"when", Value(*parse_date("2024-01-02"))},
        {"a: b", Value(false)},
    });
    // Empty list and empty dict are written inline as [] and {}, never as an empty block.
    EXPECT_EQ(format_yaml_dict(dict, 1),
              "\n  name: \"Ana\"\n  age: 3\n  tags:\n    - a\n    - \"true\"\n  none: []\n  sub:\n    deep: \"x\"\n"
              "  empty: {}\n  n: null\n  when: \"2024-01-02\"\n  \"a: b\": false");
    EXPECT_EQ(format_yaml_dict(make_dict({{"k", Value(1)}}), 0), "\nk: 1");
}

// Only frontmatter columns are written: path, h1 and the Summary section are left out, the
// undeclared int becomes the quoted text "7", and the row's own modified value is replaced by the
// current time.
TEST(SerializeFrontmatter, DeclaredFieldsThenOtherColumnsThenStamps) {
    Row row;
    row.set("path", Value("a.md"));
    row.set("h1", Value("Title"));
    row.set("Summary", Value("section text"));
    row.set("tags", Value(List{"a", "b"}));
    row.set("owner", Value(make_dict({{"name", Value("Ana")}, {"age", Value(3)}})));
    row.set("title", Value("Hi"));
    row.set("extra", Value(std::int64_t{7}));
    row.set("modified", Value("ignored"));
    row.set("created", Value("2020-01-01T00:00:00"));
    const std::string block = serialize_frontmatter(row, sample_schema(), std::nullopt);
    const std::string head =
        "---\ntitle: \"Hi\"\ntags:\n  - a\n  - b\nowner:\n  name: \"Ana\"\n  age: 3\nextra: \"7\"\n"
        "created: \"2020-01-01T00:00:00\"\nmodified: \"";
    ASSERT_EQ(block.substr(0, head.size()), head);
    // The tail is a 19-character stamp such as 2024-03-07T10:30:00 followed by the 6 characters
    // quote, newline, three dashes, newline.
    EXPECT_EQ(block.size(), head.size() + 19 + 6);
    EXPECT_EQ(block.substr(block.size() - 6), "\"\n---\n");
    EXPECT_TRUE(parse_datetime(block.substr(head.size(), 19)).has_value());

    Row empty_lists;
    empty_lists.set("tags", Value(List{}));
    empty_lists.set("owner", Value(Dict{}));
    // With no created column in the row, the third argument supplies the created stamp.
    const std::string kept = serialize_frontmatter(empty_lists, sample_schema(), std::string("2000-01-01T00:00:00"));
    EXPECT_EQ(kept.rfind("---\ntags: []\nowner: {}\ncreated: \"2000-01-01T00:00:00\"\nmodified: \"", 0), 0u) << kept;
}

TEST(SerializeFrontmatter, WithoutCreatedBothStampsAreNow) {
    const std::string block = serialize_frontmatter(Row{}, sample_schema(), std::nullopt);
    // The 38 extra characters are two 19-character stamps filling the empty quotes.
    ASSERT_EQ(block.size(), std::string("---\ncreated: \"\"\nmodified: \"\"\n---\n").size() + 38);
    // Offset 14 is past "---\n" (4), "created: " (9) and the opening quote (1).
    const std::string created = block.substr(14, 19);
    EXPECT_TRUE(parse_datetime(created).has_value()) << block;
    EXPECT_EQ(block, "---\ncreated: \"" + created + "\"\nmodified: \"" + created + "\"\n---\n");
}

TEST(NewDocumentBody, TitleAndSections) {
    Row row;
    row.set("title", Value("My Title"));
    row.set("Notes", Value("some notes"));
    // The title becomes the H1, Summary appears empty because it is required, and Notes carries
    // its text.
    EXPECT_EQ(new_document_body(row, sample_schema()), "\n# My Title\n\n## Summary\n\n\n\n## Notes\n\nsome notes\n");
    Schema no_h1 = sample_schema();
    no_h1.h1_required = false;
    // Without a required H1 no heading line is written, and the unset optional Notes section is
    // left out entirely.
    EXPECT_EQ(new_document_body(Row{}, no_h1), "\n## Summary\n\n\n");
    // A required H1 with no title still yields an empty "# " heading.
    EXPECT_EQ(new_document_body(Row{}, sample_schema()).substr(0, 4), "\n# \n");
}

// Any row of declared values survives serialisation and parsing unchanged.
TEST(SerializeFrontmatter, RandomRowsReadBackAsTheSameValues) {
    // The trace tags every failure in this test with the seed value, so a failing round can be
    // rerun.
    unsigned seed = 0;
    std::mt19937 random = seeded_random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Schema schema = sample_schema();
    std::uniform_int_distribution<std::int64_t> integer(-1000000, 1000000);
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<int> small(0, 4);
    auto random_list = [&] {
        List items;
        for (int count = small(random); count > 0; --count) {
            // Each list mixes random text with words from tricky_words, so quoting rules are
            // exercised on both.
            items.push_back(coin(random) ? random_text(random, 10) : tricky_words[random() % tricky_words.size()]);
        }
        return items;
    };
    for (int round = 0; round < 500; ++round) {
        Row row;
        row.set("title", Value(random_text(random, 20)));
        row.set("tags", Value(random_list()));
        Dict owner;
        for (int count = small(random); count > 0; --count) {
            std::string key = coin(random) ? random_text(random, 8) : tricky_words[random() % tricky_words.size()];
            switch (small(random)) {
                case 0: owner.set(std::move(key), Value(random_text(random, 10))); break;
                case 1: owner.set(std::move(key), Value(integer(random))); break;
                case 2: owner.set(std::move(key), Value(random_list())); break;
                case 3: owner.set(std::move(key), Value(coin(random) == 1)); break;
                default: owner.set(std::move(key), Value()); break;
            }
        }
        row.set("owner", Value(owner));
        row.set("count", Value(integer(random)));
        // A whole number over 64 is exact in a double (for example 5/64 = 0.078125), so equality
        // after reading back does not hinge on rounding in the division.
        row.set("ratio", Value(static_cast<double>(integer(random)) / 64.0));
        row.set("done", Value(coin(random) == 1));
        // The remainder keeps the date within -39999 to 39999, negatives included.
        row.set("due", Value(Date{static_cast<std::int32_t>(integer(random) % 40000)}));
        row.set("at", Value(DateTime{integer(random) * 1000, 0}));
        // A declared Int left null must read back as null, not be dropped or turn into 0.
        row.set("code", Value());

        // A body with a heading is appended so the parsed text is a whole document.
        const std::string document = serialize_frontmatter(row, schema, std::nullopt) + "# T\n";
        const ParsedFile parsed = parse_text(document, "doc.md", false);
        // The streamed message is only built on failure, so parse_errors[0] is read only when the
        // list is non-empty.
        ASSERT_TRUE(parsed.parse_errors.empty()) << parsed.parse_errors[0] << "\n" << document;
        const Row back = to_row(parsed, schema);
        // Only the written columns are compared; the parsed row may carry more, such as path.
        for (const auto& [name, value] : row) {
            const Value* read = back.find(name);
            ASSERT_NE(read, nullptr) << name << "\n" << document;
            EXPECT_EQ(*read, value) << name << ": " << to_display_string(*read) << " vs " << to_display_string(value)
                                    << "\n" << document;
        }
    }
}

// ---- read_existing ----

class TempFile {
public:
    // mkstemp creates a unique file; it is closed and rewritten in binary mode so CR, LF and BOM
    // bytes reach the file exactly as given.
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/vorn-writer-XXXXXX";
        const int fd = ::mkstemp(name);
        ::close(fd);
        path_ = name;
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(ReadExisting, FrontmatterTextsAndBody) {
    // Values are kept as their source text, so 0x1F stays "0x1F" rather than becoming 31; only
    // list's key is checked because its text is not a plain scalar.
    TempFile file("---\nname: Ana\ncount: 0x1F\nok: true\nnone: null\nlist: [a, 1]\n---\n# T\n\nbody\n");
    const ExistingDocument document = read_existing(file.path());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"name", "Ana"}, {"count", "0x1F"}, {"ok", "true"}};
    // A key without a value has no text to keep.
    ASSERT_EQ(document.frontmatter.size(), 4u);
    EXPECT_EQ(std::vector(document.frontmatter.begin(), document.frontmatter.begin() + 3), expected);
    EXPECT_EQ(document.frontmatter[3].first, "list");
    EXPECT_EQ(document.body, "# T\n\nbody\n");
}

TEST(ReadExisting, LeadingByteOrderMarkIsSkippedAsByTheParser) {
    // The BOM is dropped before the opening dashes and CRLF line ends are accepted, while the body
    // keeps its own CRLF.
    TempFile file("\xEF\xBB\xBF---\r\nname: Ana\r\n---\r\nbody\r\n");
    const ExistingDocument document = read_existing(file.path());
    const std::vector<std::pair<std::string, std::string>> expected = {{"name", "Ana"}};
    EXPECT_EQ(document.frontmatter, expected);
    EXPECT_EQ(document.body, "body\r\n");
}

TEST(ReadExisting, BrokenYamlIsAnEmptyFrontmatterAndBodyMayBeEmpty) {
    // YAML that fails to parse gives no entries rather than an error, and a closing dashes line
    // with nothing after it leaves an empty body.
    TempFile file("---\n: [\n---");
    const ExistingDocument document = read_existing(file.path());
    EXPECT_TRUE(document.frontmatter.empty());
    EXPECT_EQ(document.body, "");
}

TEST(ReadExisting, Failures) {
    // An empty file fails like one without frontmatter; the message ends with the file name only,
    // not the full path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no frontmatter\n", "No frontmatter in "}, {"", "No frontmatter in "},
        {"---\na: 1\n", "Unclosed frontmatter in "}};
    for (const auto& [content, prefix] : cases) {
        TempFile file(content);
        try {
            read_existing(file.path());
            ADD_FAILURE() << content;
        } catch (const VornError& error) {
            EXPECT_EQ(error.kind(), VornError::Kind::Other);
            EXPECT_EQ(error.message(), prefix + file.path().filename().string());
        }
    }
    // A file that cannot be opened is an Io error, unlike malformed content, which is Other.
    try {
        read_existing("/nonexistent/vorn.md");
        ADD_FAILURE();
    } catch (const VornError& error) {
        EXPECT_EQ(error.kind(), VornError::Kind::Io);
    }
}

// ---- write_and_validate ----

class TempFolder {
public:
    // mkdtemp makes a unique directory; the destructor removes it with everything written inside.
    TempFolder() {
        char name[] = "/tmp/vorn-table-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A failed read is reported through EXPECT, and the possibly empty content is still returned, so
// the caller's comparison fails too.
std::string read_text(const std::filesystem::path& path) {
    std::string content;
    int error_number = 0;
    EXPECT_TRUE(try_read_file(path, content, error_number)) << path;
    return content;
}

Schema required_title_schema() {
    Schema schema;
    FieldDef title;
    title.required = true;
    schema.frontmatter = {{"title", title}};
    return schema;
}

const std::string valid_document = "---\ntitle: \"New\"\n---\n# New\n";
const std::string invalid_document = "---\nother: 1\n---\n# New\n";

// With no checksum file present none is created; once one exists, only the written file's entry
// changes to the new content's hash and b.md keeps its value.
TEST(WriteAndValidate, ValidWriteRefreshesAnExistingChecksumFileOnly) {
    TempFolder folder;
    const Schema schema = required_title_schema();
    write_and_validate(folder.path() / "a.md", valid_document, std::nullopt, schema, folder.path());
    EXPECT_EQ(read_text(folder.path() / "a.md"), valid_document);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "_checksums.json"));

    save_checksums(folder.path(), ChecksumFile{"xxhash64", {{"a.md", "0000000000000000"}, {"b.md", "1"}}});
    const std::string second = "---\ntitle: \"Other\"\n---\n# Other\n";
    write_and_validate(folder.path() / "a.md", second, valid_document, schema, folder.path());
    const std::optional<ChecksumFile> checksums = load_checksums(folder.path());
    ASSERT_TRUE(checksums.has_value());
    EXPECT_EQ(checksums->files.at("a.md"), content_hash(second));
    EXPECT_EQ(checksums->files.at("b.md"), "1");
}

// The loop covers both an existing file (previous content given) and a new one (nullopt):
// afterwards the old content is back, the new file is gone, and the checksum file is byte for byte
// unchanged.
TEST(WriteAndValidate, InvalidWriteRestoresThePreviousStateAndKeepsChecksums) {
    TempFolder folder;
    const Schema schema = required_title_schema();
    const std::filesystem::path existing = folder.path() / "a.md";
    std::ofstream(existing, std::ios::binary) << valid_document;
    save_checksums(folder.path(), ChecksumFile{"xxhash64", {{"a.md", "0000000000000000"}}});
    const std::string before = read_text(folder.path() / "_checksums.json");
    const std::filesystem::path fresh = folder.path() / "new.md";
    for (const auto& [path, previous] :
         std::vector<std::pair<std::filesystem::path, std::optional<std::string>>>{{existing, valid_document},
                                                                                   {fresh, std::nullopt}}) {
        try {
            write_and_validate(path, invalid_document, previous, schema, folder.path());
            ADD_FAILURE() << "accepted an invalid document";
        } catch (const VornError& error) {
            EXPECT_EQ(error.kind(), VornError::Kind::Other);
            // rfind with position 0 returning 0 tests that the message starts with the expected
            // text.
            EXPECT_EQ(error.message().rfind("Validation failed: Missing required frontmatter field 'title'", 0), 0u)
                << error.message();
        }
    }
    EXPECT_EQ(read_text(existing), valid_document);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(read_text(folder.path() / "_checksums.json"), before);
}

TEST(WriteAndValidate, FindingsAreJoinedInOrder) {
    TempFolder folder;
    Schema schema = required_title_schema();
    // A second required field makes two findings, joined by "; " in schema order.
    schema.frontmatter.push_back({"count", FieldDef{FieldType::Int, true, std::nullopt}});
    try {
        write_and_validate(folder.path() / "a.md", "---\nx: 1\n---\nbody\n", std::nullopt, schema, folder.path());
        ADD_FAILURE();
    } catch (const VornError& error) {
        EXPECT_EQ(error.message().rfind("Validation failed: Missing required frontmatter field 'title'; "
                                        "Missing required frontmatter field 'count'; ",
                                        0),
                  0u)
            << error.message();
    }
}

// A target in a directory that does not exist fails on writing, which is reported as Io rather
// than as a validation failure.
TEST(WriteAndValidate, WriteFailureIsAnIoError) {
    try {
        write_and_validate("/nonexistent/vorn/a.md", valid_document, std::nullopt, required_title_schema(),
                           "/nonexistent/vorn");
        ADD_FAILURE();
    } catch (const VornError& error) {
        EXPECT_EQ(error.kind(), VornError::Kind::Io);
    }
}

}  // namespace
}  // namespace vorn
