// The query grammar below the Python surface: the shape of expression trees
// and the tree queries the engine uses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/model/value.hpp"
#include "vorn/query/parser.hpp"

namespace vorn {
namespace {

// std::get throws std::bad_variant_access when the text parses to a statement other than a SELECT,
// which fails the test rather than crashing it.
SelectQuery select(const std::string& text) { return std::get<SelectQuery>(parse_query(text)); }

// Needs the column list to be a vector of items and its first item a plain expression; at() throws
// on an empty list.
const Expr& first_expression(const SelectQuery& query) {
    const auto& items = std::get<std::vector<SelectExpr>>(query.columns);
    return std::get<SelectExpr::Expression>(items.at(0).item).expr;
}

// Fully parenthesised structure of an expression, to see its grouping.
std::string structure(const Expr& expr) {
    // Every binary operation gets its own brackets, so grouping shows directly: "a + b * c" gives
    // "(a + (b * c))".
    if (const auto* binary = std::get_if<Expr::BinaryOp>(&expr.node)) {
        return "(" + structure(*binary->left) + " " + arith_op_text(binary->op) + " " + structure(*binary->right) +
               ")";
    }
    if (const auto* minus = std::get_if<Expr::UnaryMinus>(&expr.node)) {
        return "neg(" + structure(*minus->operand) + ")";
    }
    // Adding an interval becomes a DateAdd of the date and a day count; subtracting one shows as
    // DateAdd with the count negated.
    if (const auto* add = std::get_if<Expr::DateAdd>(&expr.node)) {
        return "date_add(" + structure(*add->date) + ", " + structure(*add->days) + ")";
    }
    // Columns and literals fall back to display_name; a negative number literal such as -3
    // therefore shows as written, while a minus before a string stays a separate neg node.
    return expr.display_name();
}

struct ShapeCase {
    const char* item;
    const char* shape;
};

class ExpressionShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(ExpressionShape, Grouping) {
    // The item sits inside "SELECT ... AS x FROM t"; the alias plays no part in the structure.
    EXPECT_EQ(structure(first_expression(select(std::string("SELECT ") + GetParam().item + " AS x FROM t"))),
              GetParam().shape);
}

// Multiplicative operators share one level and group left; unary minus binds tighter than *; an
// INTERVAL amount takes a whole product (n * 2), a following - 1 applies to the DateAdd result,
// and a product on the left becomes the date itself; DAY and DAYS are both accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionShape,
    testing::Values(ShapeCase{"a + b * c", "(a + (b * c))"}, ShapeCase{"(a + b) * c", "((a + b) * c)"},
                    ShapeCase{"a - b - c", "((a - b) - c)"}, ShapeCase{"a / b % c * d", "(((a / b) % c) * d)"},
                    ShapeCase{"-a * b", "(neg(a) * b)"}, ShapeCase{"-(a + b)", "neg((a + b))"},
                    ShapeCase{"-3 - -2.5", "(-3 - -2.5)"}, ShapeCase{"-'x'", "neg('x')"},
                    ShapeCase{"d - INTERVAL 3 DAY", "date_add(d, neg(3))"},
                    ShapeCase{"d + INTERVAL n * 2 DAYS - 1", "(date_add(d, (n * 2)) - 1)"},
                    ShapeCase{"a * b + INTERVAL 1 DAY", "date_add((a * b), 1)"}));

// An aggregate keeps its argument's raw text in arg; SUM over a product also carries the parsed
// tree, COUNT(*) has arg "*", and MAX of a bare column has no tree; an alias given without AS is
// still picked up by output_name.
TEST(Tree, AggregateItemsKeepTheirExpression) {
    const SelectQuery query = select("SELECT SUM(a * b), COUNT(*), MAX(x) m FROM t");
    const auto& items = std::get<std::vector<SelectExpr>>(query.columns);
    const auto& sum = std::get<SelectExpr::Aggregate>(items[0].item);
    EXPECT_EQ(sum.func, AggFunc::Sum);
    EXPECT_EQ(sum.arg, "a * b");
    ASSERT_TRUE(sum.expr.has_value());
    EXPECT_EQ(structure(*sum.expr), "(a * b)");
    EXPECT_EQ(std::get<SelectExpr::Aggregate>(items[1].item).arg, "*");
    const auto& max = std::get<SelectExpr::Aggregate>(items[2].item);
    EXPECT_FALSE(max.expr.has_value());
    EXPECT_EQ(max.alias, "m");
    EXPECT_EQ(items[2].output_name(), "m");
}

// COUNT(*) in a window has no arguments; ORDER BY items default to ascending unless DESC is given;
// LAG keeps both its arguments; OVER () gives an empty window.
TEST(Tree, WindowCalls) {
    const SelectQuery query = select(
        "SELECT COUNT(*) OVER (PARTITION BY k), SUM(x) OVER (ORDER BY d DESC, e), LAG(p, 2) OVER () FROM t");
    const auto& items = std::get<std::vector<SelectExpr>>(query.columns);
    const auto& count = std::get<Expr::WindowFunction>(std::get<SelectExpr::Expression>(items[0].item).expr.node);
    EXPECT_EQ(count.func, WindowFunc::Count);
    EXPECT_TRUE(count.args.empty());
    EXPECT_EQ(count.window.partition_by, std::vector<std::string>{"k"});
    const auto& sum = std::get<Expr::WindowFunction>(std::get<SelectExpr::Expression>(items[1].item).expr.node);
    ASSERT_EQ(sum.args.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Expr::Column>(sum.args[0].node));
    ASSERT_EQ(sum.window.order_by.size(), 2u);
    EXPECT_EQ(sum.window.order_by[0].column, "d");
    EXPECT_TRUE(sum.window.order_by[0].descending);
    EXPECT_FALSE(sum.window.order_by[1].descending);
    const auto& lag = std::get<Expr::WindowFunction>(std::get<SelectExpr::Expression>(items[2].item).expr.node);
    EXPECT_EQ(lag.func, WindowFunc::Lag);
    EXPECT_EQ(lag.args.size(), 2u);
}

struct SearchCase {
    const char* item;
    bool window;
    bool aggregate;
};

class TreeSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(TreeSearch, WindowAndAggregate) {
    const SelectQuery query = select(std::string("SELECT a FROM t WHERE ") + GetParam().item + " = 1");
    // The item is the left side of "= 1"; left is an optional holding a pointer, hence the double
    // dereference.
    const Expr& expr = **std::get<Comparison>(query.where_clause->node).left;
    EXPECT_EQ(expr.contains_window(), GetParam().window);
    EXPECT_EQ(expr.contains_aggregate(), GetParam().aggregate);
}

// Both searches pass through unary minus, arithmetic and CASE branches, but never into a subquery
// or the arguments of DATEDIFF; a windowed SUM counts as a window and not an aggregate, and a
// window call inside a CASE branch is not found while an aggregate there is.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeSearch,
    testing::Values(SearchCase{"RANK() OVER ()", true, false}, SearchCase{"SUM(x) OVER ()", true, false},
                    SearchCase{"1 + -RANK() OVER ()", true, false}, SearchCase{"SUM(x)", false, true},
                    SearchCase{"-(SUM(x) * 2)", false, true},
                    SearchCase{"CASE WHEN a = 1 THEN 0 ELSE MAX(b) END", false, true},
                    SearchCase{"CASE WHEN a = 1 THEN COUNT(*) END", false, true},
                    SearchCase{"CASE WHEN (SELECT MAX(b) FROM u) = 1 THEN 0 END", false, false},
                    SearchCase{"CASE WHEN a = 1 THEN RANK() OVER () END", false, false},
                    SearchCase{"DATEDIFF(MAX(a), b)", false, false},
                    SearchCase{"(SELECT SUM(b) FROM u)", false, false}, SearchCase{"a + b", false, false}));

