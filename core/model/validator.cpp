// Document validation: type checks of frontmatter values, allowed values,
// timestamps, unknown keys, the H1, and the section rules, in the order users
// read them.

#include "vorn/model/validator.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utf8proc.h>

#include "vorn/base/key_index.hpp"
#include "vorn/base/text.hpp"
#include "vorn/model/value.hpp"

namespace vorn {

namespace {

// error_type_name indexes this by the numeric value of ErrorType, so the names must stay in the
// enumerators' order.
constexpr std::array<std::string_view, 13> error_type_names = {
    "parse_error",       "missing_field",   "type_mismatch",   "enum_violation", "unknown_field",
    "missing_h1",        "duplicate_section", "missing_section", "unknown_section", "loose_body",
    "fk_missing_table",  "fk_violation",    "view_error",
};

std::string quoted_field(std::string_view name) { return "Field '" + std::string(name) + "'"; }

// The text a frontmatter value is compared with allowed values by.
std::string enum_text(const yaml::Node& value) {
    using Kind = yaml::Node::Kind;
    // Numbers and booleans become the text users write in an allowed-values list: Int 3 gives "3",
    // Bool true gives "true", and Float 1.0 goes through format_float to "1", so it matches an
    // allowed "1".
    switch (value.kind) {
        case Kind::Bool: return value.boolean ? "true" : "false";
        case Kind::Int: return std::to_string(value.integer);
        case Kind::UInt: return std::to_string(value.unsigned_integer);
        case Kind::Float: return format_float(value.real);
        case Kind::String: return value.text;
        default: return yaml::diagnostic_text(value);
    }
}

// Characters shown as they are inside a quoted allowed value: everything but
// controls, format and unassigned code points, surrogates, private use, and
// separators other than the plain space.
bool is_printable(char32_t code_point) {
    // The plain space is accepted before the category lookup because utf8proc puts it in ZS, which
    // the switch below rejects.
    if (code_point == U' ') {
        return true;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(code_point))) {
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return false;
        default:
            return true;
    }
}

void append_escaped(std::string& out, std::string_view value) {
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t start = pos;
        // decode_next moves pos past the bytes it read, so start..pos is exactly the source bytes
        // of this code point.
        const char32_t code_point = text::decode_next(value, pos);
        switch (code_point) {
            case U'\\': out += "\\\\"; continue;
            case U'"': out += "\\\""; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            default: break;
        }
        if (code_point == text::invalid_code_point) {
            out += "\\u{fffd}";
        } else if (is_printable(code_point)) {
            out.append(value.substr(start, pos - start));
        } else {
            // to_chars in base 16 writes lowercase digits without leading zeros, and 16 bytes is
            // more than any 32-bit value needs.
            char digits[16];
            auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(code_point), 16);
            (void)error;
            out += "\\u{";
            out.append(digits, end);
            out += "}";
        }
    }
}

// Collects errors that all carry the same file path, in the order they are added.
class Findings {
public:
    explicit Findings(const std::string& file_path) : file_path_(file_path) {}

    // field and line_number default to none; in this file only the unknown-section check passes a
    // line number.
    void add(ErrorType type, std::string message, std::optional<std::string> field = std::nullopt,
             std::optional<std::size_t> line_number = std::nullopt) {
        errors_.push_back(ValidationError{file_path_, type, std::move(message), std::move(field), line_number});
    }

    std::vector<ValidationError> take() { return std::move(errors_); }

private:
    // Held by reference, so the path string given to the constructor must outlive this object;
    // validate_file passes parsed.path, which does.
    const std::string& file_path_;
    std::vector<ValidationError> errors_;
};

// Each distinct heading with the number of sections it heads, in the order
// the headings first appear. Documents have a handful of sections, where a
// scan of the headings counted so far beats hashing; past that a hash table
// numbers them, so that a document of many headings costs each the same.
std::vector<std::pair<std::string_view, std::size_t>> count_headings(const std::vector<Section>& sections) {
    // While fewer than 16 distinct headings are counted, each section is matched by a linear scan.
    // Once 16 are counted, every later section, repeated or new, goes through the KeyIndex.
    constexpr std::size_t scan_limit = 16;
    std::vector<std::pair<std::string_view, std::size_t>> counts;
    KeyIndex numbers;
    for (const Section& section : sections) {
        const std::string_view heading = section.normalized_heading;
        if (counts.size() < scan_limit) {
            const auto counted = std::find_if(counts.begin(), counts.end(),
                                              [&](const auto& count) { return count.first == heading; });
            if (counted != counts.end()) {
                ++counted->second;
            } else {
                counts.emplace_back(heading, 1);
            }
            continue;
        }
        // The KeyIndex is seeded once, on the first hashed section, with the headings counted so
        // far in counts order; the number insert returns below is then used directly as an index
        // into counts.
        if (numbers.size() == 0) {
            for (const auto& count : counts) {
                numbers.insert(count.first);
            }
        }
        const auto [number, is_new] = numbers.insert(heading);
        if (is_new) {
            counts.emplace_back(heading, 1);
        } else {
            ++counts[number].second;
        }
    }
    return counts;
}

