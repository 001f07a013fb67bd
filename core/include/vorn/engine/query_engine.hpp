// The query engine: row-level evaluation of conditions and expressions, the
// comparison and coercion rules between cells and query literals, and the
// single-table SELECT pipeline with grouping, aggregates and window functions.
// Row-level evaluation never fails; bad data gives Null or false.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The syntax tree comes first: its literal kinds reuse names of the model.
#include "vorn/query/ast.hpp"
#include "vorn/base/key_index.hpp"
#include "vorn/model/value.hpp"

namespace vorn {

// A compiled LIKE pattern: '%' matches any run of characters, '_' any one
// character, everything else itself, case-insensitively and across line
// breaks; the whole text must match. Matching takes time proportional to text
// length times pattern length, never more. Not for concurrent use (it keeps a
// decoding buffer).
class LikePattern {
public:
    explicit LikePattern(std::string_view pattern);
    bool matches(std::string_view text) const;

private:
    // The pattern split at '%': case-folded characters, with a marker for '_'.
    std::vector<std::vector<char32_t>> segments_;
    // The same segments as bytes, when every one is plain ASCII text (no
    // '_'): an ASCII text is then matched by byte search.
    std::vector<std::string> byte_segments_;
    mutable std::vector<char32_t> scratch_;
    mutable std::string folded_;
};

// A row as conditions see it: a row, optionally overlaid with the columns of a
// second row under the qualified names "{alias}.{column}" (a join candidate,
// evaluated without being built).
class RowView {
public:
    RowView(const Row& row) noexcept : base_(&row) {}  // NOLINT: a row is a view of itself
    RowView(const Row& base, std::string_view alias, const Row& overlay) noexcept
        : base_(&base), overlay_(&overlay), alias_(alias) {}

    // The value stored under exactly `column`, or null.
    const Value* find(std::string_view column) const noexcept;

private:
    const Row* base_;
    const Row* overlay_ = nullptr;
    std::string_view alias_;
};

// The value a possibly dotted name reads: the exact key first, otherwise the
// rest of the name looked up in a Dict column named by a prefix before a dot,
// prefixes tried from the shortest. Null when nothing resolves.
const Value* resolve_column(const RowView& row, std::string_view name) noexcept;

// The literal converted towards the kind of the cell it is compared with.
Value coerce_sql_to_value(const SqlValue& literal, const Value& cell);
// The value ordering of `cell` against the coerced literal.
std::partial_ordering compare_values(const Value& cell, const SqlValue& literal);
// Equality of a cell and a literal; a List cell contains a String literal.
bool eq_match(const Value& cell, const SqlValue& literal);
// The value INSERT and UPDATE store for a literal.
Value sql_value_to_value(const SqlValue& literal);

// Evaluates conditions and expressions for one statement. It keeps each LIKE
// pattern compiled for the statement's lifetime, so make one per statement
// and use it on one thread.
class Evaluator {
public:
    bool evaluate(const WhereClause& clause, const RowView& row);
    bool evaluate_comparison(const Comparison& comparison, const RowView& row);
    Value evaluate_expr(const Expr& expr, const RowView& row);
    // Whether the cell matches the pattern literal (false unless a String).
    bool like_match(const Value& cell, const SqlValue& pattern);

    // The value of `expr`, referring into the row where it can (a column) and
    // otherwise to `scratch`, which receives the computed value.
    const Value& evaluate_ref(const Expr& expr, const RowView& row, Value& scratch);

private:
    const LikePattern& compiled(const std::string& pattern);
    bool compare_expressions(const Comparison& comparison, const RowView& row);
    bool compare_column(const Comparison& comparison, const RowView& row);

    std::vector<std::pair<std::string, LikePattern>> patterns_;
    // The value of each text literal met so far, by content (expressions may
    // be copies); a deque keeps the references handed out stable.
    std::deque<std::pair<std::string, Value>> literals_;
};

// A comparison of a column with a text or integer literal, judged straight
// from a cell's text or number, with exactly the outcome the Evaluator gives
// for a String or Int cell. Callers reading rows from elsewhere use it to
// judge a row before building it.
class DirectComparison {
public:
    // Nothing unless `clause` is such a comparison.
    static std::optional<DirectComparison> of(const WhereClause& clause);

    const std::string& column() const noexcept { return column_; }
    // The outcome when the column holds the String `text`, or nothing when
    // only the Evaluator can tell.
    std::optional<bool> on_text(std::string_view text) const;
    // The same for the Int `number`.
    std::optional<bool> on_int(std::int64_t number) const;

private:
    DirectComparison(std::string column, CompareOp op, SqlValue literal);
    // The outcome for a cell that is a text (std::string_view) or an Int.
    template <typename Cell>
    std::optional<bool> judge(Cell cell) const;

