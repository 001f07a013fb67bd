// A SELECT over rows held elsewhere (a table's row cache), read the way the
// plan chooses without copying them: the filter judges each row where it
// lies, groups and the first rows of an ORDER BY are kept while reading, and
// only the columns later stages read are copied from the rows that pass.
// The result is the pipeline's over copies of all the rows.
#pragma once

#include <vector>

#include "vorn/engine/pipeline.hpp"

namespace vorn {

ResultSet execute_query_borrowed(const SelectQuery& query, const std::vector<Row>& rows);

}  // namespace vorn
