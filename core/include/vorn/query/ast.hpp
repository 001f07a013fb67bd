// The query syntax tree: plain owned data built by the query parser and read
// by the engine, the write operations and the Python query objects. Every node
// owns its children and copies deeply; nothing points back into query text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorn {

// An owning pointer with value semantics: copying copies the pointee. It lets
// recursive nodes hold children of types that are still incomplete. A Box
// always holds a value (except after being moved from); optional children are
// std::optional<Box<T>>.
template <typename T>
class Box {
public:
    Box(T value) : pointer_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : pointer_(std::make_unique<T>(*other.pointer_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) {
            pointer_ = std::make_unique<T>(*other.pointer_);
        }
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() noexcept { return *pointer_; }
    const T& operator*() const noexcept { return *pointer_; }
    T* operator->() noexcept { return pointer_.get(); }
    const T* operator->() const noexcept { return pointer_.get(); }
    T* get() noexcept { return pointer_.get(); }
    const T* get() const noexcept { return pointer_.get(); }

    friend bool operator==(const Box& left, const Box& right) { return *left.pointer_ == *right.pointer_; }

private:
    std::unique_ptr<T> pointer_;
};

struct SelectQuery;
struct Expr;
struct WhereClause;

// ---- Literals ---------------------------------------------------------------

struct SqlNull {
    friend bool operator==(SqlNull, SqlNull) noexcept { return true; }
};

// A literal of the query text. Dates written in a query are Strings; Lists
// appear only as the values of an IN list.
struct SqlValue {
    // Alternative order is part of the contract. `List` matches the row
    // value alias of the same name, which -Wshadow would flag wherever both
    // headers are included; the clash is harmless for a scoped enumerator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
    enum class Kind { String, Int, Float, Bool, Null, List };
#pragma GCC diagnostic pop
    using Storage = std::variant<std::string, std::int64_t, double, bool, SqlNull, std::vector<SqlValue>>;

    Storage storage = SqlNull{};

    SqlValue() = default;
    SqlValue(std::string text) : storage(std::move(text)) {}
    SqlValue(const char* text) : storage(std::string(text)) {}
    SqlValue(std::int64_t number) : storage(number) {}
    SqlValue(int number) : storage(static_cast<std::int64_t>(number)) {}
    SqlValue(double number) : storage(number) {}
    SqlValue(bool flag) : storage(flag) {}
    SqlValue(SqlNull) : storage(SqlNull{}) {}
    SqlValue(std::vector<SqlValue> items) : storage(std::move(items)) {}

