// Joins. The result is defined by a nested loop: every combined row against
// every row of the joined table, in order, keeping the pairs whose ON
// condition holds. When ON is an equality of two column references, one from
// each side, and the key values are of kinds whose equality can be hashed
// exactly, a hash table narrows each combined row's partners to the rows with
// an equal key; the ON condition is still evaluated on every candidate, so
// the rows and their order are those of the nested loop.

#include "vorn/engine/join.hpp"

#include <algorithm>
#include <bit>
#include <deque>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "vorn/base/errors.hpp"
#include "vorn/base/fast_paths.hpp"
#include "vorn/engine/columns.hpp"

namespace vorn {

namespace {

const Row empty_row;

const std::vector<Row>& find_table(const TableRows& tables, const std::string& name) {
    const auto found = tables.find(name);
    if (found == tables.end() || found->second == nullptr) {
        throw VornError(VornError::Kind::QueryExecution, "Unknown table '" + name + "'");
    }
    return *found->second;
}

// The qualified names of one table's columns, made once per name, and which
// of them the statement can read: only those are carried into combined rows
// (every one when it may read any column), which gives the same result.
class Qualifier {
public:
    Qualifier(std::string alias, const std::optional<std::unordered_set<std::string>>& read)
        : alias_(std::move(alias)), read_(read) {}

    // The qualified name of `column`, or null when the statement never reads it.
    const std::string* name(const std::string& column) {
        auto found = names_.find(column);
        if (found == names_.end()) {
            std::string qualified = alias_ + "." + column;
            const bool wanted = !read_ || read_->count(qualified) != 0;
            found = names_.emplace(column, wanted ? std::optional<std::string>(std::move(qualified)) : std::nullopt).first;
        }
        return found->second ? &*found->second : nullptr;
    }

    // Adds the read columns of `row` to `combined` under their qualified names.
    // `fresh` says `combined` holds no column of this alias yet, so none is
    // replaced (a table joined twice under one alias replaces its columns).
    void add(Row& combined, const Row& row, bool fresh) {
        std::size_t position = 0;
        for (const auto& [column, value] : row) {
            // Rows of one table mostly list their columns in one order: the
            // name met at this position last time is tried first.
            if (position == by_position_.size()) {
                by_position_.emplace_back();
            }
            auto& [seen, qualified] = by_position_[position++];
            if (seen != column) {
                seen = column;
                qualified = name(column);
            }
            if (qualified != nullptr) {
                if (fresh) {
                    combined.append(*qualified, value);
                } else {
                    combined.set(*qualified, value);
                }
            }
        }
    }

    Row row(const Row& row) {
        Row qualified;
        qualified.reserve(row.size());
        add(qualified, row, true);
        return qualified;
    }

private:
    std::string alias_;
    const std::optional<std::unordered_set<std::string>>& read_;
    std::unordered_map<std::string, std::optional<std::string>> names_;
    std::vector<std::pair<std::string, const std::string*>> by_position_;
};

// The names a lookup of `name` may probe: the name itself and every prefix
// before a dot.
std::vector<std::string_view> probed_names(std::string_view name) {
    std::vector<std::string_view> probes{name};
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
        probes.push_back(name.substr(0, dot));
    }
    return probes;
}

bool starts_with_alias(std::string_view name, std::string_view alias) {
    return name.size() > alias.size() && name[alias.size()] == '.' && name.starts_with(alias);
}

// Hash keys that are equal whenever the value ordering calls two values equal,
// within one family of kinds.
enum class KeyFamily { None, Text, Number, Boolean, Temporal, Unhashable };

KeyFamily family_of(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::String: return KeyFamily::Text;
        case Value::Kind::Int:
        case Value::Kind::Float: return KeyFamily::Number;
        case Value::Kind::Bool: return KeyFamily::Boolean;
        case Value::Kind::Date:
        case Value::Kind::DateTime: return KeyFamily::Temporal;
        default: return KeyFamily::Unhashable;
    }
}

