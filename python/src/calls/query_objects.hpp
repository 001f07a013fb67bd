// The parsed-query classes (Query, Comparison, BoolOp, OrderSpec, JoinInfo and
// the statement classes): snapshots of a parsed statement as Python objects.
#pragma once

#include <string_view>

#include "module/binding.hpp"
#include "vorn/query/ast.hpp"

namespace vorn::py {

// Creates the thirteen classes and adds them to `module` in their fixed order.
// Throws PythonErrorSet on failure.
void add_query_classes(PyObject* module);

// A literal as a Python value: str, int, float, bool, None or a list.
PyRef sqlvalue_to_py(const SqlValue& value);

// The object for a parsed statement; `sql` is the text it was parsed from
// (CREATE VIEW keeps the text of its SELECT).
PyRef statement_to_py(const Statement& statement, std::string_view sql);

}  // namespace vorn::py
