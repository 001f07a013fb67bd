// Builds the ordered YAML tree from libyaml's event stream and resolves plain
// scalars by the YAML 1.2 core schema.

#include "vorn/document/yaml.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "libyaml_events.hpp"
#include "vorn/base/fast_paths.hpp"
#include "vorn/base/key_index.hpp"

namespace vorn::yaml {

// Follows Tagged wrappers inward through their first item until a node of another kind is reached.
// A Tagged node with no items ends the walk and is itself returned. For example, Tagged("!a",
// [Tagged("!b", [String "x"])]) gives the String "x".
const Node& Node::untagged() const noexcept {
    const Node* node = this;
    while (node->kind == Kind::Tagged && !node->items.empty()) {
        node = &node->items.front();
    }
    return *node;
}

// Structural equality over every field, whatever the kind. So two nodes that differ only in a
// field their kind does not use still compare as different. Mapping entries are compared pairwise
// in order, so the same keys in another order are not identical.
bool identical(const Node& left, const Node& right) noexcept {
    if (left.kind != right.kind || left.boolean != right.boolean || left.integer != right.integer ||
        left.unsigned_integer != right.unsigned_integer || left.text != right.text ||
        left.items.size() != right.items.size() || left.entries.size() != right.entries.size()) {
        return false;
    }
    // Any two NaNs count as identical whatever their bits. Other reals are compared byte for byte,
    // so 0.0 and -0.0 differ, and a NaN never matches a number.
    const bool both_nan = std::isnan(left.real) && std::isnan(right.real);
    if (!both_nan && std::memcmp(&left.real, &right.real, sizeof left.real) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < left.items.size(); ++i) {
        if (!identical(left.items[i], right.items[i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i < left.entries.size(); ++i) {
        if (!identical(left.entries[i].key, right.entries[i].key) ||
            !identical(left.entries[i].value, right.entries[i].value)) {
            return false;
        }
    }
    return true;
}

// Linear search over the entries of the untagged node, returning the first match. Only keys that
// are Strings once untagged can match, so the integer key 1 is never found by "1".
const Node* Node::find(std::string_view key) const noexcept {
    const Node& self = untagged();
    for (const MappingEntry& entry : self.entries) {
        const Node& entry_key = entry.key.untagged();
        if (entry_key.kind == Kind::String && entry_key.text == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// An empty text fails. So "0x" alone is not a hex integer, and a lone "+" or "-" is not a decimal
// integer.
bool all_of(std::string_view text, bool (*predicate)(char)) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!predicate(c)) {
            return false;
        }
    }
    return true;
}

Node make_string(std::string_view text) {
    Node node;
    node.kind = Node::Kind::String;
    node.text.assign(text);
    return node;
}

// Digits in `base` with no sign, already validated; gives the value or, past
// the unsigned range, nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view digits, int base) {
    // from_chars reports result_out_of_range past 2^64-1 and stops at any stray character. The end
    // check makes both of those cases, and an empty run, give nothing.
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// A magnitude too large for 64 bits, correctly rounded where the library can
// (decimal and hexadecimal); octal digits are accumulated in extended precision.
double digits_to_double(std::string_view digits, int base) {
    // The hex format of from_chars takes digits with no "0x" prefix, which is why callers pass
    // only the digits. An overflowing magnitude becomes HUGE_VAL, an infinity.
    double value = 0.0;
    if (base == 10 || base == 16) {
        const auto format = base == 10 ? std::chars_format::general : std::chars_format::hex;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, format);
        if (error == std::errc::result_out_of_range) {
            return HUGE_VAL;
        }
        return value;
    }
    long double wide = 0.0L;
    for (char c : digits) {
        wide = wide * base + (c - '0');
    }
    return static_cast<double>(wide);
}

// An integer from its sign and magnitude: Int when it fits the signed range,
// UInt when positive above it, Float beyond the unsigned range.
Node make_integer(std::string_view text, bool negative, std::string_view digits, int base) {
    // The source text is kept so that diagnostics show the number as written. For example,
    // "-9223372036854775808" has magnitude 2^63 and is an Int. "18446744073709551615" is a UInt.
    // "-9223372036854775809" and "18446744073709551616" become Floats.
    Node node;
    node.text = std::string(text);
    const std::optional<std::uint64_t> magnitude = parse_unsigned(digits, base);
    constexpr std::uint64_t signed_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (magnitude && !negative && *magnitude <= signed_max) {
        node.kind = Node::Kind::Int;
        node.integer = static_cast<std::int64_t>(*magnitude);
    } else if (magnitude && negative && *magnitude <= signed_max + 1) {
        node.kind = Node::Kind::Int;
        // The negation is done in unsigned arithmetic and then converted modulo 2^64, so a
        // magnitude of 2^63 gives the smallest int64 value without signed overflow.
        node.integer = static_cast<std::int64_t>(0 - *magnitude);
    } else if (magnitude && !negative) {
        node.kind = Node::Kind::UInt;
        node.unsigned_integer = *magnitude;
    } else {
        node.kind = Node::Kind::Float;
        const double value = digits_to_double(digits, base);
        node.real = negative ? -value : value;
    }
    return node;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view text) {
    // Accepts "1", "1.", ".5", "1e3" and "+.5E-2". Rejects ".", "e3" and "1e". Plain integers also
    // match, which is why resolve_plain_scalar tests integers first.
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        ++pos;
    }
    std::size_t integer_digits = 0;
    while (pos < text.size() && is_ascii_digit(text[pos])) {
        ++pos, ++integer_digits;
    }
    std::size_t fraction_digits = 0;
    bool has_dot = false;
    if (pos < text.size() && text[pos] == '.') {
        has_dot = true;
        ++pos;
        while (pos < text.size() && is_ascii_digit(text[pos])) {
            ++pos, ++fraction_digits;
        }
    }
    if (integer_digits == 0 && !(has_dot && fraction_digits > 0)) {
        return false;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
            ++pos;
        }
        std::size_t exponent_digits = 0;
        while (pos < text.size() && is_ascii_digit(text[pos])) {
            ++pos, ++exponent_digits;
        }
        if (exponent_digits == 0) {
            return false;
        }
    }
    return pos == text.size();
}

Node make_float(std::string_view text, double value) {
    Node node;
    node.kind = Node::Kind::Float;
    node.text = std::string(text);
    node.real = value;
    return node;
}

}  // namespace

