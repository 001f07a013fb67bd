// Row-level evaluation: column resolution, literal coercion, the two forms of
// a comparison, WHERE trees and expression values. Nothing here fails: a
// mismatch gives Null in an expression and false in a condition.

#include "vorn/engine/eval.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <type_traits>

#include "vorn/base/fast_paths.hpp"
#include "vorn/engine/values.hpp"

namespace vorn {

namespace {

const Value null_value;

// A signed 64-bit decimal: optional sign, then ASCII digits only.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    // std::from_chars takes a leading '-' but not '+', so a '+' is stripped here. A '-' right
    // after it is rejected, because from_chars would otherwise accept it: "+42" gives 42, while
    // "+-3" gives nothing.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Three cases give nothing. Trailing text fails the end check ("12ab"). Overflow fails with
    // result_out_of_range ("9223372036854775808"). A lone "+" is left empty after the strip.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

// A floating-point number: optional sign, decimal digits with an optional
// point and exponent, or inf, infinity and nan in any case. Out-of-range
// values round to infinity or zero.
std::optional<double> parse_float(std::string_view text) {
    std::string_view body = text;
    // The sign is parsed by hand and put back on the result at the end, since from_chars for
    // doubles rejects '+'. This rejects "", "+", "-" and doubled signs such as "--1" or "+-1".
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        body.remove_prefix(1);
    }
    if (body.empty() || body.front() == '+' || body.front() == '-') {
        return std::nullopt;
    }
    for (const char character : body) {
        // from_chars would also take "nan(...)"; hex needs a "0x" it never sees.
        if (character == '(' || character == ')') {
            return std::nullopt;
        }
    }
    double number = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), number);
    // Any trailing character rejects the whole text; a partial parse is never accepted.
    if (end != body.data() + body.size()) {
        return std::nullopt;
    }
    // On result_out_of_range the value from_chars leaves is not the rounded one. strtod re-reads
    // the same unsigned body to get it, e.g. "1e999" becomes infinity.
    if (error == std::errc::result_out_of_range) {
        number = std::strtod(std::string(body).c_str(), nullptr);
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    // The sign is applied last, so "-0" gives -0.0 and "-inf" gives negative infinity.
    return text.front() == '-' ? -number : number;
}

}  // namespace

// These six ops are decided by an ordering. Like, In, IsNull and the other ops are not, so they
// always take the column form.
bool is_relational(CompareOp op) {
    switch (op) {
        case CompareOp::Eq:
        case CompareOp::NotEq:
        case CompareOp::Lt:
        case CompareOp::Gt:
        case CompareOp::LtEq:
        case CompareOp::GtEq: return true;
        default: return false;
    }
}

// For an unordered result (such as a NaN operand), every case is false except NotEq. That is
// because unordered != 0 is true.
bool holds(CompareOp op, std::partial_ordering order) {
    switch (op) {
        case CompareOp::Eq: return order == 0;
        case CompareOp::NotEq: return order != 0;
        case CompareOp::Lt: return order < 0;
        case CompareOp::Gt: return order > 0;
        case CompareOp::LtEq: return order <= 0;
        case CompareOp::GtEq: return order >= 0;
        default: return false;
    }
}

// Lookup goes in this order: the columns_/cells_ pairs (first equal name wins), then the overlay,
// then base_. The overlay is probed only for names of the form "alias.rest", and with "rest"
// alone. For example, with alias "o" the name "o.id" probes the overlay for "id". The size check
// comes first so that column[alias_.size()] stays in range.
const Value* RowView::find(std::string_view column) const noexcept {
    if (columns_ != nullptr) {
        for (std::size_t index = 0; index < columns_->size(); ++index) {
            if ((*columns_)[index] == column) {
                return cells_[index];
            }
        }
    }
    if (overlay_ != nullptr && column.size() > alias_.size() && column[alias_.size()] == '.' &&
        column.starts_with(alias_)) {
        if (const Value* value = overlay_->find(column.substr(alias_.size() + 1))) {
            return value;
        }
    }
    return base_->find(column);
}

// An exact name wins. Otherwise the prefixes before each dot are tried, shortest first. The first
// prefix that resolves to a Dict answers, with the rest of the name as one key: for "meta.a.b", a
// Dict "meta" is asked for "a.b". A prefix that resolves to something other than a Dict does not
// stop the search.
const Value* resolve_column(const RowView& row, std::string_view name) noexcept {
    if (const Value* value = row.find(name)) {
        return value;
    }
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
        const Value* holder = row.find(name.substr(0, dot));
        if (holder != nullptr && holder->kind() == Value::Kind::Dict) {
            return holder->as_dict().find(name.substr(dot + 1));
        }
    }
    return nullptr;
}

