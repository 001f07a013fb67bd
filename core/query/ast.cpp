// Naming and rendering of syntax-tree nodes: display names of expressions,
// output names of select items, the aggregate/window searches, and the SQL
// text of conditions.

#include "vorn/query/ast.hpp"

#include "vorn/model/value.hpp"

#include <type_traits>

namespace vorn {

namespace {

// Lets one std::visit take a set of lambdas, each chosen by overload resolution for its
// alternative; the deduction guide below lets it be built from lambdas without naming their types.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

const char* arith_op_text(ArithOp op) noexcept {
    switch (op) {
        case ArithOp::Add: return "+";
        case ArithOp::Sub: return "-";
        case ArithOp::Mul: return "*";
        case ArithOp::Div: return "/";
        case ArithOp::Mod: return "%";
    }
    return "?";
}

const char* agg_func_name(AggFunc func) noexcept {
    switch (func) {
        case AggFunc::Count: return "COUNT";
        case AggFunc::Sum: return "SUM";
        case AggFunc::Avg: return "AVG";
        case AggFunc::Min: return "MIN";
        case AggFunc::Max: return "MAX";
    }
    return "?";
}

// Each aggregate maps to the window function of the same name; a value outside the enumerators
// falls back to Count.
WindowFunc window_func_of(AggFunc func) noexcept {
    switch (func) {
        case AggFunc::Count: return WindowFunc::Count;
        case AggFunc::Sum: return WindowFunc::Sum;
        case AggFunc::Avg: return WindowFunc::Avg;
        case AggFunc::Min: return WindowFunc::Min;
        case AggFunc::Max: return WindowFunc::Max;
    }
    return WindowFunc::Count;
}

const char* window_func_name(WindowFunc func) noexcept {
    switch (func) {
        case WindowFunc::Count: return "COUNT";
        case WindowFunc::Sum: return "SUM";
        case WindowFunc::Avg: return "AVG";
        case WindowFunc::Min: return "MIN";
        case WindowFunc::Max: return "MAX";
        case WindowFunc::RowNumber: return "ROW_NUMBER";
        case WindowFunc::Rank: return "RANK";
        case WindowFunc::DenseRank: return "DENSE_RANK";
        case WindowFunc::Lag: return "LAG";
        case WindowFunc::Lead: return "LEAD";
    }
    return "?";
}

const char* compare_op_text(CompareOp op) noexcept {
    switch (op) {
        case CompareOp::Eq: return "=";
        case CompareOp::NotEq: return "!=";
        case CompareOp::Lt: return "<";
        case CompareOp::Gt: return ">";
        case CompareOp::LtEq: return "<=";
        case CompareOp::GtEq: return ">=";
        case CompareOp::Like: return "LIKE";
        case CompareOp::NotLike: return "NOT LIKE";
        case CompareOp::In: return "IN";
        case CompareOp::IsNull: return "IS NULL";
        case CompareOp::IsNotNull: return "IS NOT NULL";
    }
    return "?";
}

// Any op other than And prints as OR.
const char* logic_op_text(LogicOp op) noexcept { return op == LogicOp::And ? "AND" : "OR"; }

namespace {

// Only Int and Float reach here. Float goes through format_float, so 2.5 gives "2.5" and 1e20 is
// written out without an exponent.
std::string number_text(const SqlValue& value) {
    if (value.kind() == SqlValue::Kind::Int) {
        return std::to_string(std::get<std::int64_t>(value.storage));
    }
    return format_float(std::get<double>(value.storage));
}

// Wraps text in single quotes unchanged: abc gives 'abc'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    result += text;
    return result += '\'';
}

// Renders name(first, second) from the two arguments' display names, e.g. DATEDIFF(end, start).
std::string call_text(const char* name, const Expr& first, const Expr& second) {
    std::string text = name;
    text += '(';
    text += first.display_name();
    text += ", ";
    text += second.display_name();
    return text += ')';
}

}  // namespace

// A list shows as the word list rather than its items; comparison_to_sql prints IN lists itself.
std::string sql_value_display(const SqlValue& value) {
    switch (value.kind()) {
        case SqlValue::Kind::String: return quoted(std::get<std::string>(value.storage));
        case SqlValue::Kind::Int:
        case SqlValue::Kind::Float: return number_text(value);
        case SqlValue::Kind::Bool: return std::get<bool>(value.storage) ? "true" : "false";
        case SqlValue::Kind::Null: return "NULL";
        case SqlValue::Kind::List: return "list";
    }
    return "";
}

// Builds the name recursively from child display names: Column price times Literal 2 gives "price
// * 2". CASE, subqueries, CURRENT_DATE and CURRENT_TIMESTAMP get fixed names whatever their
// content.
std::string Expr::display_name() const {
    return std::visit(
        Overloaded{
            [](const Literal& literal) { return sql_value_display(literal.value); },
            [](const Column& column) { return column.name; },
            [](const BinaryOp& binary) {
                return binary.left->display_name() + " " + arith_op_text(binary.op) + " " +
                       binary.right->display_name();
            },
            [](const UnaryMinus& minus) {
                std::string text = "-";
                return text += minus.operand->display_name();
            },
            [](const Case&) { return std::string("CASE"); },
            [](const DateAdd& add) { return call_text("DATE_ADD", *add.date, *add.days); },
            [](const DateDiff& diff) { return call_text("DATEDIFF", *diff.left, *diff.right); },
            [](const CurrentDate&) { return std::string("CURRENT_DATE"); },
            [](const CurrentTimestamp&) { return std::string("CURRENT_TIMESTAMP"); },
            [](const Aggregate& aggregate) {
                // arg is already text, so SUM over price reads SUM(price).
                return std::string(agg_func_name(aggregate.func)) + "(" + aggregate.arg + ")";
            },
            [](const Subquery&) { return std::string("(subquery)"); },
            [](const WindowFunction& window) {
                // Arguments are joined with ", ", so ROW_NUMBER with no arguments gives
                // ROW_NUMBER().
                std::string text = std::string(window_func_name(window.func)) + "(";
                for (std::size_t index = 0; index < window.args.size(); ++index) {
                    if (index > 0) {
                        text += ", ";
                    }
                    text += window.args[index].display_name();
                }
                return text + ")";
            },
        },
        node);
}

// Descends only through BinaryOp and UnaryMinus; every other node counts as holding no window
// function.
bool Expr::contains_window() const {
    if (std::holds_alternative<WindowFunction>(node)) {
        return true;
    }
    if (const auto* binary = std::get_if<BinaryOp>(&node)) {
        return binary->left->contains_window() || binary->right->contains_window();
    }
    if (const auto* minus = std::get_if<UnaryMinus>(&node)) {
        return minus->operand->contains_window();
    }
    return false;
}

// Descends through arithmetic, unary minus and CASE. In a CASE, only each when's result and the
// else branch are searched.
bool Expr::contains_aggregate() const {
    if (std::holds_alternative<Aggregate>(node)) {
        return true;
    }
    if (const auto* binary = std::get_if<BinaryOp>(&node)) {
        return binary->left->contains_aggregate() || binary->right->contains_aggregate();
    }
    if (const auto* minus = std::get_if<UnaryMinus>(&node)) {
        return minus->operand->contains_aggregate();
    }
    if (const auto* case_expr = std::get_if<Case>(&node)) {
        for (const CaseWhen& when : case_expr->whens) {
            if (when.result->contains_aggregate()) {
                return true;
            }
        }
        return case_expr->else_expr && (*case_expr->else_expr)->contains_aggregate();
    }
    return false;
}

// Aliases take precedence for aggregates and expressions. A bare column is named by its column
// name, and an unaliased aggregate gets the same text display_name gives, e.g. COUNT(id).
std::string SelectExpr::output_name() const {
    return std::visit(Overloaded{
                          [](const Column& column) { return column.name; },
                          [](const Aggregate& aggregate) {
                              if (aggregate.alias) {
                                  return *aggregate.alias;
                              }
                              return std::string(agg_func_name(aggregate.func)) + "(" + aggregate.arg + ")";
                          },
                          [](const Expression& expression) {
                              return expression.alias ? *expression.alias : expression.expr.display_name();
                          },
                      },
                      item);
}

namespace {

// An IN-list item: like a literal's display, except that only strings,
// numbers and booleans have a text of their own.
std::string list_item_sql(const SqlValue& item) {
    // Null and list items have no text of their own here and both print as NULL, so an IN list
    // never nests.
    switch (item.kind()) {
        case SqlValue::Kind::String:
        case SqlValue::Kind::Int:
        case SqlValue::Kind::Float:
        case SqlValue::Kind::Bool: return sql_value_display(item);
        case SqlValue::Kind::Null:
        case SqlValue::Kind::List: return "NULL";
    }
    return "NULL";
}

// Four shapes are tried in order: IS NULL or IS NOT NULL with no value, two expression sides, a
// column with no value printed as column and operator alone, and a column against a value.
std::string comparison_to_sql(const Comparison& comparison) {
    const std::string op = compare_op_text(comparison.op);
    if (comparison.op == CompareOp::IsNull || comparison.op == CompareOp::IsNotNull) {
        // The left expression, when present, takes priority over the column name.
        const std::string subject = comparison.left ? (*comparison.left)->display_name() : comparison.column;
        return subject + " " + op;
    }
    if (comparison.left && comparison.right) {
        return (*comparison.left)->display_name() + " " + op + " " + (*comparison.right)->display_name();
    }
    const std::string head = comparison.column + " " + op;
    if (!comparison.value) {
        return head;
    }
    const SqlValue& value = *comparison.value;
    // Column status with In and items 'a', 2 and null gives status IN ('a', 2, NULL).
    if (value.kind() == SqlValue::Kind::List) {
        std::string text = head + " (";
        const auto& items = std::get<std::vector<SqlValue>>(value.storage);
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (index > 0) {
                text += ", ";
            }
            text += list_item_sql(items[index]);
        }
        return text + ")";
    }
    // Scalar values print as literals do, e.g. status = 'done' or n >= 3.
    return head + " " + sql_value_display(value);
}

}  // namespace