// Tests run in a fixed order: null forms (including the empty text), booleans, lowercase-prefixed
// hex and octal, signed decimal integers, core floats, signed infinities, unsigned NaN, and
// otherwise a String. A mistake in this order would, for example, read "1" as a Float instead of
// an Int.
Node resolve_plain_scalar(std::string_view text) {
    // Most scalars are words whose first character no null, boolean or
    // number form starts with.
    constexpr std::string_view special_starts = "~nNtTfF-+.";
    if (!text.empty() && !is_ascii_digit(text[0]) && special_starts.find(text[0]) == std::string_view::npos) {
        return make_string(text);
    }
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
        return Node{};
    }
    if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" ||
        text == "FALSE") {
        Node node;
        node.kind = Node::Kind::Bool;
        node.boolean = text[0] == 't' || text[0] == 'T';
        return node;
    }
    const char first = text[0];
    // The first filter lets through words such as "nope", "tree" or "~x", because n, t and ~ can
    // start a null or boolean form. They end here as Strings.
    if (!is_ascii_digit(first) && first != '-' && first != '+' && first != '.') {
        return make_string(text);  // fast exit for ordinary words
    }
    // Hex and octal take neither a sign nor an uppercase prefix. "0x1F" gives Int 31 and "0o17"
    // gives Int 15, but "0X1F" and "-0x1" fail every later form and stay Strings.
    if (text.size() > 2 && text[0] == '0' && text[1] == 'x' && all_of(text.substr(2), is_hex_digit)) {
        return make_integer(text, false, text.substr(2), 16);
    }
    if (text.size() > 2 && text[0] == '0' && text[1] == 'o' && all_of(text.substr(2), is_octal_digit)) {
        return make_integer(text, false, text.substr(2), 8);
    }
    {
        const bool signed_text = first == '-' || first == '+';
        const std::string_view digits = signed_text ? text.substr(1) : text;
        // Leading zeros are allowed: "007" is Int 7, with its text kept as "007".
        if (all_of(digits, is_ascii_digit)) {
            return make_integer(text, first == '-', digits, 10);
        }
    }
    if (is_core_float(text)) {
        // from_chars accepts a leading minus but not a plus, so the plus is dropped before
        // conversion.
        std::string_view number = text[0] == '+' ? text.substr(1) : text;
        double value = 0.0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // On out_of_range, from_chars leaves the value untouched, so the value is chosen here. If
        // there is no exponent, or the exponent is not negative, the result is an infinity. A
        // negative exponent gives a signed zero: "1e400" is +inf, "1e-400" is 0.0 and "-1e-400" is
        // -0.0.
        if (error == std::errc::result_out_of_range) {
            // Overflow reads as an infinity, underflow as zero, like strtod.
            const bool negative = number[0] == '-';
            const bool huge = number.find_first_of("eE") == std::string_view::npos ||
                              number[number.find_first_of("eE") + 1] != '-';
            value = huge ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
        } else if (error != std::errc() || end != number.data() + number.size()) {
            return make_string(text);
        }
        return make_float(text, value);
    }
    // Infinities may carry either sign ("-.inf" is -inf). The NaN forms are matched on the whole
    // text, so "-.nan" stays a String.
    std::string_view infinity = text;
    bool negative = false;
    if (!infinity.empty() && (infinity[0] == '-' || infinity[0] == '+')) {
        negative = infinity[0] == '-';
        infinity.remove_prefix(1);
    }
    if (infinity == ".inf" || infinity == ".Inf" || infinity == ".INF") {
        return make_float(text, negative ? -HUGE_VAL : HUGE_VAL);
    }
    if (text == ".nan" || text == ".NaN" || text == ".NAN") {
        return make_float(text, std::numeric_limits<double>::quiet_NaN());
    }
    return make_string(text);
}