// The hash key of a non-Null value, or nothing for a value that equals
// nothing (NaN). A text is its own key, seen where it lies; other keys are
// made into `owned`, which keeps them in place.
std::optional<std::string_view> hash_key(const Value& value, std::deque<std::string>& owned) {
    switch (value.kind()) {
        case Value::Kind::String: return std::string_view(value.as_string());
        case Value::Kind::Int:
        case Value::Kind::Float: {
            // Int against Float compares as doubles, so both hash as doubles;
            // distinct Ints sharing a double are told apart by the ON check.
            double number = value.kind() == Value::Kind::Int ? static_cast<double>(value.as_int()) : value.as_float();
            if (std::isnan(number)) {
                return std::nullopt;
            }
            number += 0.0;  // -0.0 equals 0.0
            const auto bits = std::bit_cast<std::uint64_t>(number);
            return owned.emplace_back(reinterpret_cast<const char*>(&bits), sizeof bits);
        }
        case Value::Kind::Bool: return owned.emplace_back(1, value.as_bool() ? '1' : '0');
        case Value::Kind::Date:
        case Value::Kind::DateTime: {
            // A Date equals the DateTime at midnight of its day.
            const DateTime moment = value.kind() == Value::Kind::Date
                                        ? DateTime{static_cast<std::int64_t>(value.as_date().days) * 86'400, 0}
                                        : value.as_datetime();
            std::string& key = owned.emplace_back(reinterpret_cast<const char*>(&moment.seconds), sizeof moment.seconds);
            key.append(reinterpret_cast<const char*>(&moment.nanoseconds), sizeof moment.nanoseconds);
            return std::string_view(key);
        }
        default: return std::nullopt;
    }
}

// For each combined row, the positions of the join rows that may satisfy ON,
// in table order; nothing when the nested loop must decide. Text keys are
// views into the rows, which outlive the plan.
struct HashPlan {
    std::deque<std::string> owned;
    std::vector<std::optional<std::string_view>> combined_keys;
    std::unordered_map<std::string_view, std::vector<std::size_t>> join_rows_by_key;
};

std::optional<HashPlan> plan_hash_join(const WhereClause& on, const std::vector<Row>& combined,
                                       const std::vector<Row>& join_rows, const std::string& alias) {
    const auto* comparison = std::get_if<Comparison>(&on.node);
    if (comparison == nullptr || comparison->op != CompareOp::Eq || !comparison->left || !comparison->right) {
        return std::nullopt;
    }
    const auto* left = std::get_if<Expr::Column>(&(*comparison->left)->node);
    const auto* right = std::get_if<Expr::Column>(&(*comparison->right)->node);
    if (left == nullptr || right == nullptr) {
        return std::nullopt;
    }
    // One name must read only the joined row, the other only the combined row.
    const std::string* join_name = nullptr;
    const std::string* combined_name = nullptr;
    if (starts_with_alias(left->name, alias) && !starts_with_alias(right->name, alias)) {
        join_name = &left->name;
        combined_name = &right->name;
    } else if (starts_with_alias(right->name, alias) && !starts_with_alias(left->name, alias)) {
        join_name = &right->name;
        combined_name = &left->name;
    } else {
        return std::nullopt;
    }
    const auto combined_probes = probed_names(*combined_name);
    for (const std::string_view probe : combined_probes) {
        if (starts_with_alias(probe, alias)) {
            return std::nullopt;
        }
    }
    const auto join_probes = probed_names(*join_name);
    for (const Row& row : combined) {
        for (const std::string_view probe : join_probes) {
            if (row.contains(probe)) {
                return std::nullopt;
            }
        }
    }

    // Keys of both sides; any mix of families falls back to the nested loop,
    // since mixed kinds compare by display text.
    KeyFamily family = KeyFamily::None;
    const auto admit = [&family](const Value* value) {
        if (value == nullptr || value->is_null()) {
            return true;
        }
        const KeyFamily kind = family_of(*value);
        if (kind == KeyFamily::Unhashable || (family != KeyFamily::None && family != kind)) {
            return false;
        }
        family = kind;
        return true;
    };
    HashPlan plan;
    plan.combined_keys.reserve(combined.size());
    for (const Row& row : combined) {
        const Value* value = resolve_column(row, *combined_name);
        if (!admit(value)) {
            return std::nullopt;
        }
        plan.combined_keys.push_back(value && !value->is_null() ? hash_key(*value, plan.owned) : std::nullopt);
    }
    for (std::size_t position = 0; position < join_rows.size(); ++position) {
        const Value* value = resolve_column(RowView(empty_row, alias, join_rows[position]), *join_name);
        if (!admit(value)) {
            return std::nullopt;
        }
        if (value != nullptr && !value->is_null()) {
            if (const auto key = hash_key(*value, plan.owned)) {
                plan.join_rows_by_key[*key].push_back(position);
            }
        }
    }
    return plan;
}

// One JOIN clause: the combined rows extended by the joined table.
std::vector<Row> join_step(std::vector<Row>& combined, const JoinClause& join, const std::vector<Row>& join_rows,
                           Evaluator& evaluator, const std::optional<std::unordered_set<std::string>>& read,
                           bool fresh_alias) {
    const std::string alias = join.alias ? *join.alias : join.table;
    Qualifier qualifier(alias, read);
    std::vector<std::string> fill_columns;
    if (!join_rows.empty()) {
        for (const auto& [column, value] : join_rows.front()) {
            if (const std::string* qualified = qualifier.name(column)) {
                fill_columns.push_back(*qualified);
            }
        }
    }
    const std::optional<HashPlan> plan = plan_hash_join(join.on, combined, join_rows, alias);
    const std::vector<std::size_t> no_partners;

    std::vector<Row> result;
    std::vector<std::size_t> partners;
    for (std::size_t index = 0; index < combined.size(); ++index) {
        Row& row = combined[index];
        partners.clear();
        const auto try_pair = [&](std::size_t position) {
            if (evaluator.evaluate(join.on, RowView(row, alias, join_rows[position]))) {
                partners.push_back(position);
            }
        };
        if (plan) {
            const auto& key = plan->combined_keys[index];
            const auto found = key ? plan->join_rows_by_key.find(*key) : plan->join_rows_by_key.end();
            for (const std::size_t position : found == plan->join_rows_by_key.end() ? no_partners : found->second) {
                try_pair(position);
            }
        } else {
            for (std::size_t position = 0; position < join_rows.size(); ++position) {
                try_pair(position);
            }
        }
        // The combined row is no longer read: its last pairing takes it over.
        for (std::size_t pairing = 0; pairing < partners.size(); ++pairing) {
            const Row& partner = join_rows[partners[pairing]];
            Row candidate = pairing + 1 == partners.size() ? std::move(row) : Row(row);
            candidate.reserve(candidate.size() + partner.size());
            qualifier.add(candidate, partner, fresh_alias);
            result.push_back(std::move(candidate));
        }
        const bool matched = !partners.empty();
        if (!matched && join.join_type == JoinType::Left) {
            for (const std::string& column : fill_columns) {
                row.set(column, Value());
            }
            result.push_back(std::move(row));
        }
    }
    return result;
}

// Each result key also under the first text after one of its dots that names
// exactly one result column, when there is one.
void add_short_names(std::vector<Row>& rows, const std::vector<std::string>& columns) {
    if (columns.empty()) {
        return;
    }
    std::unordered_map<std::string_view, std::size_t> occurrences;
    for (const std::string& column : columns) {
        const std::size_t dot = column.find('.');
        if (dot != std::string::npos) {
            ++occurrences[std::string_view(column).substr(dot + 1)];
        }
    }
    std::vector<std::pair<std::string, Value>> additions;
    for (Row& row : rows) {
        additions.clear();
        for (const auto& [key, value] : row) {
            for (std::size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', dot + 1)) {
                const auto found = occurrences.find(std::string_view(key).substr(dot + 1));
                if (found != occurrences.end() && found->second == 1) {
                    additions.emplace_back(key.substr(dot + 1), value);
                    break;
                }
            }
        }
        for (auto& [name, value] : additions) {
            row.set(std::move(name), std::move(value));
        }
    }
}

// The conjuncts of the statement's WHERE that read only columns of `alias`:
// a row failing one fails the WHERE whatever it is joined with, so it can be
// dropped before the join. Only for a statement that names its columns: a
// `*` list is made of the keys of every combined row, dropped ones included.
std::vector<const WhereClause*> conditions_on(const SelectQuery& query, std::string_view alias) {
    std::vector<const WhereClause*> own;
    if (!query.where_clause || std::holds_alternative<AllColumns>(query.columns) || !fast_paths_enabled()) {
        return own;
    }
    for (const WhereClause* part : split_conjuncts(*query.where_clause)) {
        const std::vector<std::string> columns = condition_columns(*part);
        const bool only_alias = std::all_of(columns.begin(), columns.end(), [&](const std::string& column) {
            // A name is read with its prefixes; the alias alone is one of them.
            return column == alias || starts_with_alias(column, alias);
        });
        if (only_alias && !columns.empty()) {
            own.push_back(part);
        }
    }
    return own;
}

bool passes_all(const std::vector<const WhereClause*>& conditions, const RowView& row, Evaluator& evaluator) {
    return std::all_of(conditions.begin(), conditions.end(),
                       [&](const WhereClause* condition) { return evaluator.evaluate(*condition, row); });
}

}  // namespace

