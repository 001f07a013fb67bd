// Our YAML tree over libyaml: one document becomes an ordered Node tree, plain
// scalars resolved by the YAML 1.2 core schema, anchors resolved, with limits
// that turn hostile documents (deep nesting, alias bombs) into errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::yaml {

struct MappingEntry;

struct Node {
    enum class Kind { Null, Bool, Int, UInt, Float, String, Sequence, Mapping, Tagged };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;           // Int
    std::uint64_t unsigned_integer = 0; // UInt: positive and above the signed range
    double real = 0.0;                  // Float
    // String: the value. Int, UInt and Float: the scalar's text as written.
    // Tagged: the tag, e.g. "!custom" or "tag:yaml.org,2002:set".
    std::string text;
    std::vector<Node> items;            // Sequence items; Tagged: exactly one, the tagged node
    std::vector<MappingEntry> entries;  // Mapping, in document order

    bool is_null() const noexcept { return kind == Kind::Null; }
    bool is_string() const noexcept { return kind == Kind::String; }
    bool is_mapping() const noexcept { return kind == Kind::Mapping; }
    // The node with every tag wrapper removed.
    const Node& untagged() const noexcept;
    // The value of the first entry whose key is the string `key` (tags
    // removed), or nullptr.
    const Node* find(std::string_view key) const noexcept;
};

struct MappingEntry {
    Node key;
    Node value;
};

// Nesting of collections deeper than this is refused.
inline constexpr std::size_t max_depth = 256;
// Total nodes an alias may copy into one document before it is refused.
inline constexpr std::size_t max_alias_expansion = 100000;

struct ParseResult {
    Node document;          // Null when the text holds no document
    std::string error;      // empty on success
    bool ok() const noexcept { return error.empty(); }
};

// Parses `text` as at most one YAML document. Error messages name the line and
// column, counted from `first_line` (the file line the text starts on).
// Tries parse_simple_mapping first, then the full reader.
ParseResult parse(std::string_view text, std::size_t first_line = 1);

// The full reader alone (libyaml events), for any YAML.
ParseResult parse_full(std::string_view text, std::size_t first_line = 1);

// The fast path for frontmatter as people and vorn's writer write it: block
// mappings nested by indentation, block lists of scalars, one-line flow
// lists and mappings of scalars, plain, single- and double-quoted scalars on
// one line, comments and UTF-8 text. Returns the same tree the full reader
// builds, or nothing when the text is anything else (including any error).
std::optional<Node> parse_simple_mapping(std::string_view text);

// Exactly the same tree: kinds, payloads, texts and order (NaN equals NaN).
bool identical(const Node& left, const Node& right) noexcept;

// Resolves a plain scalar by the YAML 1.2 core schema.
Node resolve_plain_scalar(std::string_view text);

// A deterministic text showing a node's kind and structure, e.g.
// `Number(5)`, `String("a")`, `Mapping {String("k"): Bool(true)}`. Used where a
// value that is not plain text must still be shown; it never equals the plain
// text of a number or boolean, and nothing parses it.
std::string diagnostic_text(const Node& node);

}  // namespace vorn::yaml
