// Parsed documents into rows: the one place where YAML values become typed
// cells, so loading, validation and the writers agree on every value.
#pragma once

#include <optional>

#include "vorn/document/parser.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/model/schema.hpp"
#include "vorn/model/value.hpp"

namespace vorn {

// One YAML value as a Value; `hint` is the field's declared type, if any.
// A positive integer above the signed 64-bit range becomes the nearest Float
// rather than wrapping to a negative Int.
Value yaml_to_value(const yaml::Node& node, std::optional<FieldType> hint);

// The row of one parsed document: `path`, one column per text frontmatter key
// (typed by the schema's declarations) and one per section; later columns of
// the same name replace earlier ones.
Row to_row(const ParsedFile& parsed, const Schema& schema);
// The same, taking the texts out of `parsed` instead of copying them.
Row to_row(ParsedFile&& parsed, const Schema& schema);

}  // namespace vorn