// A text literal takes the cell's kind only when it parses as that kind; otherwise it stays text.
// Against an Int cell, '42' becomes Int 42, but '4.2' stays the text "4.2". An Int literal becomes
// a double against a Float cell.
Value coerce_sql_to_value(const SqlValue& literal, const Value& cell) {
    switch (literal.kind()) {
        case SqlValue::Kind::String: {
            const auto& text = std::get<std::string>(literal.storage);
            switch (cell.kind()) {
                case Value::Kind::Int:
                    if (const auto number = parse_integer(text)) {
                        return *number;
                    }
                    break;
                case Value::Kind::Float:
                    if (const auto number = parse_float(text)) {
                        return *number;
                    }
                    break;
                case Value::Kind::Date:
                    if (const auto date = parse_date(text)) {
                        return *date;
                    }
                    break;
                case Value::Kind::DateTime:
                    if (const auto moment = parse_datetime(text)) {
                        return *moment;
                    }
                    break;
                default: break;
            }
            return text;
        }
        case SqlValue::Kind::Int: {
            const auto number = std::get<std::int64_t>(literal.storage);
            if (cell.kind() == Value::Kind::Float) {
                return static_cast<double>(number);
            }
            return number;
        }
        case SqlValue::Kind::Float: return std::get<double>(literal.storage);
        case SqlValue::Kind::Bool: return std::get<bool>(literal.storage);
        case SqlValue::Kind::Null:
        case SqlValue::Kind::List: return Value();
    }
    return Value();
}

std::partial_ordering compare_values(const Value& cell, const SqlValue& literal) {
    // Text against text needs no coerced copy.
    if (cell.kind() == Value::Kind::String && literal.kind() == SqlValue::Kind::String) {
        // The byte-wise compare result is turned into an ordering by comparing it with 0.
        return cell.as_string().compare(std::get<std::string>(literal.storage)) <=> 0;
    }
    return partial_cmp(cell, coerce_sql_to_value(literal, cell));
}

// A List cell equals a text literal when any item equals it exactly. For example, a cell ['a','b']
// matches 'b'. Other literal kinds against a List go through coercion below.
bool eq_match(const Value& cell, const SqlValue& literal) {
    if (literal.kind() == SqlValue::Kind::String) {
        const auto& text = std::get<std::string>(literal.storage);
        if (cell.kind() == Value::Kind::List) {
            for (const std::string& item : cell.as_list()) {
                if (item == text) {
                    return true;
                }
            }
            return false;
        }
        if (cell.kind() == Value::Kind::String) {
            return cell.as_string() == text;
        }
    }
    // Coercion first aligns the literal with the cell. For example, Int literal 3 against a Float
    // cell becomes 3.0, so 3.0 equals 3.0.
    return cell == coerce_sql_to_value(literal, cell);
}

// With no cell to guide it, each kind is kept as written. A list keeps only its text items, so
// ('a', 1) becomes ['a'].
Value sql_value_to_value(const SqlValue& literal) {
    switch (literal.kind()) {
        case SqlValue::Kind::String: return std::get<std::string>(literal.storage);
        case SqlValue::Kind::Int: return std::get<std::int64_t>(literal.storage);
        case SqlValue::Kind::Float: return std::get<double>(literal.storage);
        case SqlValue::Kind::Bool: return std::get<bool>(literal.storage);
        case SqlValue::Kind::Null: return Value();
        case SqlValue::Kind::List: {
            List items;
            for (const SqlValue& item : std::get<std::vector<SqlValue>>(literal.storage)) {
                if (item.kind() == SqlValue::Kind::String) {
                    items.push_back(std::get<std::string>(item.storage));
                }
            }
            return items;
        }
    }
    return Value();
}

// Each distinct pattern text is compiled once for this Evaluator and found again by a linear
// search.
const LikePattern& Evaluator::compiled(const std::string& pattern) {
    for (const auto& [text, compiled_pattern] : patterns_) {
        if (text == pattern) {
            return compiled_pattern;
        }
    }
    patterns_.emplace_back(pattern, LikePattern(pattern));
    return patterns_.back().second;
}

// A non-text pattern matches nothing. A List cell matches if any item matches. Any other kind is
// matched against its display text, so Int 123 matches '12%'.
bool Evaluator::like_match(const Value& cell, const SqlValue& pattern) {
    if (pattern.kind() != SqlValue::Kind::String) {
        return false;
    }
    const LikePattern& matcher = compiled(std::get<std::string>(pattern.storage));
    switch (cell.kind()) {
        case Value::Kind::String: return matcher.matches(cell.as_string());
        case Value::Kind::List:
            for (const std::string& item : cell.as_list()) {
                if (matcher.matches(item)) {
                    return true;
                }
            }
            return false;
        default: return matcher.matches(to_display_string(cell));
    }
}