    Kind kind() const noexcept { return static_cast<Kind>(storage.index()); }
    friend bool operator==(const SqlValue&, const SqlValue&) = default;
};

// ---- Operators and function names -------------------------------------------

enum class ArithOp { Add, Sub, Mul, Div, Mod };
enum class AggFunc { Count, Sum, Avg, Min, Max };
// The five aggregates (same order and meaning as AggFunc) followed by the
// ranking and offset functions.
enum class WindowFunc { Count, Sum, Avg, Min, Max, RowNumber, Rank, DenseRank, Lag, Lead };
enum class CompareOp { Eq, NotEq, Lt, Gt, LtEq, GtEq, Like, NotLike, In, IsNull, IsNotNull };
enum class LogicOp { And, Or };
enum class JoinType { Inner, Left };
enum class DeleteMode { Default, Cascade, Restrict };

// "+", "COUNT", "ROW_NUMBER", "NOT LIKE", "AND", ...: the texts used when a
// node is rendered.
const char* arith_op_text(ArithOp op) noexcept;
const char* agg_func_name(AggFunc func) noexcept;
const char* window_func_name(WindowFunc func) noexcept;
const char* compare_op_text(CompareOp op) noexcept;
const char* logic_op_text(LogicOp op) noexcept;
WindowFunc window_func_of(AggFunc func) noexcept;

// ---- Sorting and windows ----------------------------------------------------

struct OrderSpec {
    std::string column;              // the name when the sort key is a plain column, else empty
    std::optional<Box<Expr>> expr;   // the sort expression; always present when parsed
    bool descending = false;
    friend bool operator==(const OrderSpec&, const OrderSpec&) = default;
};

struct WindowSpec {
    std::vector<std::string> partition_by;
    std::vector<OrderSpec> order_by;
    friend bool operator==(const WindowSpec&, const WindowSpec&) = default;
};

// ---- Conditions -------------------------------------------------------------

// One comparison. The parser always sets `left`; comparisons built elsewhere
// (dictionary filters, an IN subquery replaced by its values) may carry only
// `column`, `op` and `value`.
struct Comparison {
    std::string column;               // left operand's name when it is a plain column, else empty
    CompareOp op = CompareOp::Eq;
    std::optional<SqlValue> value;    // LIKE pattern, IN list, or a literal right operand
    std::optional<Box<Expr>> left;
    std::optional<Box<Expr>> right;   // relational right operand, or the Subquery of IN ( SELECT )
    friend bool operator==(const Comparison&, const Comparison&) = default;
};

struct BoolOp {
    Box<WhereClause> left;
    Box<WhereClause> right;
    LogicOp op = LogicOp::And;
    friend bool operator==(const BoolOp&, const BoolOp&) = default;
};

struct WhereClause {
    std::variant<Comparison, BoolOp> node;
    friend bool operator==(const WhereClause&, const WhereClause&) = default;
};

// ---- Expressions ------------------------------------------------------------

struct CaseWhen {
    Box<WhereClause> condition;
    Box<Expr> result;
    friend bool operator==(const CaseWhen&, const CaseWhen&) = default;
};

struct Expr {
    struct Literal {
        SqlValue value;
        friend bool operator==(const Literal&, const Literal&) = default;
    };
    struct Column {
        std::string name;
        friend bool operator==(const Column&, const Column&) = default;
    };
    struct BinaryOp {
        Box<Expr> left;
        ArithOp op = ArithOp::Add;
        Box<Expr> right;
        friend bool operator==(const BinaryOp&, const BinaryOp&) = default;
    };
    struct UnaryMinus {
        Box<Expr> operand;
        friend bool operator==(const UnaryMinus&, const UnaryMinus&) = default;
    };
    struct Case {
        std::vector<CaseWhen> whens;  // never empty
        std::optional<Box<Expr>> else_expr;
        friend bool operator==(const Case&, const Case&) = default;
    };
    // date + days; `x - INTERVAL n DAY` stores days as UnaryMinus of n.
    struct DateAdd {
        Box<Expr> date;
        Box<Expr> days;
        friend bool operator==(const DateAdd&, const DateAdd&) = default;
    };
    struct DateDiff {
        Box<Expr> left;
        Box<Expr> right;
        friend bool operator==(const DateDiff&, const DateDiff&) = default;
    };
    struct CurrentDate {
        friend bool operator==(const CurrentDate&, const CurrentDate&) = default;
    };
    struct CurrentTimestamp {
        friend bool operator==(const CurrentTimestamp&, const CurrentTimestamp&) = default;
    };
    // `arg` is "*" for COUNT(*), the column name for a plain column (no
    // expr), otherwise the display name of the argument kept in `expr`.
    struct Aggregate {
        AggFunc func = AggFunc::Count;
        std::string arg;
        std::optional<Box<Expr>> expr;
        friend bool operator==(const Aggregate&, const Aggregate&) = default;
    };
    struct Subquery {
        Box<SelectQuery> query;
        friend bool operator==(const Subquery&, const Subquery&) = default;
    };
    // An aggregate with OVER has no args for COUNT(*) and otherwise its one
    // argument (a plain column as a Column node).
    struct WindowFunction {
        WindowFunc func = WindowFunc::RowNumber;
        std::vector<Expr> args;
        WindowSpec window;
        friend bool operator==(const WindowFunction&, const WindowFunction&) = default;
    };

    // Alternative order is part of the contract.
    using Node = std::variant<Literal, Column, BinaryOp, UnaryMinus, Case, DateAdd, DateDiff, CurrentDate,
                              CurrentTimestamp, Aggregate, Subquery, WindowFunction>;
    Node node;

    // The canonical text of the expression; names result columns and keys
    // aggregate and window values.
    std::string display_name() const;
    // Through arithmetic and unary minus only (not CASE, functions, subqueries).
    bool contains_window() const;
    // Through arithmetic, unary minus and CASE results (not WHEN conditions);
    // a window function is not an aggregate.
    bool contains_aggregate() const;

