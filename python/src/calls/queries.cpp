// Module functions for the query language without a table: parse_query.

#include "calls/functions.hpp"
#include "calls/query_objects.hpp"
#include "vorn/query/parser.hpp"

namespace vorn::py {

// Exposes parse_query to Python: the single sql argument, by position or keyword, is read as a
// string, parsed, and turned into one parsed-query object. The SQL text is passed along as well,
// which CREATE VIEW objects use to cut out their query.
const char parse_query_doc[] = "parse_query(sql)\n--\n\nParse a SQL query string into an AST object.";

PyObject* parse_query(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"sql", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:parse_query", names, slots);
        const std::string sql = arg_str(slots[0], "parse_query", "sql");
        return statement_to_py(vorn::parse_query(sql), sql);
    });
}

}  // namespace vorn::py
