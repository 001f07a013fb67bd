// Checking one parsed document against its table's schema. Findings are data
// (ValidationError values in a fixed order), never exceptions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/document/parser.hpp"
#include "vorn/model/schema.hpp"
#include "vorn/document/yaml.hpp"

namespace vorn {

// Declaration order is part of the contract; the last three belong to
// database checks.
enum class ErrorType {
    ParseError,
    MissingField,
    TypeMismatch,
    EnumViolation,
    UnknownField,
    MissingH1,
    DuplicateSection,
    MissingSection,
    UnknownSection,
    LooseBody,
    FkMissingTable,
    FkViolation,
    ViewError,
};

// "parse_error", "missing_field", ... "view_error".
std::string_view error_type_name(ErrorType type) noexcept;

struct ValidationError {
    std::string file_path;
    ErrorType error_type = ErrorType::ParseError;
    std::string message;
    std::optional<std::string> field;
    std::optional<std::size_t> line_number;

    // "{path}:{line}: {message}" or "{path}: {message}".
    std::string display() const;
};

// Every finding of `parsed` against `schema`, in the fixed order; empty means
// valid. A document with parse errors is reported with those alone.
std::vector<ValidationError> validate_file(const ParsedFile& parsed, const Schema& schema);

// Nothing when `value` fits `type`, else the message for field `name`.
std::optional<std::string> check_type(const yaml::Node& value, FieldType type, std::string_view name);

// "null", "bool", "int", "float", "str", "list", "mapping" or "unknown" (tagged).
std::string_view yaml_type_name(const yaml::Node& value) noexcept;

// The allowed-values list as shown in messages: ["a", "b\"c"], with
// backslash escapes and \u{hex} for other non-printable characters.
std::string format_allowed_values(const std::vector<std::string>& values);

}  // namespace vorn