// A Comparison filled in by hand renders from its column, operator and value; with no value
// nothing follows the "=", an IN list shows NULL and lowercase booleans, and IS NOT NULL needs no
// value.
TEST(Tree, ComparisonsBuiltElsewhereRenderFromColumnAndValue) {
    Comparison comparison;
    comparison.column = "status";
    comparison.value = SqlValue("open");
    EXPECT_EQ(where_clause_to_sql(WhereClause{comparison}), "status = 'open'");
    comparison.value.reset();
    EXPECT_EQ(where_clause_to_sql(WhereClause{comparison}), "status =");
    comparison.op = CompareOp::In;
    comparison.value = SqlValue(std::vector<SqlValue>{SqlValue(1), SqlValue(SqlNull{}), SqlValue(0.5), SqlValue(true)});
    EXPECT_EQ(where_clause_to_sql(WhereClause{comparison}), "status IN (1, NULL, 0.5, true)");
    comparison.op = CompareOp::IsNotNull;
    EXPECT_EQ(where_clause_to_sql(WhereClause{comparison}), "status IS NOT NULL");
}

// Changing a subquery nested in a WHERE clause of the copy must make the copy unequal and leave
// the original's table as "v", so the copy shares no nodes with it.
TEST(Tree, CopiesAreDeepAndIndependent) {
    const Statement original = parse_query(
        "SELECT a FROM (SELECT b FROM u) s WHERE a IN (SELECT c FROM v WHERE c = CASE WHEN x = 1 THEN 2 END)");
    Statement copy = original;
    EXPECT_EQ(copy, original);
    auto& where = std::get<SelectQuery>(copy).where_clause;
    auto& comparison = std::get<Comparison>(where->node);
    auto& subquery = std::get<Expr::Subquery>((*comparison.right)->node);
    subquery.query->table = "changed";
    EXPECT_NE(copy, original);
    const auto& original_comparison = std::get<Comparison>(std::get<SelectQuery>(original).where_clause->node);
    EXPECT_EQ(std::get<Expr::Subquery>((*original_comparison.right)->node).query->table, "v");
}

struct FloatCase {
    double value;
    std::string text;
};

class FloatText : public testing::TestWithParam<FloatCase> {};

// 1.5e-7 is spelled "0.00000015", and the smallest subnormal again runs to 323 zeros after the
// point.
TEST_P(FloatText, ShortestPlainDigits) { EXPECT_EQ(format_float(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, FloatText,
                         testing::Values(FloatCase{1.0, "1"}, FloatCase{0.5, "0.5"}, FloatCase{-2.25, "-2.25"},
                                         FloatCase{1e21, "1000000000000000000000"},
                                         FloatCase{1.5e-7, "0.00000015"}, FloatCase{0.1 + 0.2, "0.30000000000000004"},
                                         FloatCase{123456.789, "123456.789"}, FloatCase{-0.0, "-0"},
                                         FloatCase{5e-324, std::string("0.").append(323, '0') + "5"}));

}  // namespace
}  // namespace vorn
