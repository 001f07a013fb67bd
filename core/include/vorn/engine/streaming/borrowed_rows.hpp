// A SELECT over rows held elsewhere (a table's row cache), read the way the
// plan chooses without copying them: the filter judges each row where it
// lies, groups and the first rows of an ORDER BY are kept while reading, and
// only the columns later stages read are copied from the rows that pass.
// The result is the pipeline's over copies of all the rows.
#pragma once

#include <vector>

#include "vorn/engine/pipeline.hpp"
#include "vorn/model/column_cells.hpp"
#include "vorn/model/text_index.hpp"

namespace vorn {

// `indexes` and `cells`, when given, are those kept beside `rows`: a WHERE
// that looks texts up in a column then judges only the rows its index lists,
// and the columns the statement reads are read from their cell lists.
ResultSet execute_query_borrowed(const SelectQuery& query, const std::vector<Row>& rows,
                                 TextIndexes* indexes = nullptr, ColumnCells* cells = nullptr);

}  // namespace vorn