    friend bool operator==(const Expr&, const Expr&) = default;
};

// SQL text of a condition, without added parentheses.
std::string where_clause_to_sql(const WhereClause& clause);

// The operands of the top-level AND chain of `clause`, left to right: a row
// passes the clause exactly when it passes each of them.
std::vector<const WhereClause*> split_conjuncts(const WhereClause& clause);

// Text of a literal as display_name shows it: strings in single quotes,
// numbers as number text, "true"/"false", "NULL", "list".
std::string sql_value_display(const SqlValue& value);

// ---- SELECT -----------------------------------------------------------------

// One item of the select list.
struct SelectExpr {
    // A plain column reference without alias.
    struct Column {
        std::string name;
        friend bool operator==(const Column&, const Column&) = default;
    };
    // A whole item that is an aggregate call without OVER.
    struct Aggregate {
        AggFunc func = AggFunc::Count;
        std::string arg;
        std::optional<std::string> alias;
        std::optional<Expr> expr;
        friend bool operator==(const Aggregate&, const Aggregate&) = default;
    };
    // Anything else, including an aliased column and every window call.
    struct Expression {
        Expr expr;
        std::optional<std::string> alias;
        friend bool operator==(const Expression&, const Expression&) = default;
    };

    std::variant<Column, Aggregate, Expression> item;

    // The name of the result column this item produces.
    std::string output_name() const;

    friend bool operator==(const SelectExpr&, const SelectExpr&) = default;
};

// SELECT * ...
struct AllColumns {
    friend bool operator==(AllColumns, AllColumns) noexcept { return true; }
};
// `*` or a non-empty list of items.
using ColumnList = std::variant<AllColumns, std::vector<SelectExpr>>;

struct JoinClause {
    JoinType join_type = JoinType::Inner;
    std::string table;
    std::optional<std::string> alias;
    WhereClause on;
    friend bool operator==(const JoinClause&, const JoinClause&) = default;
};

struct CteClause {
    std::string name;
    Box<SelectQuery> query;
    friend bool operator==(const CteClause&, const CteClause&) = default;
};

// The FROM name given to a parenthesised subquery.
inline constexpr const char* subquery_table_name = "_subquery";

struct SelectQuery {
    ColumnList columns = AllColumns{};
    bool distinct = false;
    std::string table;                              // subquery_table_name for FROM ( SELECT ... )
    std::optional<std::string> table_alias;
    std::optional<Box<SelectQuery>> from_subquery;
    std::vector<JoinClause> joins;
    std::optional<WhereClause> where_clause;
    std::optional<std::vector<std::string>> group_by;  // present only when written, then non-empty
    std::optional<WhereClause> having;
    std::optional<std::vector<OrderSpec>> order_by;    // present only when written, then non-empty
    std::optional<std::int64_t> limit;
    std::vector<CteClause> ctes;                     // empty unless the statement began with WITH
    friend bool operator==(const SelectQuery&, const SelectQuery&) = default;
};

// ---- Writes, ALTER TABLE and views ------------------------------------------

struct InsertQuery {
    std::string table;
    std::vector<std::string> columns;
    std::vector<SqlValue> values;  // same length as columns; one row
    friend bool operator==(const InsertQuery&, const InsertQuery&) = default;
};

struct UpdateQuery {
    std::string table;
    std::vector<std::pair<std::string, SqlValue>> assignments;  // non-empty, in statement order
    std::optional<WhereClause> where_clause;
    friend bool operator==(const UpdateQuery&, const UpdateQuery&) = default;
};

struct DeleteQuery {
    std::string table;
    std::optional<WhereClause> where_clause;
    DeleteMode mode = DeleteMode::Default;
    friend bool operator==(const DeleteQuery&, const DeleteQuery&) = default;
};

struct AlterRenameFieldQuery {
    std::string table;
    std::string old_name;
    std::string new_name;
    friend bool operator==(const AlterRenameFieldQuery&, const AlterRenameFieldQuery&) = default;
};

struct AlterDropFieldQuery {
    std::string table;
    std::string field_name;
    friend bool operator==(const AlterDropFieldQuery&, const AlterDropFieldQuery&) = default;
};

struct AlterMergeFieldsQuery {
    std::string table;
    std::vector<std::string> sources;  // non-empty
    std::string into;
    friend bool operator==(const AlterMergeFieldsQuery&, const AlterMergeFieldsQuery&) = default;
};

struct CreateViewQuery {
    std::string view_name;
    std::optional<std::vector<std::string>> columns;  // names in parentheses after the view name
    SelectQuery query;
    friend bool operator==(const CreateViewQuery&, const CreateViewQuery&) = default;
};

struct DropViewQuery {
    std::string view_name;
    friend bool operator==(const DropViewQuery&, const DropViewQuery&) = default;
};

// One parsed statement. Alternative order is part of the contract; a
// statement that began with WITH is a SelectQuery with `ctes` filled.
using Statement = std::variant<SelectQuery, InsertQuery, UpdateQuery, DeleteQuery, AlterRenameFieldQuery,
                               AlterDropFieldQuery, AlterMergeFieldsQuery, CreateViewQuery, DropViewQuery>;

}  // namespace vorn