// Checks created or modified against the DateTime rules only when the key is present, with the key
// as the field name; an absent key raises nothing.
void check_timestamp(const yaml::Node& frontmatter, std::string_view key, Findings& findings) {
    if (const yaml::Node* value = frontmatter.find(key)) {
        if (std::optional<std::string> message = check_type(*value, FieldType::DateTime, key)) {
            findings.add(ErrorType::TypeMismatch, std::move(*message), std::string(key));
        }
    }
}

}  // namespace

std::string_view error_type_name(ErrorType type) noexcept { return error_type_names[static_cast<std::size_t>(type)]; }

// Produces "path:line: message" when a line number is set, otherwise "path: message".
std::string ValidationError::display() const {
    std::string out = file_path;
    if (line_number) {
        out += ':';
        out += std::to_string(*line_number);
    }
    out += ": ";
    out += message;
    return out;
}

// Int and UInt both read as "int"; a tagged node gives "unknown", since the tag is not looked
// through here.
std::string_view yaml_type_name(const yaml::Node& value) noexcept {
    using Kind = yaml::Node::Kind;
    switch (value.kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return "bool";
        case Kind::Int:
        case Kind::UInt: return "int";
        case Kind::Float: return "float";
        case Kind::String: return "str";
        case Kind::Sequence: return "list";
        case Kind::Mapping: return "mapping";
        case Kind::Tagged: return "unknown";
    }
    return "unknown";
}

// Returns a message on a mismatch and nullopt on a fit. A value that is null once its tag is
// removed fits every type, and a FieldType outside the switch also yields nullopt.
std::optional<std::string> check_type(const yaml::Node& value, FieldType type, std::string_view name) {
    using Kind = yaml::Node::Kind;
    const yaml::Node& bare = value.untagged();
    if (bare.is_null()) {
        return std::nullopt;
    }
    const std::string got(yaml_type_name(value));
    switch (type) {
        case FieldType::String:
            if (bare.is_string()) {
                return std::nullopt;
            }
            return quoted_field(name) + " expected string, got " + got;
        case FieldType::Int:
            if (bare.kind == Kind::Int || bare.kind == Kind::UInt) {
                return std::nullopt;
            }
            // A Bool is named "bool" even under a tag, where got would say unknown; other tagged
            // kinds still say unknown.
            return quoted_field(name) + " expected int, got " + (bare.kind == Kind::Bool ? "bool" : got);
        case FieldType::Float:
            // Float also accepts both integer kinds, so 3 passes a float field.
            if (bare.kind == Kind::Int || bare.kind == Kind::UInt || bare.kind == Kind::Float) {
                return std::nullopt;
            }
            return quoted_field(name) + " expected float, got " + (bare.kind == Kind::Bool ? "bool" : got);
        case FieldType::Bool:
            if (bare.kind == Kind::Bool) {
                return std::nullopt;
            }
            return quoted_field(name) + " expected bool, got " + got;
        case FieldType::Date:
            // Only strings can be dates, and their text must pass parse_date, which accepts
            // exactly ten characters.
            if (bare.is_string()) {
                if (parse_date(bare.text)) {
                    return std::nullopt;
                }
                return quoted_field(name) + " expected date (YYYY-MM-DD), got string '" + bare.text + "'";
            }
            return quoted_field(name) + " expected date, got " + got;
        case FieldType::DateTime:
            if (bare.is_string()) {
                if (parse_datetime(bare.text)) {
                    return std::nullopt;
                }
                return quoted_field(name) + " expected datetime (ISO 8601), got string '" + bare.text + "'";
            }
            return quoted_field(name) + " expected datetime, got " + got;
        case FieldType::StringList:
            if (bare.kind != Kind::Sequence) {
                return quoted_field(name) + " expected string[], got " + got;
            }
            // Stops at the first item that is not a string and names its index: for a field tags
            // whose third item is 5, the message is "Field 'tags[2]' expected string, got int".
            for (std::size_t index = 0; index < bare.items.size(); ++index) {
                const yaml::Node& item = bare.items[index];
                if (!item.untagged().is_string()) {
                    return "Field '" + std::string(name) + "[" + std::to_string(index) + "]' expected string, got " +
                           std::string(yaml_type_name(item));
                }
            }
            return std::nullopt;
        case FieldType::Dict:
            if (bare.is_mapping()) {
                return std::nullopt;
            }
            return quoted_field(name) + " expected dict (mapping), got " + got;
    }
    return std::nullopt;
}

