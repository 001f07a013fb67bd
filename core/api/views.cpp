// Running a SELECT against tables by name, and views as tables.

#include "vorn/api/views.hpp"

#include <memory>

#include "vorn/base/errors.hpp"
#include "vorn/engine/join.hpp"
#include "vorn/engine/streaming/borrowed_rows.hpp"
#include "vorn/query/parser.hpp"

namespace vorn {

namespace {

const TableData& table_named(const TableMap& tables, const std::string& name) {
    const auto found = tables.find(name);
    if (found == tables.end()) {
        throw VornError(VornError::Kind::QueryExecution, "table '" + name + "' not found in database");
    }
    return found->second;
}

FieldType column_type(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Int: return FieldType::Int;
        case Value::Kind::Float: return FieldType::Float;
        case Value::Kind::Bool: return FieldType::Bool;
        case Value::Kind::Date: return FieldType::Date;
        case Value::Kind::DateTime: return FieldType::DateTime;
        case Value::Kind::List: return FieldType::StringList;
        case Value::Kind::Dict: return FieldType::Dict;
        case Value::Kind::Null:
        case Value::Kind::String: return FieldType::String;
    }
    return FieldType::String;
}

}  // namespace

ResultSet run_select(const SelectQuery& query, const TableMap& tables) {
    if (query.from_subquery) {
        // The pipeline runs the derived table over these rows, then the rest.
        return execute_query_borrowed(query, *table_named(tables, (*query.from_subquery)->table).rows);
    }
    if (!query.joins.empty()) {
        TableRows rows;
        for (const auto& [name, table] : tables) {
            rows.emplace(name, table.rows.get());
        }
        return execute_join_query(query, rows);
    }
    return execute_query_borrowed(query, *table_named(tables, query.table).rows);
}

Schema build_view_schema(std::string_view name, const std::vector<std::string>& columns,
                         const std::vector<Row>& rows) {
    Schema schema;
    schema.table = std::string(name);
    schema.h1_required = false;
    schema.rules = Rules{false, false, false, false};
    for (const std::string& column : columns) {
        if (column == "path" || column == "h1" || column == "created" || column == "modified") {
            continue;
        }
        FieldDef field;
        for (const Row& row : rows) {
            if (const Value* value = row.find(column)) {
                field.field_type = column_type(*value);
                break;
            }
        }
        schema.frontmatter.emplace_back(column, field);
    }
    return schema;
}

TableData materialize_view(const ViewDef& view, const TableMap& tables) {
    Statement statement = parse_query(view.query);
    const auto* select = std::get_if<SelectQuery>(&statement);
    if (select == nullptr) {
        throw VornError(VornError::Kind::QueryExecution, "View query must be a SELECT statement");
    }
    ResultSet result = run_select(*select, tables);
    TableData view_table;
    view_table.schema = build_view_schema(view.name, result.columns, result.rows);
    view_table.rows = std::make_shared<const std::vector<Row>>(std::move(result.rows));
    view_table.file_names = std::make_shared<const std::vector<std::string>>();
    return view_table;
}

}  // namespace vorn
