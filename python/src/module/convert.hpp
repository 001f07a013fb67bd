// Conversions between core values and Python objects: cells, rows, YAML
// trees, schemas and findings. Converting many rows shares one
// ResultConverter, which fetches the datetime types once and creates each
// column-name string once.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "module/binding.hpp"
#include "vorn/base/fast_paths.hpp"
#include "vorn/engine/pipeline.hpp"
#include "vorn/model/value.hpp"
#include "vorn/model/schema.hpp"
#include "vorn/model/validator.hpp"
#include "vorn/document/yaml.hpp"

namespace vorn::py {

// A YAML tree as plain Python objects: mappings keep only string keys (tags
// removed), tagged values become None, unsigned integers above the signed
// range become floats.
PyRef yaml_value_to_py(const yaml::Node& node);

// How deeply dicts may nest in a value passed from Python: as deep as the
// YAML reader lets a document nest its values, so whatever a document holds
// can also be passed in.
inline constexpr std::size_t max_nesting_depth = yaml::max_depth;

// Python object to Value: None, bool, int (64-bit), float, str (date-time and
// date texts become Date/DateTime), dict, list of texts, else str(obj).
// ValueError for a dict that contains itself or dicts nested more than
// `max_nesting_depth` levels deep.
Value py_to_value(PyObject* object);
// Whether a str's text is a String value as it stands: date and date-time
// texts open with a digit, so any other text is told apart by one byte.
inline bool text_is_plain(std::string_view text) noexcept {
    return text.empty() || text.front() < '0' || text.front() > '9';
}
// The Value of a str's text: a date-time or date text becomes that, else String.
Value text_to_value(std::string_view text);
// The same, stored into `target`; a text stored over a text reuses its room.
void assign_text_value(Value& target, std::string_view text);
// A dict with str keys to a Row; TypeError for any other key.
Row dict_to_map(PyObject* dict);

class ResultConverter {
public:
    PyRef value(const Value& value);
    // The str object for a column name, created on first use.
    PyRef column_name(std::string_view name);
    // One entry per column; key order is the row's own.
    PyRef row(const Row& row);
    // Keys exactly `columns` in order, None for a column the row lacks.
    PyRef projected_row(const Row& row, const std::vector<std::string>& columns);
    // A new dict of `keys` (str objects the caller holds), in order, each to
    // None: setting the values leaves the order as it is.
    PyRef keyed_row(const std::vector<PyObject*>& keys);

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    PyRef date_type_;
    PyRef datetime_type_;
    std::unordered_map<std::string, PyRef, NameHash, std::equal_to<>> names_;
    // date objects are immutable and a table holds few distinct days, so
    // one object per day is shared by every row.
    std::unordered_map<std::int32_t, PyRef> dates_;
    // Short texts repeat across rows (owners, states, tags): a small
    // direct-mapped cache shares one str object per text while they do, and
    // costs a hash and a compare when they do not.
    struct CachedText {
        std::string text;
        PyRef object;
    };
    std::vector<CachedText> texts_;
    std::size_t texts_met_ = 0;
    // Whether texts and dates may be shared between rows (the fast paths'
    // switch): a result with its own object for every value is the same
    // result.
    bool shares_objects_ = fast_paths_enabled();
    PyRef text(std::string_view text);
    // The column names of the last row() and their key objects.
    std::vector<std::string> shape_;
    std::vector<PyObject*> shape_keys_;
    // Rows mostly have the same keys in the same order: the last such shape
    // is kept as a dict of its keys (by their identity, which the dict's
    // hold keeps from passing to another object), and copying it gives a
    // new row dict already sized and keyed.
    std::vector<PyObject*> keyed_shape_;
    PyRef keyed_template_;
};

// Pauses Python's cyclic garbage collector while a large result of acyclic
// containers is built (each new dict would otherwise count towards a
// collection that can find nothing), and restores its previous state.
// Pausing costs more than the collections a few hundred dicts cause.
class GcPause {
public:
    static constexpr std::size_t worth_it_from_rows = 256;

    GcPause();
    ~GcPause();
    GcPause(const GcPause&) = delete;
    GcPause& operator=(const GcPause&) = delete;

private:
    PyRef gc_module_;
    bool was_enabled_ = false;
};

PyRef value_to_py(const Value& value);
// The list of result column names.
PyRef column_names_to_py(const std::vector<std::string>& names);
// The (list of row dicts in result order, list of column names) pair of a
// SELECT result; each column name string is created once for the whole
// result.
PyRef result_set_to_py(const ResultSet& result);
// The same with each row dict keyed by exactly the result columns, in their
// order (None for a column a row lacks).
PyRef projected_result_to_py(const ResultSet& result);
PyRef row_to_dict(const Row& row);
PyRef row_to_projected_dict(const Row& row, const std::vector<std::string>& columns);

PyRef schema_to_py(const Schema& schema);
// {"file_path", "error_type", "message", "field", "line_number"}.
PyRef validation_error_to_py(const ValidationError& error);

}  // namespace vorn::py
