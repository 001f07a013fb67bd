// The rows of execute_query_rows: the caller's dicts turned into rows,
// converting only what the statement reads, and dropping rows its WHERE
// clause (and, where it may, its DISTINCT, its grouping or its ORDER BY with
// LIMIT) would drop while they are read.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The syntax tree first: its literal kinds reuse names of the model.
#include "vorn/engine/query_engine.hpp"

#include "module/binding.hpp"
#include "module/convert.hpp"
#include "rows/object_tuples.hpp"

namespace vorn::py {

// Reads the caller's row dicts for one statement, keeping only the columns
// the query can read; values of other columns are never looked at.
//
// When the statement lets its WHERE clause run while loading, each dict is
// judged one conjunct of the clause at a time, on just the columns that
// conjunct reads: a row that fails is dropped before the columns it no longer
// needs are even looked up. Only rows that pass have their other columns
// converted.
//
// A query that names its columns fetches just those from each dict, by
// lookup, with one key string per column made once per call: walking every
// key of every dict costs more than the rest of a simple query. A key is thus
// matched as a dict lookup matches it (by hash and equality, so a str
// subclass finds its column as it would for Python code), and keys the query
// never reads are not decoded at all. A query that may read every column
// walks each dict instead, decoding each key object once per call: dicts
// built alike share their key objects and key order, so a key is first
// matched by identity against the same position of the previous dict.
//
// What follows the WHERE clause then takes one of these ways, as the
// statement allows: result rows built straight from the dicts that pass
// (with window values computed over rows of just the columns the windows
// read), rows folded into their groups, rows judged by DISTINCT as read, the
// first rows of an ORDER BY with LIMIT kept in a heap, or rows of the columns
// later stages read, handed to the pipeline.
class InputRows {
public:
    explicit InputRows(const SelectQuery& query);

    // Whether add() may hand out a row for most dicts, rather than build the
    // result, fold groups or keep a few rows by itself.
    bool keeps_most_rows() const noexcept {
        return !passed_ && grouping_ == nullptr && top_ == nullptr && distinct_ == nullptr;
    }

    // Whether the rows handed out have passed the statement's WHERE already.
    InputFilter filtering() const noexcept;

    // Appends the row of `dict` to `rows`, unless it is dropped (or folded
    // into its group). Raises ValueError when `dict` is not a dict.
    void add(PyObject* dict, std::vector<Row>& rows);

    // Whether the result rows are built straight from the dicts that pass,
    // as passes_rows_through() allows; take_passed() then gives them.
    bool passes_through() const noexcept { return static_cast<bool>(passed_); }
    PyRef take_passed() { return std::move(passed_); }

    // Completes what waits for every row, once every dict was added: builds
    // the rows held back as not among the first of an ORDER BY with LIMIT,
    // and result rows with window values.
    void finish(std::vector<Row>& rows);

    // Whether rows are grouped while read; the groups then stand for them.
    bool grouped() const noexcept { return grouping_ != nullptr; }
    std::vector<Row> take_groups() { return grouping_->take_groups(); }

private:
    // A wanted column: its key and, while a dict is handled, its value there
    // (held, as converting another value may run code that edits the dict).
    struct Slot {
        PyRef key;
        bool fetched = false;
        PyRef object;                  // null when the dict lacks the column
        bool str = false;              // whether `object` is an exact str
        // Its borrowed text, encoded when first asked for: a str object met
        // again may be judged by its identity alone.
        std::string_view text() const {
            if (!utf8) {
                utf8.emplace(object.get());
            }
            return utf8->text();
        }
        mutable std::optional<Utf8View> utf8;
        Value* judged = nullptr;       // its value as converted to judge the row

        Value take() const;
        // The same, into `target`: rows judged one after another refill
        // their values in place.
        void take_into(Value& target) const;
        Value convert() const;
        // Lets go of the value, for the next dict.
        void clear() noexcept {
            str = false;
            utf8.reset();
            object = PyRef();
            fetched = false;
            judged = nullptr;
        }
    };

