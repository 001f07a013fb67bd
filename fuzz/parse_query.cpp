// Fuzz target for the query front end: any byte string must either parse or
// fail with a QueryParse error, and a parsed tree must copy, compare and
// render without faults.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vorn/base/errors.hpp"
#include "vorn/query/parser.hpp"
#include "vorn/query/tokenizer.hpp"

namespace {

// Walks a parsed SELECT and calls each rendering and inspection helper on its parts, discarding
// the results, since only a crash or sanitizer report matters here; nested queries in FROM and in
// CTEs are visited by recursion.
void render_select(const vorn::SelectQuery& query) {
    // Only the explicit column list has items to visit; any other alternative held by columns is
    // skipped.
    if (const auto* items = std::get_if<std::vector<vorn::SelectExpr>>(&query.columns)) {
        for (const vorn::SelectExpr& item : *items) {
            (void)item.output_name();
            if (const auto* expression = std::get_if<vorn::SelectExpr::Expression>(&item.item)) {
                (void)expression->expr.contains_window();
                (void)expression->expr.contains_aggregate();
            }
        }
    }
    if (query.where_clause) {
        (void)vorn::where_clause_to_sql(*query.where_clause);
    }
    if (query.having) {
        (void)vorn::where_clause_to_sql(*query.having);
    }
    for (const vorn::JoinClause& join : query.joins) {
        (void)vorn::where_clause_to_sql(join.on);
    }
    if (query.from_subquery) {
        // Two dereferences: first the optional, then the pointer-like value it holds.
        render_select(**query.from_subquery);
    }
    for (const vorn::CteClause& cte : query.ctes) {
        render_select(*cte.query);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vorn::tokenize(text);
    try {
        const vorn::Statement statement = vorn::parse_query(text);
        const vorn::Statement copy = statement;
        // A copy that compares unequal means copying or operator== loses something; the abort
        // makes libFuzzer keep the input.
        if (!(copy == statement)) {
            std::abort();
        }
        if (const auto* select = std::get_if<vorn::SelectQuery>(&statement)) {
            render_select(*select);
        } else if (const auto* view = std::get_if<vorn::CreateViewQuery>(&statement)) {
            render_select(view->query);
        }
    } catch (const vorn::VornError& error) {
        // Only a QueryParse error counts as a clean rejection; any other VornError aborts.
        if (error.kind() != vorn::VornError::Kind::QueryParse) {
            std::abort();
        }
    }
    return 0;
}