    std::string column_;
    CompareOp op_;
    SqlValue literal_;
    std::optional<LikePattern> like_;
};

// One-off evaluation, for callers outside a statement's loop.
bool evaluate(const WhereClause& clause, const Row& row);
Value evaluate_expr(const Expr& expr, const Row& row);

// The rows and the ordered column names of a SELECT result. Every row holds
// exactly the result columns (missing values as Null).
struct ResultSet {
    std::vector<Row> rows;
    std::vector<std::string> columns;
};

// Whether the caller already dropped the input rows that fail the WHERE
// clause named by loading_filter().
enum class InputFilter { Pending, Applied };

// Runs a SELECT over rows the caller has loaded; a derived table (FROM a
// subquery) is run first on the same rows, one level deep. Throws
// VornError(QueryExecution) for a repeated output name or `*` with GROUP BY.
ResultSet execute_query(const SelectQuery& query, std::vector<Row> rows, InputFilter input = InputFilter::Pending);
// The pipeline without the derived-table step (the join engine's entry).
ResultSet execute_inner(const SelectQuery& query, std::vector<Row> rows, InputFilter input = InputFilter::Pending);

// The WHERE clause that decides which input rows matter, when nothing before
// it reads a row: a caller may then apply it while loading, converting the
// other columns of passing rows only. Null when there is none or when the
// statement (or its derived table) lists `*`, which reads the keys of every
// row first.
const WhereClause* loading_filter(const SelectQuery& query);

// Drops, while rows are loaded, those DISTINCT would drop as repeats, for a
// statement where no stage before DISTINCT changes the rows (other than the
// WHERE of loading_filter(), which the caller must apply first). The
// pipeline's DISTINCT then finds nothing more to drop.
class InputDistinct {
public:
    // Null when the statement does not qualify.
    static std::unique_ptr<InputDistinct> for_query(const SelectQuery& query);
    // Whether `row` is the first of its DISTINCT key so far.
    bool first(const Row& row);
    // When every select item is a plain column, their names in item order
    // (otherwise empty): a caller holding a row's values there as texts may
    // use first_texts() instead of building the row.
    const std::vector<std::string>& plain_columns() const noexcept { return plain_columns_; }
    // The same judgment for a row whose plain columns hold the Strings
    // `texts`, in item order.
    bool first_texts(const std::vector<std::string_view>& texts);

private:
    explicit InputDistinct(const std::vector<SelectExpr>& items);
    bool first_key();

    const std::vector<SelectExpr>* items_;
    std::vector<std::string> plain_columns_;
    Evaluator evaluator_;
    KeyIndex seen_;
    std::string key_;
};

// The running form of one aggregate (other than COUNT(*), which counts
// rows): values added in row order, the result once all are in. COUNT counts
// non-Null values, SUM and AVG work in doubles over the numbers (Null when
// there are none), MIN and MAX keep the earliest extreme by the value
// ordering.
class AggregateTotal {
public:
    // Adds a row's value; null for a row without one.
    void add(AggFunc func, const Value* value);
    Value result(AggFunc func) const;

private:
    std::int64_t count_ = 0;
    double sum_ = 0;
    Value best_;
};

// Groups rows while they are loaded, for a statement that groups by plain
// columns and selects only plain columns and aggregates of plain columns (or
// COUNT(*)): each row is folded into its group and dropped, and
// execute_grouped() goes on from the groups. Rows must have passed the WHERE
// of loading_filter() first.
class InputGrouping {
public:
    // Null when the statement does not qualify.
    static std::unique_ptr<InputGrouping> for_query(const SelectQuery& query);

    // The GROUP BY columns: a row's group key is made of their values.
    const std::vector<std::string>& key_columns() const noexcept { return key_columns_; }
    // The columns the first row of a group must hold (GROUP BY columns and
    // column items).
    const std::vector<std::string>& first_columns() const noexcept { return first_columns_; }
    // The columns aggregates read, each once.
    const std::vector<std::string>& aggregate_columns() const noexcept { return aggregate_columns_; }

    // Adds a key part to `key`: the display text of the row's value of one
    // GROUP BY column (empty for a missing one), in key-column order.
    void append_key(std::string& key, std::string_view display) const;
    // The group of a row with `key`, opened with `first` (the row's values of
    // first_columns(), those it has) when the key is new; `first` is called
    // only then.
    template <typename First>
    std::size_t group(std::string_view key, First first) {
        const auto [number, added] = groups_.insert(key);
        if (added) {
            open(first());
        }
        return number;
    }
    // Folds one row into `group`: `cells` holds its values of
    // aggregate_columns(), null where it has none.
    void fold(std::size_t group, const std::vector<const Value*>& cells);
    // One row per group, in order of first appearance, as the grouping stage
    // would build it.
    std::vector<Row> take_groups();

private:
    struct Aggregate {
        AggFunc func;
        std::string name;                 // the item's output name
        std::size_t column = 0;           // into aggregate_columns_, unless counting rows
        bool counts_rows = false;         // COUNT(*)
    };
    explicit InputGrouping(const SelectQuery& query);
    void open(Row first);

