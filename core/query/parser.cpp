// The query grammar: a recursive-descent parser over the tokenizer's tokens,
// with one token of look-ahead and a single backtracking point.

#include "vorn/query/parser.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "vorn/base/errors.hpp"
#include "vorn/base/text.hpp"
#include "vorn/query/literals.hpp"
#include "vorn/query/tokenizer.hpp"
#include "vorn/query/tree_height.hpp"

namespace vorn {

namespace {

// Throws a QueryParse VornError and never returns, which lets value-returning methods such as
// parse_statement and parse_value end with a call to it instead of a return.
[[noreturn]] void fail(std::string message) { throw VornError(VornError::Kind::QueryParse, std::move(message)); }

Expr make_expr(Expr::Node node) { return Expr{std::move(node)}; }

WhereClause make_where(Comparison comparison) { return WhereClause{std::move(comparison)}; }

// Reads one statement from a fixed token vector with a single cursor, pos_. Each parse_* method
// starts at pos_, consumes what it recognises and leaves pos_ just past it, or throws through
// fail. depth_, too_deep_ and paren_attempts_ are shared by every method and by the Nesting and
// ChainHeight helpers.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // Dispatches on the first token, which must be a keyword. The SELECT and WITH branches call
    // expect_end here; the other statement parsers check for trailing tokens themselves. For "WITH
    // a AS (SELECT ...) SELECT * FROM a", the CTE list is read first and then attached to the main
    // query.
    Statement parse_statement() {
        if (tokens_.empty()) {
            fail("Empty query");
        }
        const Token& first = tokens_.front();
        if (first.kind == TokenKind::Keyword) {
            const std::string& word = first.value;
            if (word == "SELECT") {
                SelectQuery query = parse_select();
                expect_end();
                return query;
            }
            if (word == "WITH") {
                std::vector<CteClause> ctes = parse_ctes();
                SelectQuery query = parse_select();
                query.ctes = std::move(ctes);
                expect_end();
                return query;
            }
            if (word == "INSERT") {
                return parse_insert();
            }
            if (word == "UPDATE") {
                return parse_update();
            }
            if (word == "DELETE") {
                return parse_delete();
            }
            if (word == "ALTER") {
                return parse_alter();
            }
            if (word == "CREATE") {
                return parse_create_view();
            }
            if (word == "DROP") {
                return parse_drop_view();
            }
        }
        // Reached when the first token is not a keyword or is a keyword that starts no statement;
        // tokens_ is known to be non-empty here.
        fail("Expected SELECT, INSERT, UPDATE, DELETE, ALTER, CREATE, or DROP, got '" + first.raw + "'");
    }

private:
    // ---- Primitives ----------------------------------------------------------

    bool at_end() const noexcept { return pos_ >= tokens_.size(); }
    // Returns nullptr past the end so that is_keyword_token and is_op_token can be given it
    // directly, without a separate at_end check.
    const Token* current() const noexcept { return at_end() ? nullptr : &tokens_[pos_]; }
    // The parser's single token of look-ahead, used to tell calls and "( SELECT" subqueries apart
    // from other atoms.
    const Token* peek_next() const noexcept { return pos_ + 1 < tokens_.size() ? &tokens_[pos_ + 1] : nullptr; }

    static bool is_keyword_token(const Token* token, std::string_view keyword) noexcept {
        return token != nullptr && token->kind == TokenKind::Keyword && token->value == keyword;
    }
    static bool is_op_token(const Token* token, std::string_view op) noexcept {
        return token != nullptr && token->kind == TokenKind::Op && token->value == op;
    }
    bool at_keyword(std::string_view keyword) const noexcept { return is_keyword_token(current(), keyword); }
    bool at_op(std::string_view op) const noexcept { return is_op_token(current(), op); }
    bool at_kind(TokenKind kind) const noexcept { return !at_end() && tokens_[pos_].kind == kind; }

    // Does no bounds check, so callers must already know a token is there. The returned reference
    // stays valid because tokens_ is never resized after construction.
    const Token& advance() { return tokens_[pos_++]; }

    // An empty value accepts any token of the given kind, and the message then names the kind
    // through token_kind_name, as LIMIT does with Number. The reported position is a token index,
    // not a character offset.
    const Token& expect(TokenKind kind, std::string_view value) {
        const std::string_view expected = value.empty() ? std::string_view(token_kind_name(kind)) : value;
        if (at_end()) {
            fail("Unexpected end of query, expected " + std::string(expected));
        }
        const Token& token = tokens_[pos_];
        if (token.kind != kind || (!value.empty() && token.value != value)) {
            fail("Expected " + std::string(expected) + ", got '" + token.raw + "' at position " +
                 std::to_string(pos_));
        }
        return advance();
    }
    const Token& expect_keyword(std::string_view keyword) { return expect(TokenKind::Keyword, keyword); }
    const Token& expect_op(std::string_view op) { return expect(TokenKind::Op, op); }

