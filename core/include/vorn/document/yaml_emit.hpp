// How text is written as YAML so that the YAML reader gives back exactly what
// was written: every quoting rule of the system lives here, for the document
// writer and the timestamp lines alike, and the block writer of whole trees.
#pragma once

#include <string>
#include <string_view>

namespace vorn::yaml {

struct Node;

// `text` as a double-quoted scalar that reads back as exactly `text`.
// Backslash, double quote and every character a reader could take as a line
// break or refuse are escaped; other characters stay as they are. Bytes that
// are not UTF-8 are written as U+FFFD.
std::string quote_scalar(std::string_view text);

// True when `text` holds a character the YAML reader ends a line at (line
// feed, carriage return, NEL, LS, PS): written unquoted, the text would
// end its entry and begin lines of its own.
bool holds_line_break(std::string_view text);

// True when `text` written as a plain scalar (a list item or a mapping key in
// block context) reads back as the same string.
bool reads_back_plain(std::string_view text);

// `text` plain when that reads back unchanged, quoted otherwise.
std::string plain_or_quoted(std::string_view text);

// `node` as one YAML document in block style, ending in a line break, that
// parse_full gives back as an identical tree: mappings and sequences as
// indented blocks (`{}` and `[]` when empty), strings by plain_or_quoted,
// numbers by their own text, booleans and null by name, tags kept. Throws
// VornError (Other) for a node no YAML text reads back as: a tag the reader
// resolves away or never keeps, a number whose text reads as another value.
std::string emit_block(const Node& node);

}  // namespace vorn::yaml