    const SelectQuery* query_;
    std::vector<std::string> key_columns_;
    std::vector<std::string> first_columns_;
    std::vector<std::string> aggregate_columns_;
    std::vector<Aggregate> aggregates_;
    KeyIndex groups_;
    std::vector<Row> firsts_;
    std::vector<AggregateTotal> totals_;  // aggregates_.size() per group
    std::vector<std::int64_t> row_counts_;  // per group, for COUNT(*)
};

// Keeps, while rows are loaded, only those that can be among the first
// LIMIT rows of the ORDER BY, for a statement that sorts by plain columns and
// where no stage before ORDER BY changes the rows (other than the WHERE of
// loading_filter(), which the caller must apply first). It holds the keys of
// at most LIMIT rows. Given just the rows kept(), in input order, the pipeline
// gives the same result as given them all.
class InputTopK {
public:
    // Null when the statement does not qualify (or its LIMIT is too large
    // for holding that many rows to pay).
    static std::unique_ptr<InputTopK> for_query(const SelectQuery& query);

    // The ORDER BY columns, in item order.
    const std::vector<std::string>& key_columns() const noexcept { return key_columns_; }
    // Offers the next row that passed, with its values of key_columns()
    // (Null for a missing one). False when the keys met so far do not order
    // rows by a strict weak order (such as NaN, or kinds compared by their
    // text), which only the full sort handles: the caller must then give the
    // pipeline every row, and offer no more.
    bool offer(const std::vector<const Value*>& keys);
    // The numbers of the rows that can be among the first, counting offers
    // from 0, ascending.
    std::vector<std::size_t> kept() const;

private:
    InputTopK(std::vector<OrderSpec> order, std::size_t limit);
    // Whether a row offered now, with `keys`, sorts before the kept row in
    // place `place`.
    bool before(const Value* const* keys, std::size_t place) const;
    bool place_less(std::size_t left, std::size_t right) const;

    std::vector<OrderSpec> order_;
    std::vector<std::string> key_columns_;
    std::size_t limit_;
    std::size_t offered_ = 0;
    std::vector<int> families_;       // per item, the kind family met so far (0: none yet)
    std::vector<Value> keys_;         // per place, its row's keys
    std::vector<std::size_t> numbers_;  // per place, its row's number
    std::vector<std::size_t> heap_;   // the places, the one sorting last on top
};

// Whether the result of the statement is its input rows that pass
// loading_filter(), in input order (with DISTINCT, the first of each kind,
// which InputDistinct tells while they are read), each reduced to the items
// it selects: plain columns (a missing one as Null, after the others) and
// window calls, whose values compute_window_items() gives. A caller may then
// build the result rows straight from its own.
bool passes_rows_through(const SelectQuery& query);
// The columns the window calls among the select items read: rows holding
// just these get the same window values.
std::vector<std::string> window_columns(const SelectQuery& query);
// Stores the value of each window call among the select items in every row,
// under the item's output name, as the window stage does.
void compute_window_items(const SelectQuery& query, std::vector<Row>& rows);
// The result column names of a statement that lists its items, refusing a
// repeated one as the pipeline does.
std::vector<std::string> result_columns(const SelectQuery& query);

// Runs the rest of the pipeline (HAVING over the groups, then windows,
// DISTINCT, ORDER BY, LIMIT, projection and completion) over the groups an
// InputGrouping built for `query`.
ResultSet execute_grouped(const SelectQuery& query, std::vector<Row> groups);

// Every column name the SELECT (with its derived table) can read from its
// input rows, each with its prefixes before a dot, or nothing when it may read
// any column (a `*` list). Rows reduced to these columns give the same result,
// which lets callers convert only what a query needs.
std::optional<std::vector<std::string>> input_columns(const SelectQuery& query);
// The names of input_columns() that the stages after WHERE read, for a
// statement that names its columns: rows that passed loading_filter() need
// only these.
std::vector<std::string> columns_after_filter(const SelectQuery& query);
// Every column name `clause` can read, each with its prefixes before a dot: a
// row reduced to these columns satisfies it exactly when the full row does.
std::vector<std::string> condition_columns(const WhereClause& clause);

// One aggregate over rows: COUNT(*) counts rows, the others as
// AggregateTotal folds their values.
Value compute_aggregate(AggFunc func, std::string_view arg, const Expr* expr, const std::vector<const Row*>& rows,
                        Evaluator& evaluator);

}  // namespace vorn