// Either side being Null makes every op false, NotEq included. The right side is not evaluated
// when the left is Null. The scratch values live in this frame, so the references stay valid until
// holds returns.
bool Evaluator::compare_expressions(const Comparison& comparison, const RowView& row) {
    Value left_scratch;
    Value right_scratch;
    const Value& left = evaluate_ref(**comparison.left, row, left_scratch);
    if (left.is_null()) {
        return false;
    }
    const Value& right = evaluate_ref(**comparison.right, row, right_scratch);
    if (right.is_null()) {
        return false;
    }
    return holds(comparison.op, partial_cmp(left, right));
}

bool Evaluator::compare_column(const Comparison& comparison, const RowView& row) {
    const Value* cell = resolve_column(row, comparison.column);
    // A missing column counts as Null for IS NULL, and is false for every other op, IS NOT NULL
    // included.
    if (cell == nullptr) {
        return comparison.op == CompareOp::IsNull;
    }
    if (comparison.op == CompareOp::IsNull) {
        return cell->is_null();
    }
    if (comparison.op == CompareOp::IsNotNull) {
        return !cell->is_null();
    }
    // This return comes before any negation below, so a Null cell or absent value fails NotEq and
    // NotLike too.
    if (cell->is_null() || !comparison.value) {
        return false;
    }
    const SqlValue& literal = *comparison.value;
    switch (comparison.op) {
        case CompareOp::Eq: return eq_match(*cell, literal);
        case CompareOp::NotEq: return !eq_match(*cell, literal);
        case CompareOp::Like: return like_match(*cell, literal);
        case CompareOp::NotLike: return !like_match(*cell, literal);
        case CompareOp::In:
            if (literal.kind() == SqlValue::Kind::List) {
                return in_list(comparison, *cell, std::get<std::vector<SqlValue>>(literal.storage));
            }
            // IN with a single value that is not a list acts as equality.
            return eq_match(*cell, literal);
        // Any op left over that holds does not cover gives false.
        default: return holds(comparison.op, compare_values(*cell, literal));
    }
}

bool Evaluator::in_list(const Comparison& comparison, const Value& cell, const std::vector<SqlValue>& items) {
    // A text cell equals a text item exactly, so a long list is looked up
    // by hash (the one place that chooses it); other cells, and the list's
    // items that are not texts, are judged one by one.
    constexpr std::size_t worth_hashing = 8;
    // Lists shorter than 8 items, cells that are not text, and a disabled fast-path switch all
    // take the plain scan at the end.
    if (cell.kind() == Value::Kind::String && items.size() >= worth_hashing && fast_paths_enabled()) {
        // The table is cached by the Comparison's address, so it is built on the first row and
        // reused by later rows for this Evaluator. The others entries point into `items`, which
        // must outlive that reuse.
        auto found = std::find_if(in_lists_.begin(), in_lists_.end(),
                                  [&](const InList& list) { return list.comparison == &comparison; });
        if (found == in_lists_.end()) {
            InList list{&comparison, {}, {}};
            for (const SqlValue& item : items) {
                if (item.kind() == SqlValue::Kind::String) {
                    list.texts.insert(std::get<std::string>(item.storage));
                } else {
                    list.others.push_back(&item);
                }
            }
            found = in_lists_.insert(in_lists_.end(), std::move(list));
        }
        // Exact byte equality here agrees with eq_match for a text cell against a text item.
        if (found->texts.count(cell.as_string()) != 0) {
            return true;
        }
        return std::any_of(found->others.begin(), found->others.end(),
                           [&](const SqlValue* item) { return eq_match(cell, *item); });
    }
    return std::any_of(items.begin(), items.end(), [&](const SqlValue& item) { return eq_match(cell, item); });
}

bool Evaluator::evaluate_comparison(const Comparison& comparison, const RowView& row) {
    // Only a relational op with both sides given takes the expression form. Everything else,
    // including a LIKE written with expressions, goes to the column form.
    if (comparison.left && comparison.right && is_relational(comparison.op)) {
        return compare_expressions(comparison, row);
    }
    return compare_column(comparison, row);
}

bool Evaluator::evaluate(const WhereClause& clause, const RowView& row) {
    if (const auto* comparison = std::get_if<Comparison>(&clause.node)) {
        return evaluate_comparison(*comparison, row);
    }
    const auto& logic = std::get<BoolOp>(clause.node);
    const bool left = evaluate(*logic.left, row);
    // Evaluation short-circuits. For And, a false left is returned at once; for any other op, a
    // true left is. So `false AND x` never evaluates x.
    if (logic.op == LogicOp::And ? !left : left) {
        return left;
    }
    return evaluate(*logic.right, row);
}