ResultSet execute_join_query(const SelectQuery& query, const TableRows& tables) {
    if (query.joins.empty()) {
        throw VornError(VornError::Kind::QueryExecution, "No JOIN clause in query");
    }
    const std::vector<Row>& from_rows = find_table(tables, query.table);
    const std::string from_alias = query.table_alias ? *query.table_alias : query.table;

    // The qualified columns the statement and its ON conditions can read.
    // Both are fast paths (the one switch turns them off): the plain join
    // carries every column and filters after joining.
    const bool fast = fast_paths_enabled();
    std::optional<std::unordered_set<std::string>> read;
    std::optional<std::vector<std::string>> columns = fast ? input_columns(query) : std::nullopt;
    if (columns) {
        read.emplace(columns->begin(), columns->end());
        for (const JoinClause& join : query.joins) {
            for (std::string& column : condition_columns(join.on)) {
                read->insert(std::move(column));
            }
        }
    }

    Evaluator evaluator;
    Qualifier qualifier(from_alias, read);
    const std::vector<const WhereClause*> from_conditions = conditions_on(query, from_alias);
    std::vector<Row> combined;
    combined.reserve(from_rows.size());
    for (const Row& row : from_rows) {
        // The conditions read the row under its alias, so only rows that pass
        // are copied under qualified names.
        if (passes_all(from_conditions, RowView(empty_row, from_alias, row), evaluator)) {
            combined.push_back(qualifier.row(row));
        }
    }

    std::unordered_set<std::string> aliases{from_alias};
    for (const JoinClause& join : query.joins) {
        const std::vector<Row>& join_rows = find_table(tables, join.table);
        // An inner join's own conditions drop its rows before they pair; a
        // LEFT join keeps every combined row, so its rows are all needed.
        const std::string alias = join.alias ? *join.alias : join.table;
        const bool fresh_alias = aliases.insert(alias).second;
        const std::vector<const WhereClause*> own =
            join.join_type == JoinType::Inner ? conditions_on(query, alias) : std::vector<const WhereClause*>{};
        if (own.empty()) {
            combined = join_step(combined, join, join_rows, evaluator, read, fresh_alias);
            continue;
        }
        std::vector<Row> kept;
        for (const Row& row : join_rows) {
            if (passes_all(own, RowView(empty_row, alias, row), evaluator)) {
                kept.push_back(row);
            }
        }
        combined = join_step(combined, join, kept, evaluator, read, fresh_alias);
    }

    ResultSet result = execute_inner(query, std::move(combined));
    add_short_names(result.rows, result.columns);
    return result;
}

}  // namespace vorn