namespace {

// libyaml expands the "!!" shorthand into this prefix, so "!!str" arrives here as this prefix
// followed by "str".
constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

// Thrown anywhere inside Builder and caught only by parse_full, which turns it into the error text
// of the result.
struct YamlFailure {
    std::string message;
};

// Counts the node and all of its descendants, with each key and value counted. For example, {a: 1}
// counts 1 + 1 + 1 = 3. This size is the cost charged each time an alias expands the node.
std::size_t count_nodes(const Node& node) {
    std::size_t count = 1;
    for (const Node& item : node.items) {
        count += count_nodes(item);
    }
    for (const MappingEntry& entry : node.entries) {
        count += count_nodes(entry.key) + count_nodes(entry.value);
    }
    return count;
}

// A null pointer, such as an absent anchor or tag, reads as an empty view, so the callers test
// emptiness rather than null.
std::string_view view_of(const yaml_char_t* text) {
    return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

// Pulls events one at a time and builds the tree by recursion, one call per node. The anchor table
// and the expansion total are shared across the whole document.
class Builder {
public:
    // first_line is added to libyaml's 0-based line marks. parser.cpp passes 2 because the YAML
    // starts on the line after the opening "---".
    Builder(std::string_view text, std::size_t first_line) : events_(text), first_line_(first_line) {}

    // Empty input gives only stream start and stream end, so the document stays Null. Otherwise
    // exactly one root node is read, and any event other than stream end after its document end is
    // rejected as a second document.
    Node build_stream() {
        Event event;
        next(event);  // stream start
        Node document;
        next(event);
        if (event.raw.type == YAML_STREAM_END_EVENT) {
            return document;
        }
        // Document start.
        Event content;
        next(content);
        document = build(content, 0);
        // Each call to next clears the event it is given first, so one Event can be reused without
        // leaking the earlier one.
        next(event);  // document end
        next(event);
        if (event.raw.type != YAML_STREAM_END_EVENT) {
            fail_at("more than one document in the frontmatter", event.raw.start_mark);
        }
        return document;
    }

private:
    // Turns a libyaml error into a failure. libyaml's context, when it has one, is put before its
    // problem text, and the position is the problem mark.
    void next(Event& event) {
        if (!events_.next(event)) {
            const yaml_parser_t& state = events_.problem();
            std::string message = state.problem != nullptr ? state.problem : "invalid YAML";
            if (state.context != nullptr) {
                message = std::string(state.context) + ": " + message;
            }
            fail_at(message, state.problem_mark);
        }
    }

    [[noreturn]] void fail_at(const std::string& message, const yaml_mark_t& mark) const {
        throw YamlFailure{message + " at line " + std::to_string(first_line_ + mark.line) + " column " +
                          std::to_string(mark.column + 1)};
    }

    // The node is stored as a copy together with its size. A later anchor of the same name
    // replaces the earlier one, so an alias takes the latest definition. The anchor is stored only
    // after its node is complete, so an alias inside the anchored collection cannot see it.
    void remember_anchor(const yaml_char_t* anchor, const Node& node) {
        if (anchor != nullptr) {
            std::size_t size = count_nodes(node);
            anchors_[std::string(view_of(anchor))] = {node, size};
        }
    }

    // Wraps `node` in a tag node unless the tag is one the core schema
    // resolves (those change how a scalar reads, not what it is).
    Node apply_collection_tag(Node node, std::string_view tag) {
        // Other tags, including other core ones such as "!!set", wrap the collection in a Tagged
        // node that holds the tag's full text.
        if (tag.empty() || tag == "!" || tag == std::string(core_tag_prefix) + "map" ||
            tag == std::string(core_tag_prefix) + "seq") {
            return node;
        }
        return wrap(std::move(node), tag);
    }

    static Node wrap(Node node, std::string_view tag) {
        Node tagged;
        tagged.kind = Node::Kind::Tagged;
        tagged.text = std::string(tag);
        tagged.items.push_back(std::move(node));
        return tagged;
    }

    // The length is taken from the event, so NUL bytes in the value survive. Quoted and block
    // scalars with no tag are always Strings; only plain ones are resolved. Under a core tag, the
    // value is resolved as plain and must fit the tag. "!!float 3" becomes Float 3.0 with text
    // "3". "!!int" keeps a Float only if its text has no '.', 'e', 'E' or 'n', which means an
    // integer too large for 64 bits. "!!int abc" fails. Other core names and local tags give a
    // Tagged String.
    Node build_scalar(const yaml_event_t& raw) {
        const std::string_view value(reinterpret_cast<const char*>(raw.data.scalar.value), raw.data.scalar.length);
        const std::string_view tag = view_of(raw.data.scalar.tag);
        const bool plain = raw.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        if (tag.empty()) {
            return plain ? resolve_plain_scalar(value) : make_string(value);
        }
        if (tag == "!") {
            return make_string(value);
        }
        if (tag.substr(0, core_tag_prefix.size()) == core_tag_prefix) {
            const std::string_view name = tag.substr(core_tag_prefix.size());
            if (name == "str") {
                return make_string(value);
            }
            Node resolved = resolve_plain_scalar(value);
            const bool fits = (name == "null" && resolved.kind == Node::Kind::Null) ||
                              (name == "bool" && resolved.kind == Node::Kind::Bool) ||
                              (name == "int" && (resolved.kind == Node::Kind::Int || resolved.kind == Node::Kind::UInt ||
                                                 (resolved.kind == Node::Kind::Float &&
                                                  resolved.text.find_first_of(".eEn") == std::string::npos))) ||
                              (name == "float" && (resolved.kind == Node::Kind::Float ||
                                                   resolved.kind == Node::Kind::Int || resolved.kind == Node::Kind::UInt));
            if (fits) {
                if (name == "float" && resolved.kind != Node::Kind::Float) {
                    const double real = resolved.kind == Node::Kind::Int ? static_cast<double>(resolved.integer)
                                                                          : static_cast<double>(resolved.unsigned_integer);
                    return make_float(value, real);
                }
                return resolved;
            }
            if (name == "null" || name == "bool" || name == "int" || name == "float") {
                fail_at("invalid value '" + std::string(value) + "' for tag !!" + std::string(name), raw.start_mark);
            }
        }
        return wrap(make_string(value), tag);
    }

    // Depth counts only nested collections. Scalars and aliases are never checked against it.
    Node build(Event& event, std::size_t depth) {
        const yaml_event_t& raw = event.raw;
        switch (raw.type) {
            case YAML_ALIAS_EVENT: {
                // An alias copies the stored node, and expanded_ adds that node's full size every
                // time. Because an anchor's size includes any aliases it expanded, layered aliases
                // grow the total quickly and hit the limit rather than the memory.
                auto found = anchors_.find(std::string(view_of(raw.data.alias.anchor)));
                if (found == anchors_.end()) {
                    fail_at("unknown alias '" + std::string(view_of(raw.data.alias.anchor)) + "'", raw.start_mark);
                }
                expanded_ += found->second.second;
                if (expanded_ > max_alias_expansion) {
                    fail_at("aliases expand beyond the limit of " + std::to_string(max_alias_expansion) + " nodes",
                            raw.start_mark);
                }
                return found->second.first;
            }
            case YAML_SCALAR_EVENT: {
                Node node = build_scalar(raw);
                remember_anchor(raw.data.scalar.anchor, node);
                return node;
            }
            case YAML_SEQUENCE_START_EVENT: {
                check_depth(depth, raw.start_mark);
                const std::string anchor(view_of(raw.data.sequence_start.anchor));
                const std::string tag(view_of(raw.data.sequence_start.tag));
                Node node;
                node.kind = Node::Kind::Sequence;
                Event item;
                // Each nested collection consumes its own end event inside the recursive call, so
                // the end event that stops this loop is the one that matches this sequence.
                for (next(item); item.raw.type != YAML_SEQUENCE_END_EVENT; next(item)) {
                    node.items.push_back(build(item, depth + 1));
                }
                node = apply_collection_tag(std::move(node), tag);
                // remember_anchor takes libyaml's character type, so the copied name is passed
                // back through a cast. An empty name stands for no anchor.
                remember_anchor(anchor.empty() ? nullptr : reinterpret_cast<const yaml_char_t*>(anchor.c_str()), node);
                return node;
            }
            case YAML_MAPPING_START_EVENT: {
                check_depth(depth, raw.start_mark);
                const std::string anchor(view_of(raw.data.mapping_start.anchor));
                const std::string tag(view_of(raw.data.mapping_start.tag));
                Node node;
                node.kind = Node::Kind::Mapping;
                KeyIndex seen_keys;
                Event key_event;
                for (next(key_event); key_event.raw.type != YAML_MAPPING_END_EVENT; next(key_event)) {
                    // The duplicate-key error points at the start of the key, not at its value.
                    const yaml_mark_t key_mark = key_event.raw.start_mark;
                    MappingEntry entry;
                    entry.key = build(key_event, depth + 1);
                    Event value_event;
                    next(value_event);
                    entry.value = build(value_event, depth + 1);
                    // The value is built before the check, so an error inside the value is
                    // reported before a duplicate key. Only keys that are Strings once untagged
                    // are compared, so "!x a" repeats "a", but two integer keys 1 do not count as
                    // repeated.
                    const Node& key = entry.key.untagged();
                    // A repeated key would silently drop one of the values.
                    if (key.kind == Node::Kind::String && is_repeated_key(node.entries, key.text, seen_keys)) {
                        fail_at("duplicate key '" + key.text + "'", key_mark);
                    }
                    node.entries.push_back(std::move(entry));
                }
                node = apply_collection_tag(std::move(node), tag);
                remember_anchor(anchor.empty() ? nullptr : reinterpret_cast<const yaml_char_t*>(anchor.c_str()), node);
                return node;
            }
            // Any other event where a node is expected, such as a document or stream marker, ends
            // the parse.
            default:
                fail_at("unexpected YAML event", raw.start_mark);
        }
    }

    // Frontmatter mappings are small: a scan of the entries so far beats
    // hashing. Large mappings switch to a flat hash table, filled on first
    // use.
    static bool is_repeated_key(const std::vector<MappingEntry>& entries, const std::string& text,
                                KeyIndex& seen_keys) {
        // With fewer than 16 earlier entries, the earlier keys are scanned. From the 16th entry
        // on, the index is filled once with every earlier String key, and after that each key is
        // inserted as it is checked. A failed insert (second false) means the key is repeated.
        constexpr std::size_t scan_limit = 16;
        if (entries.size() < scan_limit) {
            for (const MappingEntry& earlier : entries) {
                const Node& key = earlier.key.untagged();
                if (key.kind == Node::Kind::String && key.text == text) {
                    return true;
                }
            }
            return false;
        }
        // An empty index means it has not been filled yet. If no earlier key was a String, the
        // fill adds nothing, but the insert below makes the index non-empty, so the fill never
        // runs twice.
        if (seen_keys.size() == 0) {
            for (const MappingEntry& earlier : entries) {
                const Node& key = earlier.key.untagged();
                if (key.kind == Node::Kind::String) {
                    seen_keys.insert(key.text);
                }
            }
        }
        return !seen_keys.insert(text).second;
    }

    // A top-level collection has depth 0, so a collection at depth max_depth or deeper fails.
    void check_depth(std::size_t depth, const yaml_mark_t& mark) const {
        if (depth >= max_depth) {
            fail_at("nesting deeper than " + std::to_string(max_depth) + " levels", mark);
        }
    }

    EventStream events_;
    std::size_t first_line_;
    std::map<std::string, std::pair<Node, std::size_t>> anchors_;
    std::size_t expanded_ = 0;
};

}  // namespace

// When the fast path is on and parse_simple_mapping gives a node, that node is the result and
// carries no error. Otherwise the full event-driven parse runs.
ParseResult parse(std::string_view text, std::size_t first_line) {
    // The one place that chooses the fast path.
    if (std::optional<Node> simple = fast_paths_enabled() ? parse_simple_mapping(text) : std::nullopt) {
        ParseResult result;
        result.document = std::move(*simple);
        return result;
    }
    return parse_full(text, first_line);
}

// A YamlFailure leaves a Null document with the message. Other exceptions, such as std::bad_alloc
// from EventStream, are not caught here.
ParseResult parse_full(std::string_view text, std::size_t first_line) {
    ParseResult result;
    try {
        Builder builder(text, first_line);
        result.document = builder.build_stream();
    } catch (YamlFailure& failure) {
        result.document = Node{};
        result.error = std::move(failure.message);
    }
    return result;
}

}  // namespace vorn::yaml