    // One operand of the WHERE clause's top-level AND, with the slots it
    // reads and the row it is judged on (refilled in place per dict).
    struct Conjunct {
        const WhereClause* clause;
        std::vector<std::size_t> columns;
        // A comparison of one column with a literal, and that column's slot:
        // judged from the dict's str or int without converting it.
        std::optional<DirectComparison> direct;
        std::size_t direct_slot = 0;
        // Its outcomes on str objects met lately, by identity: a column
        // mostly repeats a few text objects. Held, so that an identity
        // cannot pass to another object.
        struct Outcome {
            PyRef object;
            bool passes = false;
        };
        std::array<Outcome, 16> outcomes{};
        Row row;
        std::vector<std::size_t> layout;  // the slots present in `row`, in order
    };

    class Fetch;

    // Appends the slots of `names` to `slots`; false when one is not wanted.
    bool slots_named(const std::vector<std::string>& names, std::vector<std::size_t>& slots) const;
    void plan_conjuncts();

    bool passes(Conjunct& conjunct, Fetch& fetch);
    // The direct outcome of the conjunct, when the value in the dict allows it.
    std::optional<bool> judge_directly(Conjunct& conjunct) const;
    // Offers the dict that passed to the top rows by its keys; false when
    // they cannot be kept while reading after all.
    bool offer(Fetch& fetch);
    // Builds the rows of the offered dicts numbered `numbers`, in order.
    void build_offered(const std::vector<std::size_t>& numbers, std::vector<Row>& rows);
    // Adds the dict at hand if it is the first of its DISTINCT kind.
    void add_distinct(std::vector<Row>& rows);
    // Whether the dict at hand repeats an earlier one, or else how it was
    // judged: on its texts as read, or built as candidate_.
    enum class Novelty { Repeat, FirstRead, FirstBuilt };
    Novelty judge_distinct();
    // Whether the current dict holds plain texts in every DISTINCT column,
    // gathered into distinct_texts_.
    bool distinct_texts();
    // Whether every slot of `columns` holds an exact str in the current
    // dict, their objects gathered into `objects` (left empty otherwise).
    bool str_objects(const std::vector<std::size_t>& columns, std::vector<PyObject*>& objects) const;
    void add_named(std::vector<Row>& rows);
    // The row of the dict's values of `columns` (those it has), with room for
    // `room` more. A value a conjunct judged is moved out of the conjunct's
    // row when `take_judged`, else copied.
    Row fetched_row(const std::vector<std::size_t>& columns, std::size_t room, bool take_judged);
    void add_grouped();
    // Folds the dict at hand into `group`.
    void fold_group(std::size_t group);
    // Plans building the result rows straight from the dicts that pass.
    void plan_passing(const SelectQuery& query);
    void add_passed();
    // The result row of the dict at hand (`held` null) or of a held row:
    // its window values in `windows`, its plain items' values in `held`
    // (taken from there).
    PyRef passed_dict(const Row* windows, PyRef* held);
    // The result value of a slot for a passing dict: the caller's own object
    // where converting it back would give an equal one of the same type.
    PyRef passed_value(std::size_t column);
    // The slot's value in this dict, converted at most once per dict (into
    // `scratch_` unless a conjunct converted it already).
    const Value& converted(std::size_t column);
    // Fetches every wanted column by one walk over the dict's entries, for
    // dicts with not many more keys than the query reads. False (with
    // nothing fetched) when a key is not an exact str, whose equality only a
    // lookup may judge.
    bool walk(PyObject* dict);
    // Every column of `dict`, for a query that may read any of them.
    Row all_columns(PyObject* dict);
    // Makes `row` hold, in slot order, the fetched columns of `columns`
    // (recorded in `layout`), keeping the row as it is when the current dict
    // has the same of them as the last.
    void refill(Row& row, std::vector<std::size_t>& layout, const std::vector<std::size_t>& columns);
    // Stores the dict's values of the slots of `layout` into the entries of
    // `row` (as refill() laid them out), each converted once per dict: the
    // entry becomes the slot's judged value unless it had one already.
    void fill(Row& row, const std::vector<std::size_t>& layout);