namespace {

// Flattens only AND nodes; an OR node and everything under it stays a single part.
void append_conjuncts(const WhereClause& clause, std::vector<const WhereClause*>& parts) {
    const auto* logic = std::get_if<BoolOp>(&clause.node);
    if (logic != nullptr && logic->op == LogicOp::And) {
        append_conjuncts(*logic->left, parts);
        append_conjuncts(*logic->right, parts);
        return;
    }
    parts.push_back(&clause);
}

}  // namespace

// Left-to-right order is kept: (a AND b) AND (c OR d) gives a, b and c OR d. The pointers point
// into clause and stay valid only while it lives.
std::vector<const WhereClause*> split_conjuncts(const WhereClause& clause) {
    std::vector<const WhereClause*> parts;
    append_conjuncts(clause, parts);
    return parts;
}

// Recurses into both sides of each AND or OR and joins them with the operator's word.
std::string where_clause_to_sql(const WhereClause& clause) {
    if (const auto* boolean = std::get_if<BoolOp>(&clause.node)) {
        return where_clause_to_sql(*boolean->left) + " " + logic_op_text(boolean->op) + " " +
               where_clause_to_sql(*boolean->right);
    }
    // A node that is not a BoolOp must hold a Comparison; otherwise std::get throws
    // std::bad_variant_access.
    return comparison_to_sql(std::get<Comparison>(clause.node));
}

}  // namespace vorn