namespace vorn::yaml {

namespace {

// Only the double quote, backslash, line feed, carriage return and tab are escaped; other bytes
// are copied unchanged. For example, a"b followed by a line feed becomes "a\"b\n".
void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    // Runs without a character to escape are copied whole.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t special = pos;
        while (special < text.size() && text[special] != '"' && text[special] != '\\' && text[special] != '\n' &&
               text[special] != '\r' && text[special] != '\t') {
            ++special;
        }
        out.append(text.substr(pos, special - pos));
        if (special == text.size()) {
            break;
        }
        switch (text[special]) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += "\\t"; break;
        }
        pos = special + 1;
    }
    out.push_back('"');
}

// Numbers print their source text, not their value, so "0x1F" shows as Number(0x1F) and "!!float
// 3" as Number(3). A Tagged node with no item prints as "Tagged(tag, )".
void append_diagnostic(std::string& out, const Node& node) {
    switch (node.kind) {
        case Node::Kind::Null: out += "Null"; return;
        case Node::Kind::Bool: out += node.boolean ? "Bool(true)" : "Bool(false)"; return;
        case Node::Kind::Int:
        case Node::Kind::UInt:
        case Node::Kind::Float:
            out += "Number(";
            out += node.text;
            out.push_back(')');
            return;
        case Node::Kind::String:
            out += "String(";
            append_quoted(out, node.text);
            out.push_back(')');
            return;
        case Node::Kind::Sequence:
            out += "Sequence [";
            for (std::size_t i = 0; i < node.items.size(); ++i) {
                if (i > 0) {
                    out += ", ";
                }
                append_diagnostic(out, node.items[i]);
            }
            out.push_back(']');
            return;
        case Node::Kind::Mapping:
            out += "Mapping {";
            for (std::size_t i = 0; i < node.entries.size(); ++i) {
                if (i > 0) {
                    out += ", ";
                }
                append_diagnostic(out, node.entries[i].key);
                out += ": ";
                append_diagnostic(out, node.entries[i].value);
            }
            out.push_back('}');
            return;
        case Node::Kind::Tagged:
            out += "Tagged(";
            out += node.text;
            out += ", ";
            if (!node.items.empty()) {
                append_diagnostic(out, node.items.front());
            }
            out.push_back(')');
            return;
    }
}

}  // namespace

// For example, {a: [1, "x"]} gives Mapping {String("a"): Sequence [Number(1), String("x")]}, with
// the entries in document order.
std::string diagnostic_text(const Node& node) {
    std::string out;
    out.reserve(128);  // a small mapping's text, without growing step by step
    append_diagnostic(out, node);
    return out;
}

}  // namespace vorn::yaml
