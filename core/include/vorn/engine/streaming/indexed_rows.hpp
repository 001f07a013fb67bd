// Answering part of a WHERE clause from a table's text indexes: a condition
// that looks texts up in one column (`column = 'text'`, `column IN ('a',
// 'b', ...)`, a materialised IN subquery among them) names the only rows
// that can pass, so the rest of the clause is judged on those alone.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vorn/model/text_index.hpp"
#include "vorn/query/ast.hpp"

namespace vorn {

// The positions of the rows of `rows` that can pass `filter`, ascending:
// those one of its AND-ed conditions admits, read from its column's index
// (the fewest when several can be). Every row outside them fails `filter`,
// and each inside must still be judged by it. Nothing when no condition can
// be answered so, or with fast paths off: every row is then judged. The one
// place that chooses an index.
std::optional<std::vector<std::uint32_t>> rows_to_judge(const WhereClause& filter, const std::vector<Row>& rows,
                                                         TextIndexes& indexes);

}  // namespace vorn