    void expect_end() const {
        if (!at_end()) {
            fail("Unexpected token '" + tokens_[pos_].raw + "' at position " + std::to_string(pos_));
        }
    }

    // Consumes only the WHERE keyword and reports whether it was there.
    bool match_keyword() {
        if (at_keyword("WHERE")) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Keyword tokens are accepted as names as well, so a table or column may be spelled with a
    // keyword. The token's value is returned, not its raw text.
    std::string parse_ident() {
        if (at_end()) {
            fail("Expected identifier, got end of query");
        }
        const Token& token = tokens_[pos_];
        if (token.kind != TokenKind::Ident && token.kind != TokenKind::Keyword) {
            fail("Expected identifier, got '" + token.raw + "'");
        }
        return advance().value;
    }

    std::vector<std::string> parse_ident_list() {
        std::vector<std::string> names{parse_ident()};
        while (at_op(",")) {
            ++pos_;
            names.push_back(parse_ident());
        }
        return names;
    }

    // Like parse_ident, but it also takes String tokens, so the ALTER TABLE forms accept quoted
    // field names.
    std::string parse_string_or_ident() {
        if (at_end()) {
            fail("Expected field name, got end of query");
        }
        const Token& token = tokens_[pos_];
        if (token.kind != TokenKind::Ident && token.kind != TokenKind::String && token.kind != TokenKind::Keyword) {
            fail("Expected field name, got '" + token.raw + "'");
        }
        return advance().value;
    }

    // Accepts a plain literal only, never an expression. Strings, numbers, dates, TRUE/FALSE
    // (which arrive as identifiers) and the NULL keyword are taken, and any Op token, including
    // '-', ends in the error below.
    SqlValue parse_value() {
        if (at_end()) {
            fail("Expected value, got end of query");
        }
        const Token& token = tokens_[pos_];
        switch (token.kind) {
            case TokenKind::String:
                return SqlValue(advance().value);
            case TokenKind::Number:
                return number_literal(advance().value);
            case TokenKind::Date:
                return date_literal(advance().value);
            case TokenKind::Ident:
                // bool_literal gives a value only for the words TRUE and FALSE; any other
                // identifier falls through to the error.
                if (const std::optional<bool> flag = bool_literal(token)) {
                    ++pos_;
                    return SqlValue(*flag);
                }
                break;
            case TokenKind::Keyword:
                if (token.value == "NULL") {
                    ++pos_;
                    return SqlValue(SqlNull{});
                }
                break;
            case TokenKind::Op:
                break;
        }
        fail("Expected value, got '" + token.raw + "'");
    }

    // Needs at least one value, with values separated by commas; it is used by INSERT and by IN
    // lists.
    std::vector<SqlValue> parse_value_list() {
        std::vector<SqlValue> values{parse_value()};
        while (at_op(",")) {
            ++pos_;
            values.push_back(parse_value());
        }
        return values;
    }

    // ---- Nesting -------------------------------------------------------------

    // Held while reading a construct that can contain itself (parentheses,
    // CASE, calls, subqueries); bounds the recursion, and with it the stack.
    class Nesting {
    public:
        // The check comes before the increment, so with max_query_nesting at N the (N+1)-th open
        // construct fails. A constructor that throws runs no destructor, and since depth_ has not
        // been raised yet, it stays balanced.
        explicit Nesting(Parser& parser) : parser_(parser) {
            if (parser_.depth_ >= max_query_nesting) {
                // Too deep is final: the backtracking point must not retry
                // another reading at the same depth.
                parser_.too_deep_ = true;
                // too_deep_ has already been set, so the catch in try_parenthesised_condition
                // rethrows this error instead of retrying.
                fail("Query is nested too deeply: more than " + std::to_string(max_query_nesting) +
                     " levels of parentheses, CASE, function calls or subqueries");
            }
            ++parser_.depth_;
        }
        // Also runs during unwinding, so depth_ is restored when try_parenthesised_condition
        // swallows a failed attempt and the parse goes on.
        ~Nesting() { --parser_.depth_; }
        // Copying is deleted so that each increment is matched by exactly one decrement.
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };

    // Height of a left-deep chain (a OR b OR ..., a + b - ...) as it grows.
    // Measured only once an operator appears, so a lone operand costs nothing.
    class ChainHeight {
    public:
        explicit ChainHeight(Parser& parser) : parser_(parser) {}

        // The accumulated left side is measured only on the first operator; after that, only each
        // new right operand is measured. If every operand measures h, then "a + b + c" gives h+1
        // after the first '+' and max(h+1, h)+1 = h+2 after the second. Each further operator adds
        // one, because the chain is left-deep.
        template <typename Node>
        void add_operator(const Node& left, const Node& right) {
            if (height_ == 0) {
                height_ = height(left, max_query_tree_height);
            }
            height_ = std::max(height_, height(right, max_query_tree_height)) + 1;
            // Setting too_deep_ makes the limit final even inside a parenthesised-condition
            // attempt.
            if (height_ > max_query_tree_height) {
                parser_.too_deep_ = true;
                fail("Query expression is too deep: more than " + std::to_string(max_query_tree_height) +
                     " levels of chained operators");
            }
        }

    private:
        Parser& parser_;
        std::size_t height_ = 0;
    };

    // ---- Conditions ----------------------------------------------------------

    WhereClause parse_or_expr() {
        // OR has the lowest precedence and groups to the left, so "a OR b OR c" becomes Or(Or(a,
        // b), c). Each call gets its own ChainHeight, and the height of nested chains reaches it
        // only through the measured operands.
        WhereClause left = parse_and_expr();
        ChainHeight chain(*this);
        while (at_keyword("OR")) {
            ++pos_;
            WhereClause right = parse_and_expr();
            chain.add_operator(left, right);
            left = WhereClause{BoolOp{std::move(left), std::move(right), LogicOp::Or}};
        }
        return left;
    }

    // Each OR operand is an AND chain, so AND binds tighter: "a OR b AND c" becomes Or(a, And(b,
    // c)).
    WhereClause parse_and_expr() {
        WhereClause left = parse_comparison();
        ChainHeight chain(*this);
        while (at_keyword("AND")) {
            ++pos_;
            WhereClause right = parse_comparison();
            chain.add_operator(left, right);
            left = WhereClause{BoolOp{std::move(left), std::move(right), LogicOp::And}};
        }
        return left;
    }

    // The attempt to read "( condition )" at the current '('. Its outcome
    // depends only on the position, so it is remembered: without that, nested
    // attempts inside CASE or subqueries would be retried exponentially often.
    std::optional<WhereClause> try_parenthesised_condition() {
        // The memo key is the token index of the '(', which stays meaningful because tokens_ does
        // not change during one parse.
        const std::size_t start = pos_;
        // A remembered failure returns nothing and leaves pos_ alone; a remembered success jumps
        // pos_ to just past the recorded ')'.
        if (const auto known = paren_attempts_.find(start); known != paren_attempts_.end()) {
            if (!known->second.clause) {
                return std::nullopt;
            }
            pos_ = known->second.end;
            return known->second.clause;
        }
        // Depth is counted even for attempts that will fail, and a too-deep failure throws before
        // any memo entry is written.
        Nesting nesting(*this);
        ++pos_;
        std::optional<WhereClause> clause;
        // A '(' may open arithmetic instead of a condition. For "(a + b) > 3", parse_or_expr reads
        // "a + b", meets ')' where it wants an operator and throws. The catch then resets the
        // attempt, and parse_comparison rereads "(a + b)" as a grouped expression.
        try {
            clause = parse_or_expr();
            expect_op(")");
        } catch (const VornError&) {
            // Only a depth error escapes here. Any other VornError just marks this reading as
            // impossible, while exceptions of other types are not caught at all.
            if (too_deep_) {
                throw;
            }
            clause.reset();
        }
        // Both outcomes are stored. For a success, pos_ is the position just past ')'; for a
        // failure, the stored end is never read.
        paren_attempts_.emplace(start, ParenAttempt{clause, pos_});
        // Rewinds to the '(' so the caller can read it again as the start of an arithmetic
        // expression.
        if (!clause) {
            pos_ = start;
        }
        return clause;
    }

    // The left side is a full arithmetic expression. comparison.column is filled only when that
    // side is a bare column, and comparison.value only when a relational right side is a literal.
    // LIKE and NOT LIKE take a plain literal, IN takes a value list or a subquery, and IS [NOT]
    // NULL takes no operand.
    WhereClause parse_comparison() {
        if (at_op("(")) {
            if (std::optional<WhereClause> inner = try_parenthesised_condition()) {
                return std::move(*inner);
            }
        }
        Comparison comparison;
        Expr left = parse_additive();
        if (const auto* column = std::get_if<Expr::Column>(&left.node)) {
            comparison.column = column->name;
        }
        const Token* token = current();
        if (token == nullptr) {
            // A missing operator at the end of the input is reported as 'end', naming the left
            // expression.
            fail("Expected operator after '" + left.display_name() + "', got 'end'");
        }
        comparison.left = std::move(left);
        if (token->kind == TokenKind::Op && relational_op(token->value)) {
            comparison.op = *relational_op(token->value);
            ++pos_;
            Expr right = parse_additive();
            if (const auto* literal = std::get_if<Expr::Literal>(&right.node)) {
                comparison.value = literal->value;
            }
            comparison.right = std::move(right);
        } else if (is_keyword_token(token, "LIKE")) {
            ++pos_;
            comparison.op = CompareOp::Like;
            comparison.value = parse_value();
        } else if (is_keyword_token(token, "NOT")) {
            ++pos_;
            if (!at_keyword("LIKE")) {
                fail("Expected LIKE after NOT");
            }
            ++pos_;
            comparison.op = CompareOp::NotLike;
            comparison.value = parse_value();
        } else if (is_keyword_token(token, "IS")) {
            ++pos_;
            if (at_keyword("NOT")) {
                ++pos_;
                expect_keyword("NULL");
                comparison.op = CompareOp::IsNotNull;
            } else {
                expect_keyword("NULL");
                comparison.op = CompareOp::IsNull;
            }
        } else if (is_keyword_token(token, "IN")) {
            ++pos_;
            comparison.op = CompareOp::In;
            // The parenthesised IN list or subquery counts as one nesting level.
            Nesting nesting(*this);
            expect_op("(");
            if (at_keyword("SELECT")) {
                SelectQuery subquery = parse_select();
                expect_op(")");
                // A subquery result goes in right and leaves value unset, while a literal list
                // goes in value as a single list SqlValue.
                comparison.right = make_expr(Expr::Subquery{std::move(subquery)});
            } else {
                std::vector<SqlValue> values = parse_value_list();
                expect_op(")");
                comparison.value = SqlValue(std::move(values));
            }
        } else {
            fail("Expected operator after '" + (*comparison.left)->display_name() + "', got '" + token->raw + "'");
        }
        return make_where(std::move(comparison));
    }

    // Only these six spellings are relational operators. Any other Op token gives nullopt, and
    // parse_comparison then reports the missing-operator error.
    static std::optional<CompareOp> relational_op(std::string_view op) noexcept {
        if (op == "=") return CompareOp::Eq;
        if (op == "!=") return CompareOp::NotEq;
        if (op == "<") return CompareOp::Lt;
        if (op == ">") return CompareOp::Gt;
        if (op == "<=") return CompareOp::LtEq;
        if (op == ">=") return CompareOp::GtEq;
        return std::nullopt;
    }

    // ---- Values --------------------------------------------------------------

    Expr parse_additive() {
        // '+' and '-' group to the left over multiplicative terms. When INTERVAL follows the sign,
        // a DateAdd node is built instead: "d - INTERVAL 3 DAY" becomes DateAdd(d, UnaryMinus(3)),
        // because negation of the day count is wrapped here rather than folded.
        Expr left = parse_multiplicative();
        ChainHeight chain(*this);
        while (at_op("+") || at_op("-")) {
            // The sign is captured before further tokens are consumed, since later reads move pos_
            // on.
            const bool subtract = advance().value == "-";
            if (at_keyword("INTERVAL")) {
                ++pos_;
                Expr days = parse_multiplicative();
                chain.add_operator(left, days);
                // The day count must be followed by DAY or DAYS; no other unit is accepted.
                if (!at_keyword("DAY") && !at_keyword("DAYS")) {
                    fail("Expected DAY after INTERVAL value");
                }
                ++pos_;
                if (subtract) {
                    days = make_expr(Expr::UnaryMinus{std::move(days)});
                }
                left = make_expr(Expr::DateAdd{std::move(left), std::move(days)});
            } else {
                Expr right = parse_multiplicative();
                chain.add_operator(left, right);
                left = make_expr(Expr::BinaryOp{std::move(left), subtract ? ArithOp::Sub : ArithOp::Add,
                                                std::move(right)});
            }
        }
        return left;
    }

    // '*', '/' and '%' bind tighter than '+' and '-', so "a + b * c" becomes Add(a, Mul(b, c)).
    // The operator text is a reference into tokens_, which stays valid.
    Expr parse_multiplicative() {
        Expr left = parse_unary();
        ChainHeight chain(*this);
        while (at_op("*") || at_op("/") || at_op("%")) {
            const std::string& op = advance().value;
            const ArithOp arith = op == "*" ? ArithOp::Mul : op == "/" ? ArithOp::Div : ArithOp::Mod;
            Expr right = parse_unary();
            chain.add_operator(left, right);
            left = make_expr(Expr::BinaryOp{std::move(left), arith, std::move(right)});
        }
        return left;
    }

    // Takes at most one leading minus, and its operand is an atom. So "-a * b" becomes
    // Mul(UnaryMinus(a), b), and a second '-' reaches parse_atom as an Op token and is rejected.
    Expr parse_unary() {
        if (!at_op("-")) {
            return parse_atom();
        }
        ++pos_;
        Expr operand = parse_atom();
        // A minus before an integer or floating literal is folded into the literal itself, so "-5"
        // becomes the literal -5 rather than a UnaryMinus node.
        if (auto* literal = std::get_if<Expr::Literal>(&operand.node)) {
            if (auto* integer = std::get_if<std::int64_t>(&literal->value.storage)) {
                *integer = -*integer;
                return operand;
            }
            if (auto* number = std::get_if<double>(&literal->value.storage)) {
                *number = -*number;
                return operand;
            }
        }
        return make_expr(Expr::UnaryMinus{std::move(operand)});
    }

    // Compared against the upper-cased name, so "rank(" and "RANK(" are both matched; parse_atom
    // consults it only when '(' follows.
    static std::optional<WindowFunc> ranking_function(std::string_view upper) noexcept {
        if (upper == "LAG") return WindowFunc::Lag;
        if (upper == "RANK") return WindowFunc::Rank;
        if (upper == "LEAD") return WindowFunc::Lead;
        if (upper == "ROW_NUMBER") return WindowFunc::RowNumber;
        if (upper == "DENSE_RANK") return WindowFunc::DenseRank;
        return std::nullopt;
    }

    // The same case-insensitive lookup, for aggregate calls.
    static std::optional<AggFunc> aggregate_function(std::string_view upper) noexcept {
        if (upper == "COUNT") return AggFunc::Count;
        if (upper == "SUM") return AggFunc::Sum;
        if (upper == "AVG") return AggFunc::Avg;
        if (upper == "MIN") return AggFunc::Min;
        if (upper == "MAX") return AggFunc::Max;
        return std::nullopt;
    }

    Expr parse_atom() {
        if (at_end()) {
            fail("Expected expression, got end of query");
        }
        const Token& token = tokens_[pos_];
        // A name followed by '(' is a call, whatever kind of token spells it.
        if (is_op_token(peek_next(), "(")) {
            const std::string upper = text::to_upper(token.value);
            if (const std::optional<WindowFunc> func = ranking_function(upper)) {
                return parse_ranking_call(*func);
            }
            if (const std::optional<AggFunc> func = aggregate_function(upper)) {
                return parse_aggregate_call(*func);
            }
        }
        // "( SELECT" is a scalar subquery. Any other '(' here groups arithmetic, not a condition;
        // conditions in parentheses are handled by try_parenthesised_condition.
        if (token.kind == TokenKind::Op && token.value == "(") {
            Nesting nesting(*this);
            if (is_keyword_token(peek_next(), "SELECT")) {
                ++pos_;
                SelectQuery subquery = parse_select();
                expect_op(")");
                return make_expr(Expr::Subquery{std::move(subquery)});
            }
            ++pos_;
            Expr inner = parse_additive();
            expect_op(")");
            return inner;
        }
        switch (token.kind) {
            case TokenKind::Date:
                return make_expr(Expr::Literal{date_literal(advance().value)});
            case TokenKind::Ident:
                // TRUE and FALSE are tokenized as identifiers, so they are checked for before an
                // identifier is taken as a column.
                if (const std::optional<bool> flag = bool_literal(token)) {
                    ++pos_;
                    return make_expr(Expr::Literal{SqlValue(*flag)});
                }
                return make_expr(Expr::Column{advance().value});
            case TokenKind::Number:
                return make_expr(Expr::Literal{number_literal(advance().value)});
            case TokenKind::String:
                return make_expr(Expr::Literal{SqlValue(advance().value)});
            case TokenKind::Keyword:
                return parse_keyword_atom(token);
            case TokenKind::Op:
                break;
        }
        fail("Expected expression, got '" + token.raw + "'");
    }

    // Handles NULL, CASE, DATEDIFF(a, b), CURRENT_DATE and CURRENT_TIMESTAMP. Any other keyword
    // that is_reserved_keyword does not claim is read as a column name. CASE is not consumed here,
    // because parse_case_expr expects it itself.
    Expr parse_keyword_atom(const Token& token) {
        const std::string& word = token.value;
        if (word == "NULL") {
            ++pos_;
            return make_expr(Expr::Literal{SqlValue(SqlNull{})});
        }
        if (word == "CASE") {
            return parse_case_expr();
        }
        if (word == "DATEDIFF") {
            Nesting nesting(*this);
            ++pos_;
            expect_op("(");
            Expr left = parse_additive();
            expect_op(",");
            Expr right = parse_additive();
            expect_op(")");
            return make_expr(Expr::DateDiff{std::move(left), std::move(right)});
        }
        if (word == "CURRENT_DATE") {
            ++pos_;
            return make_expr(Expr::CurrentDate{});
        }
        if (word == "CURRENT_TIMESTAMP") {
            ++pos_;
            return make_expr(Expr::CurrentTimestamp{});
        }
        if (!is_reserved_keyword(word)) {
            return make_expr(Expr::Column{advance().value});
        }
        fail("Expected expression, got '" + token.raw + "'");
    }

    // Skips the function name and then reads zero or more arguments, so "ROW_NUMBER()" is valid.
    // An OVER window is required.
    Expr parse_ranking_call(WindowFunc func) {
        Nesting nesting(*this);
        ++pos_;
        expect_op("(");
        std::vector<Expr> args;
        if (!at_op(")")) {
            args.push_back(parse_additive());
            while (at_op(",")) {
                ++pos_;
                args.push_back(parse_additive());
            }
        }
        expect_op(")");
        expect_keyword("OVER");
        WindowSpec window = parse_window_spec();
        return make_expr(Expr::WindowFunction{func, std::move(args), std::move(window)});
    }

    // arg holds a text form of the argument: "*" for COUNT(*), the name for a bare column, or the
    // display name for any other expression, which is then kept whole. With OVER, the same
    // argument becomes the window function's single argument, or no argument for "*".
    Expr parse_aggregate_call(AggFunc func) {
        Nesting nesting(*this);
        ++pos_;
        expect_op("(");
        std::string arg;
        std::optional<Box<Expr>> kept;
        if (at_op("*")) {
            ++pos_;
            arg = "*";
        } else {
            Expr argument = parse_additive();
            if (auto* column = std::get_if<Expr::Column>(&argument.node)) {
                arg = column->name;
            } else {
                // The display name is taken before the expression is moved into kept; the other
                // way round would read a moved-from value.
                arg = argument.display_name();
                kept = std::move(argument);
            }
        }
        expect_op(")");
        if (!at_keyword("OVER")) {
            return make_expr(Expr::Aggregate{func, std::move(arg), std::move(kept)});
        }
        ++pos_;
        WindowSpec window = parse_window_spec();
        std::vector<Expr> args;
        if (kept) {
            args.push_back(std::move(**kept));
        } else if (arg != "*") {
            args.push_back(make_expr(Expr::Column{std::move(arg)}));
        }
        // window_func_of converts the aggregate kind into its window-function counterpart.
        return make_expr(Expr::WindowFunction{window_func_of(func), std::move(args), std::move(window)});
    }

    // Only the searched form is read: each WHEN takes a full condition and each THEN an arithmetic
    // result. At least one WHEN is needed, ELSE is optional and END is required.
    Expr parse_case_expr() {
        Nesting nesting(*this);
        expect_keyword("CASE");
        std::vector<CaseWhen> whens;
        while (at_keyword("WHEN")) {
            ++pos_;
            WhereClause condition = parse_or_expr();
            expect_keyword("THEN");
            Expr result = parse_additive();
            whens.push_back(CaseWhen{std::move(condition), std::move(result)});
        }
        if (whens.empty()) {
            fail("CASE requires at least one WHEN clause");
        }
        std::optional<Box<Expr>> else_expr;
        if (at_keyword("ELSE")) {
            ++pos_;
            else_expr = parse_additive();
        }
        expect_keyword("END");
        return make_expr(Expr::Case{std::move(whens), std::move(else_expr)});
    }

    // PARTITION BY takes plain names, and ORDER BY takes full sort keys. Both are optional, so
    // "OVER ()" is accepted.
    WindowSpec parse_window_spec() {
        WindowSpec window;
        expect_op("(");
        if (at_keyword("PARTITION")) {
            ++pos_;
            expect_keyword("BY");
            window.partition_by = parse_ident_list();
        }
        if (at_keyword("ORDER")) {
            ++pos_;
            expect_keyword("BY");
            window.order_by = parse_order_by();
        }
        expect_op(")");
        return window;
    }

    // Reads one or more comma-separated sort keys.
    std::vector<OrderSpec> parse_order_by() {
        std::vector<OrderSpec> order_keys{parse_order_spec()};
        while (at_op(",")) {
            ++pos_;
            order_keys.push_back(parse_order_spec());
        }
        return order_keys;
    }

    // Ascending is the default, and an explicit ASC is simply consumed. order_key.column is set
    // only when the key is a bare column.
    OrderSpec parse_order_spec() {
        OrderSpec order_key;
        Expr key = parse_additive();
        if (const auto* column = std::get_if<Expr::Column>(&key.node)) {
            order_key.column = column->name;
        }
        order_key.expr = std::move(key);
        if (at_keyword("DESC")) {
            ++pos_;
            order_key.descending = true;
        } else if (at_keyword("ASC")) {
            ++pos_;
        }
        return order_key;
    }

    // ---- SELECT --------------------------------------------------------------

    SelectExpr parse_select_expr() {
        // An alias is taken after AS, or when a bare identifier directly follows; a keyword after
        // the expression is left for the caller. "SUM(x) total" becomes an Aggregate item aliased
        // total, an unaliased bare column becomes a Column item, and everything else becomes an
        // Expression item.
        if (at_end()) {
            fail("Expected column or aggregate, got end of query");
        }
        Expr expr = parse_additive();
        std::optional<std::string> alias;
        if (at_keyword("AS")) {
            ++pos_;
            alias = parse_ident();
        } else if (at_kind(TokenKind::Ident)) {
            alias = advance().value;
        }
        if (auto* aggregate = std::get_if<Expr::Aggregate>(&expr.node)) {
            std::optional<Expr> kept;
            if (aggregate->expr) {
                kept = std::move(**aggregate->expr);
            }
            return SelectExpr{SelectExpr::Aggregate{aggregate->func, std::move(aggregate->arg), std::move(alias),
                                                    std::move(kept)}};
        }
        if (auto* column = std::get_if<Expr::Column>(&expr.node); column != nullptr && !alias) {
            return SelectExpr{SelectExpr::Column{std::move(column->name)}};
        }
        return SelectExpr{SelectExpr::Expression{std::move(expr), std::move(alias)}};
    }

    // The clauses are read in a fixed order: columns, FROM, joins, WHERE, GROUP BY, HAVING, ORDER
    // BY, LIMIT. A clause out of that order is left unconsumed, and the caller's expect_end or
    // expect_op(")") then rejects it.
    SelectQuery parse_select() {
        SelectQuery query;
        expect_keyword("SELECT");
        // DISTINCT arrives as an identifier, so it is matched with is_ident_word rather than as a
        // keyword.
        if (!at_end() && is_ident_word(tokens_[pos_], "DISTINCT")) {
            ++pos_;
            query.distinct = true;
        }
        if (at_op("*")) {
            ++pos_;
            query.columns = AllColumns{};
        } else {
            std::vector<SelectExpr> items{parse_select_expr()};
            while (at_op(",")) {
                ++pos_;
                items.push_back(parse_select_expr());
            }
            query.columns = std::move(items);
        }
        expect_keyword("FROM");
        // A derived table in FROM is stored as a subquery under the fixed subquery_table_name.
        if (at_op("(")) {
            Nesting nesting(*this);
            ++pos_;
            query.from_subquery = parse_select();
            expect_op(")");
            query.table = subquery_table_name;
        } else {
            query.table = parse_ident();
        }
        // A table alias is only a bare identifier; there is no AS form here.
        if (at_kind(TokenKind::Ident)) {
            query.table_alias = advance().value;
        }
        // Both "JOIN" and "LEFT JOIN" are accepted; a plain JOIN keeps the default join type.
        // Every join needs an ON condition.
        while (at_keyword("LEFT") || at_keyword("JOIN")) {
            JoinClause join;
            if (advance().value == "LEFT") {
                expect_keyword("JOIN");
                join.join_type = JoinType::Left;
            }
            join.table = parse_ident();
            if (at_kind(TokenKind::Ident)) {
                join.alias = advance().value;
            }
            expect_keyword("ON");
            join.on = parse_or_expr();
            query.joins.push_back(std::move(join));
        }
        if (at_keyword("WHERE")) {
            ++pos_;
            query.where_clause = parse_or_expr();
        }
        if (at_keyword("GROUP")) {
            ++pos_;
            expect_keyword("BY");
            query.group_by = parse_ident_list();
        }
        if (at_keyword("HAVING")) {
            ++pos_;
            query.having = parse_or_expr();
        }
        if (at_keyword("ORDER")) {
            ++pos_;
            expect_keyword("BY");
            query.order_by = parse_order_by();
        }
        if (at_keyword("LIMIT")) {
            ++pos_;
            // The count must be a Number token, and limit_count then rejects anything that is not
            // a whole integer, so "LIMIT 10.5" fails with "Invalid LIMIT value".
            query.limit = limit_count(expect(TokenKind::Number, "").value);
        }
        return query;
    }

    // Reads one or more "name AS ( SELECT ... )" entries separated by commas. The Nesting is
    // scoped to one loop pass, so depth returns to its earlier level before the next entry.
    std::vector<CteClause> parse_ctes() {
        expect_keyword("WITH");
        std::vector<CteClause> ctes;
        while (true) {
            std::string name = parse_ident();
            expect_keyword("AS");
            Nesting nesting(*this);
            expect_op("(");
            SelectQuery query = parse_select();
            expect_op(")");
            ctes.push_back(CteClause{std::move(name), std::move(query)});
            if (!at_op(",")) {
                return ctes;
            }
            ++pos_;
        }
    }

    // ---- Writes, ALTER TABLE and views ----------------------------------------

    InsertQuery parse_insert() {
        // Accepts a single row of literal values. With 3 columns and 2 values, the check below
        // reports "Column count (3) does not match value count (2)".
        InsertQuery insert;
        expect_keyword("INSERT");
        expect_keyword("INTO");
        insert.table = parse_ident();
        expect_op("(");
        insert.columns = parse_ident_list();
        expect_op(")");
        expect_keyword("VALUES");
        expect_op("(");
        insert.values = parse_value_list();
        expect_op(")");
        if (insert.columns.size() != insert.values.size()) {
            fail("Column count (" + std::to_string(insert.columns.size()) + ") does not match value count (" +
                 std::to_string(insert.values.size()) + ")");
        }
        expect_end();
        return insert;
    }

    // Takes at least one "field = literal" assignment, separated by commas, and an optional WHERE
    // condition.
    UpdateQuery parse_update() {
        UpdateQuery update;
        expect_keyword("UPDATE");
        update.table = parse_ident();
        expect_keyword("SET");
        while (true) {
            std::string field = parse_ident();
            expect_op("=");
            SqlValue value = parse_value();
            update.assignments.emplace_back(std::move(field), std::move(value));
            if (!at_op(",")) {
                break;
            }
            ++pos_;
        }
        if (match_keyword()) {
            update.where_clause = parse_or_expr();
        }
        expect_end();
        return update;
    }

    // An optional WHERE is followed by an optional CASCADE or RESTRICT; without either, the mode
    // keeps its default.
    DeleteQuery parse_delete() {
        DeleteQuery remove;
        expect_keyword("DELETE");
        expect_keyword("FROM");
        remove.table = parse_ident();
        if (at_keyword("WHERE")) {
            ++pos_;
            remove.where_clause = parse_or_expr();
        }
        if (at_keyword("CASCADE")) {
            ++pos_;
            remove.mode = DeleteMode::Cascade;
        } else if (at_keyword("RESTRICT")) {
            ++pos_;
            remove.mode = DeleteMode::Restrict;
        }
        expect_end();
        return remove;
    }

    // Accepts RENAME FIELD a TO b, DROP FIELD a, or MERGE FIELDS a, b INTO c. The at_end check
    // gives its own message, and it also guarantees that a token exists for the final error.
    Statement parse_alter() {
        expect_keyword("ALTER");
        expect_keyword("TABLE");
        std::string table = parse_ident();
        if (at_end()) {
            fail("Expected RENAME, DROP, or MERGE after table name");
        }
        if (at_keyword("RENAME")) {
            ++pos_;
            expect_keyword("FIELD");
            std::string old_name = parse_string_or_ident();
            expect_keyword("TO");
            std::string new_name = parse_string_or_ident();
            expect_end();
            return AlterRenameFieldQuery{std::move(table), std::move(old_name), std::move(new_name)};
        }
        if (at_keyword("DROP")) {
            ++pos_;
            expect_keyword("FIELD");
            std::string field = parse_string_or_ident();
            expect_end();
            return AlterDropFieldQuery{std::move(table), std::move(field)};
        }
        if (at_keyword("MERGE")) {
            ++pos_;
            expect_keyword("FIELDS");
            std::vector<std::string> sources{parse_string_or_ident()};
            while (at_op(",")) {
                ++pos_;
                sources.push_back(parse_string_or_ident());
            }
            expect_keyword("INTO");
            std::string into = parse_string_or_ident();
            expect_end();
            return AlterMergeFieldsQuery{std::move(table), std::move(sources), std::move(into)};
        }
        fail("Expected RENAME, DROP, or MERGE, got '" + tokens_[pos_].raw + "'");
    }

    // An optional parenthesised column list may follow the view name. The body must start with
    // SELECT; WITH is not accepted here.
    CreateViewQuery parse_create_view() {
        CreateViewQuery view;
        expect_keyword("CREATE");
        expect_keyword("VIEW");
        view.view_name = parse_ident();
        if (at_op("(")) {
            ++pos_;
            view.columns = parse_ident_list();
            expect_op(")");
        }
        expect_keyword("AS");
        view.query = parse_select();
        expect_end();
        return view;
    }

    DropViewQuery parse_drop_view() {
        DropViewQuery drop;
        expect_keyword("DROP");
        expect_keyword("VIEW");
        drop.view_name = parse_ident();
        expect_end();
        return drop;
    }

    // The remembered outcome of one parenthesised-condition attempt; end is the position just past
    // its ')'.
    struct ParenAttempt {
        std::optional<WhereClause> clause;  // absent when the attempt failed
        std::size_t end = 0;
    };

    // Never modified after construction, which keeps token references and memoised positions
    // valid.
    std::vector<Token> tokens_;
    // Index of the next unread token; error messages report it as the position.
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    // Once set, it is never cleared, so every later catch rethrows.
    bool too_deep_ = false;
    // Keyed by the token index of each '(' that has been tried as a condition.
    std::unordered_map<std::size_t, ParenAttempt> paren_attempts_;
};

}  // namespace

// A fresh Parser is made for each call, so depth and memo state never carry over from one query to
// the next.
Statement parse_query(std::string_view text) {
    Parser parser(tokenize(text));
    return parser.parse_statement();
}

}  // namespace vorn
