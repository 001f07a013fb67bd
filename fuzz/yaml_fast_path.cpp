// Differential libFuzzer target: whenever the one-key-per-line fast path
// accepts a frontmatter text, the full libyaml reader must accept it too and
// build exactly the same tree.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "vorn/yaml.hpp"

namespace {

bool same_tree(const vorn::yaml::Node& left, const vorn::yaml::Node& right) {
    if (left.kind != right.kind || left.boolean != right.boolean || left.integer != right.integer ||
        left.unsigned_integer != right.unsigned_integer || left.text != right.text ||
        left.items.size() != right.items.size() || left.entries.size() != right.entries.size()) {
        return false;
    }
    const bool both_nan = std::isnan(left.real) && std::isnan(right.real);
    if (!both_nan && std::memcmp(&left.real, &right.real, sizeof left.real) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < left.items.size(); ++i) {
        if (!same_tree(left.items[i], right.items[i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i < left.entries.size(); ++i) {
        if (!same_tree(left.entries[i].key, right.entries[i].key) ||
            !same_tree(left.entries[i].value, right.entries[i].value)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<vorn::yaml::Node> fast = vorn::yaml::parse_simple_mapping(text);
    if (!fast) {
        return 0;
    }
    const vorn::yaml::ParseResult full = vorn::yaml::parse_full(text);
    if (!full.ok() || !same_tree(*fast, full.document)) {
        std::abort();
    }
    return 0;
}