// The result refers to a row cell, null_value, the literal cache or `scratch`. The caller must
// keep the row and scratch alive while it is used.
const Value& Evaluator::evaluate_ref(const Expr& expr, const RowView& row, Value& scratch) {
    if (const auto* column = std::get_if<Expr::Column>(&expr.node)) {
        const Value* value = resolve_column(row, column->name);
        return value ? *value : null_value;
    }
    const auto* literal = std::get_if<Expr::Literal>(&expr.node);
    if (literal != nullptr && literal->value.kind() == SqlValue::Kind::String) {
        // A text literal is the same for every row: copied once per statement.
        const auto& text = std::get<std::string>(literal->value.storage);
        for (const auto& [known, value] : literals_) {
            if (known == text) {
                return value;
            }
        }
        // Literals are found by text with a linear search, so each distinct text literal is
        // converted once for this Evaluator.
        return literals_.emplace_back(text, Value(text)).second;
    }
    scratch = evaluate_expr(expr, row);
    return scratch;
}

Value Evaluator::evaluate_expr(const Expr& expr, const RowView& row) {
    struct Visitor {
        Evaluator& evaluator;
        const RowView& row;

        Value operator()(const Expr::Literal& literal) const {
            // A list literal has no value in an expression and gives Null.
            if (literal.value.kind() == SqlValue::Kind::List) {
                return Value();
            }
            return sql_value_to_value(literal.value);
        }
        Value operator()(const Expr::Column& column) const {
            const Value* value = resolve_column(row, column.name);
            // A missing column gives Null; a found cell is copied.
            return value ? *value : Value();
        }
        Value operator()(const Expr::BinaryOp& binary) const {
            Value left_scratch;
            Value right_scratch;
            const Value& left = evaluator.evaluate_ref(*binary.left, row, left_scratch);
            const Value& right = evaluator.evaluate_ref(*binary.right, row, right_scratch);
            return engine::arithmetic(left, binary.op, right);
        }
        Value operator()(const Expr::UnaryMinus& minus) const {
            Value scratch;
            return engine::negate(evaluator.evaluate_ref(*minus.operand, row, scratch));
        }
        Value operator()(const Expr::Case& case_expr) const {
            // The first WHEN whose condition holds decides. Only its result is evaluated, and with
            // no ELSE the value is Null.
            for (const CaseWhen& when : case_expr.whens) {
                if (evaluator.evaluate(*when.condition, row)) {
                    return evaluator.evaluate_expr(*when.result, row);
                }
            }
            return case_expr.else_expr ? evaluator.evaluate_expr(**case_expr.else_expr, row) : Value();
        }
        Value operator()(const Expr::DateAdd& date_add) const {
            Value date_scratch;
            Value days_scratch;
            const Value& date = evaluator.evaluate_ref(*date_add.date, row, date_scratch);
            const Value& days = evaluator.evaluate_ref(*date_add.days, row, days_scratch);
            return engine::add_days(date, days);
        }
        Value operator()(const Expr::DateDiff& date_diff) const {
            Value left_scratch;
            Value right_scratch;
            const Value& left = evaluator.evaluate_ref(*date_diff.left, row, left_scratch);
            const Value& right = evaluator.evaluate_ref(*date_diff.right, row, right_scratch);
            return engine::days_between(left, right);
        }
        // The clock is read on each call, so separate rows may see different values.
        Value operator()(const Expr::CurrentDate&) const { return engine::current_local_date(); }
        Value operator()(const Expr::CurrentTimestamp&) const { return engine::current_local_timestamp(); }
        // Aggregates and window calls are computed over many rows by the
        // pipeline, which stores them in the row under their names.
        Value operator()(const Expr::Aggregate& aggregate) const {
            // The pipeline's value is looked up under "<function name>(<arg>)". A row lacking that
            // key gives Null.
            const std::string name = std::string(agg_func_name(aggregate.func)) + "(" + aggregate.arg + ")";
            const Value* value = row.find(name);
            return value ? *value : Value();
        }
        // A subquery has no per-row value here and evaluates to Null.
        Value operator()(const Expr::Subquery&) const { return Value(); }
        Value operator()(const Expr::WindowFunction&) const { return Value(); }
    };
    // Window calls are answered from the row by display name before the visit, so the Visitor's
    // WindowFunction overload is not reached from this call.
    if (std::holds_alternative<Expr::WindowFunction>(expr.node)) {
        const Value* value = row.find(expr.display_name());
        return value ? *value : Value();
    }
    return std::visit(Visitor{*this, row}, expr.node);
}

bool evaluate(const WhereClause& clause, const Row& row) {
    // Each call builds a fresh Evaluator, so its pattern, literal and IN-list caches last only for
    // this one row.
    Evaluator evaluator;
    return evaluator.evaluate(clause, row);
}

Value evaluate_expr(const Expr& expr, const Row& row) {
    // As above, caching spans only this call. The Row is passed where a RowView is taken.
    Evaluator evaluator;
    return evaluator.evaluate_expr(expr, row);
}

}  // namespace vorn