    // A str key object met while walking dicts: its text and the wanted
    // column it names. Dicts built alike share their key objects and key
    // order, so a key is first matched by identity against the same position
    // of the previous dict walked, then against every key object met.
    struct Key {
        PyRef object;  // keeps the identity used as the cache key alive
        bool decoded = false;  // false when the text cannot be encoded
        std::string text;
        std::size_t slot = std::string::npos;
    };
    // The Key of the str `key` at position `index` of the dict walked.
    const Key& key_at(std::size_t index, PyObject* key);

    const WhereClause* filter_;
    std::unique_ptr<InputDistinct> distinct_;
    bool reads_any_ = false;            // a `*` list: every column is converted
    std::size_t stored_values_ = 0;     // expression items, whose values rows may store
    Evaluator evaluator_;
    std::vector<std::string> columns_;  // the columns the query reads, when it names them
    std::vector<Slot> slots_;           // one per wanted column
    std::vector<std::size_t> touched_;  // the slots the current dict filled
    std::vector<std::size_t> kept_slots_;  // the columns rows keep once judged
    std::vector<Conjunct> conjuncts_;
    PyRef passed_;                       // the result rows, when built while reading
    static constexpr std::size_t no_slot = std::string::npos;
    std::vector<std::size_t> item_slots_;  // the slot of each select item (no_slot: a window call)
    std::vector<PyRef> item_keys_;         // the result key of each select item
    // With window calls among the items: their names (empty for a plain
    // item), the slots they read, and per held row its values of those and
    // the result values of its plain items, until every row is read.
    const SelectQuery* query_ = nullptr;
    std::size_t window_count_ = 0;
    std::vector<std::string> window_names_;
    std::vector<std::size_t> window_slots_;
    std::vector<Row> window_rows_;
    std::vector<PyRef> held_values_;
    std::vector<PyObject*> row_keys_;  // the keys of the result row at hand, in order
    std::size_t passed_count_ = 0;         // the result rows built so far
    std::optional<GcPause> gc_pause_;      // while many result rows are built
    std::optional<ResultConverter> converter_;
    std::unique_ptr<InputGrouping> grouping_;
    // While the first rows of an ORDER BY with LIMIT are kept while reading:
    // the slots of its keys, their values in the current dict, and every
    // dict that passed so far (to build all rows should the keys turn out
    // not to be orderable while read).
    std::unique_ptr<InputTopK> top_;
    std::vector<std::size_t> key_slots_;
    std::vector<const Value*> key_cells_;
    std::vector<PyRef> offered_;
    const Value null_cell_;
    // The slots of its GROUP BY, first-row and aggregate columns.
    std::vector<std::size_t> group_slots_;
    std::vector<std::size_t> first_slots_;
    std::vector<std::size_t> aggregate_slots_;
    std::string group_key_;
    std::vector<PyObject*> group_objects_;  // the current dict's str objects of the GROUP BY columns
    std::optional<ObjectTuples> group_numbers_;  // the group of such tuples met
    std::vector<const Value*> cells_;
    std::vector<Value> scratch_;  // one per slot
    std::vector<std::size_t> distinct_slots_;    // the slots of InputDistinct::plain_columns()
    std::vector<std::string_view> distinct_texts_;  // their texts in the current dict
    std::vector<PyObject*> distinct_objects_;       // and their str objects
    std::optional<ObjectTuples> seen_objects_;  // tuples of them DISTINCT judged
    Row candidate_;                     // the current dict's row, when repeats are dropped at once
    std::vector<std::size_t> candidate_layout_;
    std::unordered_map<PyObject*, std::unique_ptr<Key>> keys_;
    std::vector<std::pair<PyObject*, const Key*>> previous_;
};

}  // namespace vorn::py
