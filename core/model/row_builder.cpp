// Parsed documents into rows: every YAML value typed by its field's declared
// type, for table loading (once per valid document) and the writers.

#include "vorn/model/row_builder.hpp"

#include <type_traits>

namespace vorn {

namespace {

// One conversion for both a borrowed tree (texts copied) and a tree the
// caller gives up (texts moved), so loading does not copy every string twice.
template <typename NodeRef>
std::string text_of(NodeRef& node) {
    if constexpr (std::is_const_v<NodeRef>) {
        return node.text;
    } else {
        return std::move(node.text);
    }
}

template <typename NodeRef>
Value convert_yaml(NodeRef& node, std::optional<FieldType> hint) {
    using Kind = yaml::Node::Kind;
    switch (node.kind) {
        case Kind::Null: return Value();
        case Kind::Bool: return Value(node.boolean);
        case Kind::Int:
            if (hint == FieldType::Float) {
                return Value(static_cast<double>(node.integer));
            }
            return Value(node.integer);
        case Kind::UInt:
            // Above the signed range: the nearest double, never a wrapped Int.
            return Value(static_cast<double>(node.unsigned_integer));
        case Kind::Float: return Value(node.real);
        case Kind::String:
            if (hint == FieldType::Date) {
                if (const std::optional<Date> date = parse_date(node.text)) {
                    return Value(*date);
                }
            } else if (hint == FieldType::DateTime) {
                if (const std::optional<DateTime> moment = parse_datetime(node.text)) {
                    return Value(*moment);
                }
            }
            return Value(text_of(node));
        case Kind::Sequence: {
            List items;
            items.reserve(node.items.size());
            for (auto& item : node.items) {
                auto& bare = const_cast<NodeRef&>(static_cast<const yaml::Node&>(item).untagged());
                if (bare.is_string()) {
                    items.push_back(text_of(bare));
                }
            }
            return Value(std::move(items));
        }
        case Kind::Mapping: {
            if (hint != FieldType::Dict) {
                return Value(yaml::diagnostic_text(node));
            }
            Dict map;
            map.entries.reserve(node.entries.size());
            for (auto& entry : node.entries) {
                auto& key = const_cast<NodeRef&>(static_cast<const yaml::Node&>(entry.key).untagged());
                // The YAML reader refuses a mapping that repeats a text key,
                // so none needs looking for among those already converted.
                if (key.is_string()) {
                    map.entries.push_back(DictEntry{text_of(key), convert_yaml(entry.value, std::nullopt)});
                }
            }
            return Value(std::move(map));
        }
        case Kind::Tagged: return Value(yaml::diagnostic_text(node));
    }
    return Value();
}

std::optional<FieldType> column_hint(const Schema& schema, const std::string& key) {
    if (const FieldDef* field = schema.find_field(key)) {
        return field->field_type;
    }
    if (key == "created" || key == "modified") {
        return FieldType::DateTime;
    }
    return std::nullopt;
}

template <typename ParsedRef>
Row build_row(ParsedRef& parsed, const Schema& schema) {
    // Const all the way down for a borrowed document, so nothing is moved
    // out of it.
    using NodeType = std::conditional_t<std::is_const_v<ParsedRef>, const yaml::Node, yaml::Node>;
    NodeType& frontmatter = const_cast<NodeType&>(parsed.raw_frontmatter.untagged());
    Row row;
    row.reserve(1 + frontmatter.entries.size() + parsed.sections.size());
    row.set("path", Value(std::string(parsed.path)));
    for (auto& entry : frontmatter.entries) {
        NodeType& key = const_cast<NodeType&>(entry.key.untagged());
        if (!key.is_string()) {
            continue;
        }
        const std::optional<FieldType> hint = column_hint(schema, key.text);
        Value value = convert_yaml(entry.value, hint);
        row.set(text_of(key), std::move(value));
    }
    for (auto& section : parsed.sections) {
        if constexpr (std::is_const_v<ParsedRef>) {
            row.set(section.normalized_heading, Value(section.body));
        } else {
            row.set(std::move(section.normalized_heading), Value(std::move(section.body)));
        }
    }
    return row;
}

}  // namespace

Value yaml_to_value(const yaml::Node& node, std::optional<FieldType> hint) { return convert_yaml(node, hint); }

Row to_row(const ParsedFile& parsed, const Schema& schema) { return build_row(parsed, schema); }

Row to_row(ParsedFile&& parsed, const Schema& schema) { return build_row(parsed, schema); }

}  // namespace vorn