// Each value is wrapped in double quotes through append_escaped, so the values a and b"c give
// ["a", "b\"c"]; an empty list gives [].
std::string format_allowed_values(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out.push_back('"');
        append_escaped(out, values[i]);
        out.push_back('"');
    }
    out.push_back(']');
    return out;
}

std::vector<ValidationError> validate_file(const ParsedFile& parsed, const Schema& schema) {
    Findings findings(parsed.path);

    // Any parse error ends validation here: the result holds only the parse errors, one per
    // message, and no schema check runs.
    if (!parsed.parse_errors.empty()) {
        for (const std::string& error : parsed.parse_errors) {
            findings.add(ErrorType::ParseError, error);
        }
        return findings.take();
    }

    // The frontmatter is untagged once, so name lookups below see the mapping even when it carries
    // a tag.
    const yaml::Node& frontmatter = parsed.raw_frontmatter.untagged();

    for (const auto& [name, field] : schema.frontmatter) {
        const yaml::Node* value = frontmatter.find(name);
        // Only an absent key counts as missing. A key present with a null value passes the
        // required check, and check_type passes it as well.
        if (value == nullptr) {
            if (field.required) {
                findings.add(ErrorType::MissingField, "Missing required frontmatter field '" + name + "'", name);
            }
            continue;
        }
        if (std::optional<std::string> message = check_type(*value, field.field_type, name)) {
            findings.add(ErrorType::TypeMismatch, std::move(*message), name);
        }
        // Allowed values are checked even after a type mismatch, so both
        // problems of one value are reported together.
        const yaml::Node& bare = value->untagged();
        // Null values skip the allowed-values check as they skip the type check. The match is
        // exact text equality between enum_text's output and each candidate.
        if (field.enum_values && !bare.is_null()) {
            const std::string text = enum_text(bare);
            bool allowed = false;
            for (const std::string& candidate : *field.enum_values) {
                if (candidate == text) {
                    allowed = true;
                    break;
                }
            }
            if (!allowed) {
                findings.add(ErrorType::EnumViolation,
                             "Field '" + name + "' value '" + text +
                                 "' not in allowed values: " + format_allowed_values(*field.enum_values),
                             name);
            }
        }
    }

    // created and modified are checked as datetimes whenever present, whether or not the schema
    // lists them.
    check_timestamp(frontmatter, "created", findings);
    check_timestamp(frontmatter, "modified", findings);

    if (schema.rules.reject_unknown_frontmatter) {
        for (const yaml::MappingEntry& entry : frontmatter.entries) {
            const yaml::Node& key = entry.key.untagged();
            // Non-string keys are never reported. created and modified are exempt because the
            // timestamp checks above cover them.
            if (!key.is_string() || key.text == "created" || key.text == "modified" ||
                schema.find_field(key.text) != nullptr) {
                continue;
            }
            findings.add(ErrorType::UnknownField, "Unknown frontmatter field '" + key.text + "' (not in schema)",
                         key.text);
        }
    }

    if (schema.h1_required && !parsed.h1) {
        findings.add(ErrorType::MissingH1, "Missing required H1 heading");
    }

    if (schema.rules.reject_duplicate_sections) {
        // count_headings keeps first-appearance order, so each duplicated heading is reported
        // once, with its total, in the order it first occurs.
        for (const auto& [heading, count] : count_headings(parsed.sections)) {
            if (count > 1) {
                findings.add(ErrorType::DuplicateSection,
                             "Duplicate section '" + std::string(heading) + "' (appears " + std::to_string(count) +
                                 " times)",
                             std::string(heading));
            }
        }
    }

    // Each required section costs a linear scan of the document's sections by normalized heading;
    // reports follow the iteration order of schema.sections.
    for (const auto& [name, section_def] : schema.sections) {
        if (!section_def.required) {
            continue;
        }
        bool present = false;
        for (const Section& section : parsed.sections) {
            if (section.normalized_heading == name) {
                present = true;
                break;
            }
        }
        if (!present) {
            findings.add(ErrorType::MissingSection, "Missing required section '" + name + "'", name);
        }
    }

    if (schema.rules.reject_unknown_sections) {
        // Each unknown section is reported separately with its line number, so a heading repeated
        // three times gives three errors.
        for (const Section& section : parsed.sections) {
            if (schema.find_section(section.normalized_heading) == nullptr) {
                findings.add(ErrorType::UnknownSection,
                             "Unknown section '" + section.normalized_heading + "' (not in schema)",
                             section.normalized_heading, section.line_number);
            }
        }
    }

    // At most one LooseBody error, however much loose content there is.
    if (parsed.has_loose_body) {
        findings.add(ErrorType::LooseBody, "Body content not under an H2 section is not allowed; wrap in ## heading");
    }
    return findings.take();
}

}  // namespace vorn
