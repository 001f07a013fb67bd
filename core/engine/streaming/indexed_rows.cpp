// Which conditions an index answers exactly as the evaluator judges them,
// and the union of the rows it lists for their texts.

#include "vorn/engine/streaming/indexed_rows.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "vorn/base/fast_paths.hpp"

namespace vorn {

namespace {

// A text lookup in one column: the texts, and whether a list cell holding
// one of them passes too (as for IN, and = on a column compared with a
// literal directly) or is compared as a whole (= read as two expressions,
// where a list equals no text).
struct Lookup {
    std::string_view column;
    std::vector<std::string_view> texts;
    bool lists_contain = true;
};

bool plain_column(std::string_view name) { return !name.empty() && name.find('.') == std::string_view::npos; }

std::optional<Lookup> lookup_of(const Comparison& comparison) {
    if (!plain_column(comparison.column)) {
        return std::nullopt;
    }
    Lookup lookup{comparison.column, {}, true};
    if (comparison.op == CompareOp::In) {
        // An IN list holding anything but texts compares some cells by
        // other rules, and an IN over a subquery not yet materialised has no
        // list.
        if (!comparison.value || comparison.value->kind() != SqlValue::Kind::List) {
            return std::nullopt;
        }
        for (const SqlValue& item : std::get<std::vector<SqlValue>>(comparison.value->storage)) {
            if (item.kind() != SqlValue::Kind::String) {
                return std::nullopt;
            }
            lookup.texts.emplace_back(std::get<std::string>(item.storage));
        }
        return lookup;
    }
    if (comparison.op != CompareOp::Eq) {
        return std::nullopt;
    }
    if (comparison.left && comparison.right) {
        // Judged as two expressions: the left one must read the column and
        // the right one be a text literal.
        const auto* column = std::get_if<Expr::Column>(&(*comparison.left)->node);
        const auto* literal = std::get_if<Expr::Literal>(&(*comparison.right)->node);
        if (column == nullptr || column->name != comparison.column || literal == nullptr ||
            literal->value.kind() != SqlValue::Kind::String) {
            return std::nullopt;
        }
        lookup.texts.emplace_back(std::get<std::string>(literal->value.storage));
        lookup.lists_contain = false;
        return lookup;
    }
    if (!comparison.value || comparison.value->kind() != SqlValue::Kind::String) {
        return std::nullopt;
    }
    lookup.texts.emplace_back(std::get<std::string>(comparison.value->storage));
    return lookup;
}

// The positions a lookup admits, or nothing when its column has no index
// that answers it.
std::optional<std::vector<std::uint32_t>> admitted(const Lookup& lookup, const std::vector<Row>& rows,
                                                   TextIndexes& indexes) {
    const TextIndex* index = indexes.find(rows, lookup.column);
    if (index == nullptr || (!lookup.lists_contain && !index->texts_only)) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> positions;
    std::size_t lists = 0;
    for (const std::string_view text : lookup.texts) {
        const auto found = index->rows_by_text.find(text);
        if (found != index->rows_by_text.end()) {
            positions.insert(positions.end(), found->second.begin(), found->second.end());
            ++lists;
        }
    }
    if (lists > 1) {
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
    return positions;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> rows_to_judge(const WhereClause& filter, const std::vector<Row>& rows,
                                                         TextIndexes& indexes) {
    if (!fast_paths_enabled()) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint32_t>> fewest;
    for (const WhereClause* part : split_conjuncts(filter)) {
        const auto* comparison = std::get_if<Comparison>(&part->node);
        const std::optional<Lookup> lookup = comparison != nullptr ? lookup_of(*comparison) : std::nullopt;
        if (!lookup) {
            continue;
        }
        std::optional<std::vector<std::uint32_t>> positions = admitted(*lookup, rows, indexes);
        if (positions && (!fewest || positions->size() < fewest->size())) {
            fewest = std::move(positions);
        }
    }
    return fewest;
}

}  // namespace vorn
