// Judging a WHERE clause on rows as they are read: comparisons of a column
// with a literal judged on the cell's text or number without building a
// value.

#include "vorn/engine/streaming/filter.hpp"

#include <type_traits>

namespace vorn {

// A LIKE pattern is built once here when its literal is a String; without it, judge leaves LIKE
// undecided.
DirectComparison::DirectComparison(std::string column, CompareOp op, SqlValue literal)
    : column_(std::move(column)), op_(op), literal_(std::move(literal)) {
    if ((op_ == CompareOp::Like || op_ == CompareOp::NotLike) && literal_.kind() == SqlValue::Kind::String) {
        like_.emplace(std::get<std::string>(literal_.storage));
    }
}

std::optional<DirectComparison> DirectComparison::of(const WhereClause& clause) {
    const auto* comparison = std::get_if<Comparison>(&clause.node);
    if (comparison == nullptr) {
        return std::nullopt;
    }
    // Only a column on the left and a literal on the right are taken: a literal compared with a
    // column gives nothing.
    if (comparison->left && comparison->right && is_relational(comparison->op)) {
        const auto* column = std::get_if<Expr::Column>(&(**comparison->left).node);
        const auto* literal = std::get_if<Expr::Literal>(&(**comparison->right).node);
        if (column == nullptr || literal == nullptr) {
            return std::nullopt;
        }
        return DirectComparison(column->name, comparison->op, literal->value);
    }
    const bool tests_null = comparison->op == CompareOp::IsNull || comparison->op == CompareOp::IsNotNull;
    // An empty column name, or a missing value for anything but a null test, gives nothing.
    if (comparison->column.empty() || (!comparison->value && !tests_null)) {
        return std::nullopt;
    }
    // IS NULL and IS NOT NULL have no literal.
    return comparison->value ? DirectComparison(comparison->column, comparison->op, *comparison->value)
                             : DirectComparison(comparison->column, comparison->op, SqlValue(SqlNull{}));
}

namespace {

// A literal of the kind a cell of type `Cell` compares with directly.
template <typename Cell>
std::optional<Cell> direct_literal(const SqlValue& literal) {
    // Text cells compare only with String literals and integer cells only with Int literals; a
    // Float literal against an integer cell gives nothing.
    if constexpr (std::is_same_v<Cell, std::string_view>) {
        if (literal.kind() == SqlValue::Kind::String) {
            return std::string_view(std::get<std::string>(literal.storage));
        }
    } else {
        if (literal.kind() == SqlValue::Kind::Int) {
            return std::get<std::int64_t>(literal.storage);
        }
    }
    return std::nullopt;
}

}  // namespace

// Nothing means the comparison cannot be decided on the raw cell. A cell given here holds a text
// or a number, so IS NULL is false and IS NOT NULL is true.
template <typename Cell>
std::optional<bool> DirectComparison::judge(Cell cell) const {
    switch (op_) {
        case CompareOp::IsNull: return false;
        case CompareOp::IsNotNull: return true;
        case CompareOp::Like:
        case CompareOp::NotLike:
            if constexpr (std::is_same_v<Cell, std::string_view>) {
                if (like_) {
                    // Comparing the match with the op turns a match into false for NOT LIKE.
                    return like_->matches(cell) == (op_ == CompareOp::Like);
                }
            }
            return std::nullopt;
        case CompareOp::In: {
            if (literal_.kind() != SqlValue::Kind::List) {
                break;  // IN of one literal is its equality
            }
            bool found = false;
            for (const SqlValue& item : std::get<std::vector<SqlValue>>(literal_.storage)) {
                const std::optional<Cell> wanted = direct_literal<Cell>(item);
                // One item of another kind leaves the whole IN undecided, even after a match: cell
                // 5 with IN (5, 'a') gives nothing.
                if (!wanted) {
                    return std::nullopt;
                }
                found = found || *wanted == cell;
            }
            return found;
        }
        default: break;
    }
    const std::optional<Cell> literal = direct_literal<Cell>(literal_);
    if (!literal) {
        return std::nullopt;
    }
    // An IN reaching here has one literal and is judged as =; texts order by their characters and
    // integers numerically.
    return holds(op_ == CompareOp::In ? CompareOp::Eq : op_, cell <=> *literal);
}

// on_text and on_int instantiate judge for the two cell kinds, so LIKE is decided only on text.
std::optional<bool> DirectComparison::on_text(std::string_view text) const { return judge(text); }

std::optional<bool> DirectComparison::on_int(std::int64_t number) const { return judge(number); }

}  // namespace vorn
