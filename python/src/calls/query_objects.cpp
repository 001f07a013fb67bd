// The parsed-query classes. Each instance owns a plain C++ snapshot of its
// part of the statement and converts it to Python objects when an attribute is
// read, so nothing refers back to the syntax tree it came from.

#include "calls/query_objects.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "vorn/model/value.hpp"
#include "vorn/base/text.hpp"

namespace vorn::py {

namespace {

// ---- Snapshots --------------------------------------------------------------

// Query.columns: "*" when absent, else the output names.
struct SelectColumns {
    // Filled by query_data only when the parsed columns are an explicit expression list, one
    // output name per expression in order; left empty for any other column form.
    std::optional<std::vector<std::string>> names;
};

// One ORDER BY entry. It is also the payload of OrderSpec objects built directly from Python by
// order_spec_new.
struct OrderData {
    std::string column;
    bool descending = false;
};

// join_type holds the display text "LEFT JOIN" or "JOIN", and condition_sql holds the ON clause
// rendered back to SQL text rather than a clause object, so JoinInfo exposes only strings and an
// optional alias.
struct JoinData {
    std::string join_type;
    std::string table;
    std::optional<std::string> alias;
    std::string condition_sql;
};

// Snapshot of a SelectQuery made by query_data. where_clause is kept as the parsed tree and only
// turned into Comparison or BoolOp objects when read, so each read yields new objects.
struct QueryData {
    std::string table;
    SelectColumns columns;
    std::optional<WhereClause> where_clause;
    std::optional<std::vector<OrderData>> order_by;
    std::optional<std::int64_t> limit;
    bool distinct = false;
    std::optional<std::string> table_alias;
    std::vector<JoinData> joins;
};

// Leaf of a WHERE tree. An absent value reads as Python None and appears as None in the repr,
// versus Some(...) when present.
struct ComparisonData {
    std::string column;
    CompareOp op = CompareOp::Eq;
    std::optional<SqlValue> value;
};

// query holds SQL text cut from the original statement by view_query_text, not a parsed object.
struct CreateViewData {
    std::string view_name;
    std::optional<std::vector<std::string>> columns;
    std::string query;
};

// ---- Class table --------------------------------------------------------------

// Registration order.
enum ClassId : std::size_t {
    // Each value indexes both class_objects and the definitions array in add_query_classes, so the
    // entries there must follow this order; ClassCount sizes both arrays.
    QueryClass,
    ComparisonClass,
    BoolOpClass,
    OrderSpecClass,
    JoinInfoClass,
    InsertQueryClass,
    UpdateQueryClass,
    DeleteQueryClass,
    AlterRenameFieldQueryClass,
    AlterDropFieldQueryClass,
    AlterMergeFieldsQueryClass,
    CreateViewQueryClass,
    DropViewQueryClass,
    ClassCount,
};

// The class objects, created once while the module initialises (which happens
// at most once per process) and never changed afterwards.
PyObject* class_objects[ClassCount] = {};

// Layout of every parsed-query object: the Python header followed by a pointer to a heap-allocated
// payload that the object owns and dealloc deletes.
template <typename Payload>
struct Instance {
    PyObject_HEAD
    Payload* payload;  // null only if building the payload failed
};

// Casts without checking the type, so callers must pass an object whose class was created for this
// Payload. A null payload becomes a C++ exception, and every caller here runs inside guarded.
template <typename Payload>
const Payload& payload_of(PyObject* self) {
    const Payload* payload = reinterpret_cast<Instance<Payload>*>(self)->payload;
    if (payload == nullptr) {
        throw std::logic_error("parsed-query object without data");
    }
    return *payload;
}

// Allocates through the type's tp_alloc slot, which zeroes the object. If copying the payload
// throws afterwards, the PyRef drops an object whose payload is still null, and dealloc's delete
// of null does nothing.
template <typename Payload>
PyRef make_instance(PyTypeObject* type, Payload payload) {
    auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyRef object = check(allocate(type, 0));
    reinterpret_cast<Instance<Payload>*>(object.get())->payload = new Payload(std::move(payload));
    return object;
}

// Uses the class object stored by add_query_classes, so it must only be called after that has run;
// class_objects starts out null.
template <typename Payload>
PyRef make_instance(ClassId id, Payload payload) {
    return make_instance(reinterpret_cast<PyTypeObject*>(class_objects[id]), std::move(payload));
}

// Deletes the payload first, then frees the memory through the type's tp_free, and only then drops
// the object's reference to its heap type.
template <typename Payload>
void dealloc(PyObject* self) {
    delete reinterpret_cast<Instance<Payload>*>(self)->payload;
    // The type is read before freeing, because self must not be touched after release.
    PyTypeObject* type = Py_TYPE(self);
    auto release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    release(self);
    // Instances of heap types hold a reference to their class.
    PyRef::steal(reinterpret_cast<PyObject*>(type));
}

// tp_new of every class except OrderSpec: always raises TypeError. The two names come from the
// dotted name given at creation, e.g. "vorn._native.Query" gives module vorn._native and qualname
// Query.
PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) {
    return guarded([&]() -> PyRef {
        PyRef module = check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
        PyRef name = check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__"));
        PyErr_Format(PyExc_TypeError, "cannot create '%S.%S' instances", module.get(), name.get());
        // PyErr_Format has set the exception already; the throw only leaves the lambda so guarded
        // returns the failure.
        throw PythonErrorSet{};
    });
}

// ---- Conversions to Python ----------------------------------------------------

PyRef to_py(const std::string& text) { return make_str(text); }
// There is one overload per payload field type, and get_member picks among them by the member's
// type, so a field of a new type needs an overload here first.
PyRef to_py(bool flag) { return py_bool(flag); }
PyRef to_py(std::int64_t number) { return check(PyLong_FromLongLong(number)); }
PyRef to_py(const SqlValue& value) { return sqlvalue_to_py(value); }
PyRef to_py(CompareOp op) { return make_str(compare_op_text(op)); }
PyRef to_py(LogicOp op) { return make_str(logic_op_text(op)); }
// Declared ahead so the Box and container templates below can reach it for nested clauses.
PyRef to_py(const WhereClause& clause);
// Each read of a list of these makes fresh OrderSpec or JoinInfo objects, each holding its own
// copy.
PyRef to_py(const OrderData& order) { return make_instance(OrderSpecClass, order); }
PyRef to_py(const JoinData& join) { return make_instance(JoinInfoClass, join); }

PyRef to_py(DeleteMode mode) {
    switch (mode) {
        case DeleteMode::Default: return make_str("DEFAULT");
        case DeleteMode::Cascade: return make_str("CASCADE");
        case DeleteMode::Restrict: return make_str("RESTRICT");
    }
    // Reached only for a value outside the three named modes; it falls back to DEFAULT.
    return make_str("DEFAULT");
}

// All container overloads are declared before any is defined so they can call one another in any
// nesting, e.g. optional<vector<OrderData>> goes through optional, then vector, then OrderData.
PyRef to_py(const SelectColumns& columns);
template <typename T>
PyRef to_py(const Box<T>& box);
template <typename T>
PyRef to_py(const std::optional<T>& value);
template <typename First, typename Second>
PyRef to_py(const std::pair<First, Second>& pair);
template <typename T>
PyRef to_py(const std::vector<T>& items);

template <typename T>
PyRef to_py(const Box<T>& box) {
    return to_py(*box);
}

template <typename T>
PyRef to_py(const std::optional<T>& value) {
    // An absent value becomes None; a present one is converted by the overload for its type.
    return value ? to_py(*value) : PyRef::borrow(Py_None);
}

template <typename First, typename Second>
PyRef to_py(const std::pair<First, Second>& pair) {
    // Both halves are converted before packing into a 2-tuple, so a failure in either throws
    // before any tuple exists.
    PyRef first = to_py(pair.first);
    PyRef second = to_py(pair.second);
    return check(PyTuple_Pack(2, first.get(), second.get()));
}

template <typename T>
PyRef to_py(const std::vector<T>& items) {
    // The list is created at full length with empty slots and each slot is filled in order; if a
    // conversion throws, the partly filled list is dropped by its PyRef.
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t index = 0; index < items.size(); ++index) {
        // PyList_SetItem steals the item reference.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(index), to_py(items[index]).release());
    }
    return list;
}

// Absent names give the string "*"; otherwise the result is a list of names, possibly empty.
PyRef to_py(const SelectColumns& columns) { return columns.names ? to_py(*columns.names) : make_str("*"); }

// A node is either a BoolOp, stored whole so its left and right subtrees convert only when those
// attributes are read, or a Comparison, copied into ComparisonData.
PyRef to_py(const WhereClause& clause) {
    if (const auto* boolean = std::get_if<BoolOp>(&clause.node)) {
        return make_instance(BoolOpClass, *boolean);
    }
    // std::get throws bad_variant_access if the node holds neither alternative.
    const auto& comparison = std::get<Comparison>(clause.node);
    return make_instance(ComparisonClass, ComparisonData{comparison.column, comparison.op, comparison.value});
}

// ---- Attributes -----------------------------------------------------------------

template <typename>
struct MemberOf;
// Recovers the owning struct from a pointer-to-member type, e.g. &OrderData::column gives
// OrderData, so get_member knows which payload to cast to.
template <typename Class, typename Field>
struct MemberOf<Field Class::*> {
    using type = Class;
};

// Getter of one read-only attribute: the member converted afresh each time.
template <auto Member>
PyObject* get_member(PyObject* self, void*) {
    using Payload = typename MemberOf<decltype(Member)>::type;
    // Converting on every read means repeated reads give equal but distinct objects, and changing
    // a returned list leaves the payload untouched.
    return guarded([&] { return to_py(payload_of<Payload>(self).*Member); });
}

template <auto Member>
constexpr PyGetSetDef attribute(const char* name) {
    // No setter is given, so assigning the attribute from Python raises AttributeError.
    return PyGetSetDef{name, get_member<Member>, nullptr, nullptr, nullptr};
}

// Entry with a null name that ends each attribute array; CPython stops reading the array there.
constexpr PyGetSetDef end_of_attributes = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Each array lists fields of the payload type that add_query_classes pairs with it, and get_member
// casts to that type, so an array must only be used with its own payload class.
PyGetSetDef query_attributes[] = {
    attribute<&QueryData::table>("table"),
    attribute<&QueryData::columns>("columns"),
    attribute<&QueryData::where_clause>("where_clause"),
    attribute<&QueryData::order_by>("order_by"),
    attribute<&QueryData::limit>("limit"),
    attribute<&QueryData::distinct>("distinct"),
    attribute<&QueryData::table_alias>("table_alias"),
    attribute<&QueryData::joins>("joins"),
    end_of_attributes,
};

PyGetSetDef comparison_attributes[] = {
    attribute<&ComparisonData::column>("column"),
    attribute<&ComparisonData::op>("op"),
    attribute<&ComparisonData::value>("value"),
    end_of_attributes,
};

// These fields are read straight from the parser's BoolOp, which is stored whole in each BoolOp
// object.
PyGetSetDef bool_op_attributes[] = {
    attribute<&BoolOp::op>("op"),
    attribute<&BoolOp::left>("left"),
    attribute<&BoolOp::right>("right"),
    end_of_attributes,
};

PyGetSetDef order_spec_attributes[] = {
    attribute<&OrderData::column>("column"),
    attribute<&OrderData::descending>("descending"),
    end_of_attributes,
};

PyGetSetDef join_info_attributes[] = {
    attribute<&JoinData::join_type>("join_type"),
    attribute<&JoinData::table>("table"),
    attribute<&JoinData::alias>("alias"),
    attribute<&JoinData::condition_sql>("condition_sql"),
    end_of_attributes,
};

// From here on, the parser's own statement structs are stored as they are, so every field type
// listed needs a matching to_py overload.
PyGetSetDef insert_attributes[] = {
    attribute<&InsertQuery::table>("table"),
    attribute<&InsertQuery::columns>("columns"),
    attribute<&InsertQuery::values>("values"),
    end_of_attributes,
};

PyGetSetDef update_attributes[] = {
    attribute<&UpdateQuery::table>("table"),
    attribute<&UpdateQuery::assignments>("assignments"),
    attribute<&UpdateQuery::where_clause>("where_clause"),
    end_of_attributes,
};

PyGetSetDef delete_attributes[] = {
    attribute<&DeleteQuery::table>("table"),
    attribute<&DeleteQuery::where_clause>("where_clause"),
    attribute<&DeleteQuery::mode>("mode"),
    end_of_attributes,
};

PyGetSetDef rename_field_attributes[] = {
    attribute<&AlterRenameFieldQuery::table>("table"),
    attribute<&AlterRenameFieldQuery::old_name>("old_name"),
    attribute<&AlterRenameFieldQuery::new_name>("new_name"),
    end_of_attributes,
};

PyGetSetDef drop_field_attributes[] = {
    attribute<&AlterDropFieldQuery::table>("table"),
    attribute<&AlterDropFieldQuery::field_name>("field_name"),
    end_of_attributes,
};

PyGetSetDef merge_fields_attributes[] = {
    attribute<&AlterMergeFieldsQuery::table>("table"),
    attribute<&AlterMergeFieldsQuery::sources>("sources"),
    attribute<&AlterMergeFieldsQuery::into>("into"),
    end_of_attributes,
};

// query here is the cut-out SQL text, not a parsed Query object.
PyGetSetDef create_view_attributes[] = {
    attribute<&CreateViewData::view_name>("view_name"),
    attribute<&CreateViewData::columns>("columns"),
    attribute<&CreateViewData::query>("query"),
    end_of_attributes,
};

PyGetSetDef drop_view_attributes[] = {
    attribute<&DropViewQuery::view_name>("view_name"),
    end_of_attributes,
};

// ---- Representations ------------------------------------------------------------

// A float in debug notation: plain decimals with at least one fractional
// digit between 1e-4 and 1e16, the shortest exponent form outside.
std::string debug_float(double number) {
    if (std::isnan(number)) {
        return "NaN";
    }
    if (std::isinf(number)) {
        return number < 0 ? "-inf" : "inf";
    }
    const double magnitude = std::fabs(number);
    // Zero counts as plain, so 0.0 and -0.0 take the decimal branch as well.
    if (magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        std::string text = format_float(number);
        // If format_float gives no decimal point, e.g. "2", then ".0" is appended to give "2.0".
        if (text.find('.') == std::string::npos) {
            text += ".0";
        }
        return text;
    }
    char buffer[64];
    // Scientific form without a precision gives the shortest digits that round-trip, such as
    // "1.5e-05".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // "1.5e-05" / "1e+16" become "1.5e-5" / "1e16".
    const std::size_t e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, exponent.find_first_not_of("+-"));
    // Leading zeros are removed but at least one digit is kept, e.g. "-05" becomes "5" with the
    // sign noted, giving "1.5e-5"; "+16" becomes "16", giving "1e16".
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

// Text in double quotes with backslash, double quote and control characters
// escaped.
std::string debug_string(const std::string& value) {
    std::string text = "\"";
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t start = pos;
        // Advances pos past one code point, so in the default branch a multi-byte character is
        // copied as its original bytes.
        const char32_t c = text::decode_next(value, pos);
        switch (c) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            case '\0': text += "\\0"; break;
            default:
                if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                    char escape[16];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
                    text += escape;
                } else {
                    text.append(value, start, pos - start);
                }
        }
    }
    return text + "\"";
}

// Renders a value as a tagged variant, e.g. Int(3), Float(2.0), String("a\"b") or List([Int(1),
// Null]); lists recurse element by element.
std::string debug_value(const SqlValue& value) {
    switch (value.kind()) {
        case SqlValue::Kind::String: return "String(" + debug_string(std::get<std::string>(value.storage)) + ")";
        case SqlValue::Kind::Int: return "Int(" + std::to_string(std::get<std::int64_t>(value.storage)) + ")";
        case SqlValue::Kind::Float: return "Float(" + debug_float(std::get<double>(value.storage)) + ")";
        case SqlValue::Kind::Bool: return std::get<bool>(value.storage) ? "Bool(true)" : "Bool(false)";
        case SqlValue::Kind::Null: return "Null";
        case SqlValue::Kind::List: {
            std::string text = "List([";
            const auto& items = std::get<std::vector<SqlValue>>(value.storage);
            for (std::size_t index = 0; index < items.size(); ++index) {
                if (index > 0) {
                    text += ", ";
                }
                text += debug_value(items[index]);
            }
            return text + "])";
        }
    }
    // Only reached for a kind outside the switch; it yields empty text.
    return "";
}

PyObject* query_repr(PyObject* self) {
    // Shows only the table name, e.g. Query(table=users).
    return guarded([&] { return make_str("Query(table=" + payload_of<QueryData>(self).table + ")"); });
}

PyObject* comparison_repr(PyObject* self) {
    return guarded([&] {
        const auto& comparison = payload_of<ComparisonData>(self);
        // The value is wrapped as Some(...), e.g. Some(Int(30)), or written None when absent.
        const std::string value = comparison.value ? "Some(" + debug_value(*comparison.value) + ")" : "None";
        return make_str("Comparison(" + comparison.column + ", " + compare_op_text(comparison.op) + ", " + value +
                        ")");
    });
}

PyObject* bool_op_repr(PyObject* self) {
    return guarded([&] {
        std::string text = "BoolOp(";
        // Only the operator is shown, not the operands.
        text += logic_op_text(payload_of<BoolOp>(self).op);
        return make_str(text + ")");
    });
}

PyObject* order_spec_repr(PyObject* self) {
    return guarded([&] {
        const auto& order = payload_of<OrderData>(self);
        // Renders as, e.g., OrderSpec(name, true).
        return make_str("OrderSpec(" + order.column + ", " + (order.descending ? "true" : "false") + ")");
    });
}

// ---- OrderSpec construction and comparison ------------------------------------------

PyObject* order_spec_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"column", "descending", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        // Format "O|O" makes column required and descending optional, so slots[1] stays null when
        // descending is omitted.
        unpack(args, kwargs, "O|O:OrderSpec", names, slots);
        OrderData order{arg_str(slots[0], "OrderSpec", "column"), arg_bool(slots[1], "OrderSpec", "descending")};
        // type is always OrderSpec itself: no class sets Py_TPFLAGS_BASETYPE, so none can be
        // subclassed.
        return make_instance(type, std::move(order));
    });
}

PyObject* order_spec_richcompare(PyObject* self, PyObject* other, int op) {
    // Only == and != between two OrderSpec objects are handled. Anything else returns
    // NotImplemented, so Python falls back to identity for == and != and raises TypeError for
    // ordering.
    const bool comparable = (op == Py_EQ || op == Py_NE) &&
                            PyObject_TypeCheck(other, reinterpret_cast<PyTypeObject*>(class_objects[OrderSpecClass]));
    if (!comparable) {
        return PyRef::borrow(Py_NotImplemented).release();
    }
    return guarded([&] {
        const auto& left = payload_of<OrderData>(self);
        const auto& right = payload_of<OrderData>(other);
        // Two specs are equal only when both the column text and the direction match.
        const bool equal = left.column == right.column && left.descending == right.descending;
        return to_py(op == Py_EQ ? equal : !equal);
    });
}

// ---- Class definitions ----------------------------------------------------------------

template <typename Payload>
void* dealloc_slot() {
    // The cast through destructor fixes the exact slot signature before the pointer is stored as
    // void*.
    return reinterpret_cast<void*>(static_cast<destructor>(dealloc<Payload>));
}

template <typename Function>
void* slot(Function function) {
    // PyType_Slot keeps every slot as void*; CPython casts it back according to the slot id.
    return reinterpret_cast<void*>(function);
}

// Fields left at their defaults mean the default object repr, refusal of construction, no
// comparison slot and an empty docstring.
struct ClassDefinition {
    const char* name;         // the attribute name in the module
    const char* qualified;    // the type's full name; must outlive the type
    // sizeof(Instance<Payload>), so each object has room for the header and the payload pointer.
    std::size_t basic_size;
    void* dealloc;
    PyGetSetDef* attributes;
    void* repr = nullptr;
    // Only OrderSpec can be created from Python; the others refuse.
    void* construct = nullptr;
    void* richcompare = nullptr;
    const char* doc = "";
};

PyRef create_class(const ClassDefinition& definition) {
    // The slot vector only needs to live for the PyType_FromSpec call; repr and richcompare are
    // added only when set.
    std::vector<PyType_Slot> slots = {
        {Py_tp_dealloc, definition.dealloc},
        {Py_tp_getset, definition.attributes},
        {Py_tp_doc, const_cast<char*>(definition.doc)},
        {Py_tp_new, definition.construct ? definition.construct : slot(refuse_construction)},
    };
    if (definition.repr) {
        slots.push_back({Py_tp_repr, definition.repr});
    }
    if (definition.richcompare) {
        slots.push_back({Py_tp_richcompare, definition.richcompare});
    }
    // PyType_FromSpec needs a zero slot to find the end of the list.
    slots.push_back({0, nullptr});
    // itemsize 0 because instances are fixed size, and Py_TPFLAGS_DEFAULT without BASETYPE makes
    // the classes final.
    PyType_Spec type_description = {definition.qualified, static_cast<int>(definition.basic_size), 0, Py_TPFLAGS_DEFAULT,
                        slots.data()};
    return check(PyType_FromSpec(&type_description));
}

template <typename Payload>
ClassDefinition plain_class(const char* name, const char* qualified, PyGetSetDef* attributes) {
    return ClassDefinition{name, qualified, sizeof(Instance<Payload>), dealloc_slot<Payload>(), attributes};
}

// ---- CREATE VIEW text ------------------------------------------------------------------

std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
    // Removes the prefix as often as it repeats, e.g. "CREATECREATE x" gives " x". The empty check
    // stops an endless loop, since an empty prefix always matches and removes nothing.
    if (prefix.empty()) {
        return text;
    }
    while (text.substr(0, prefix.size()) == prefix) {
        text.remove_prefix(prefix.size());
    }
    return text;
}

// The view's SELECT cut from the statement text: exact, case-sensitive
// removal of the all-upper or all-lower keywords, the name and the column
// list, so any other spelling leaves the whole text in place.
std::string view_query_text(std::string_view sql, const std::string& view_name, bool has_columns) {
    std::string_view rest = sql;
    // Example: "CREATE VIEW v (a, b) AS SELECT a FROM t" loses CREATE, then VIEW, then v, then
    // everything through ")", then AS, leaving "SELECT a FROM t".
    rest = text::trim_start(strip_repeated(strip_repeated(rest, "CREATE"), "create"));
    rest = text::trim_start(strip_repeated(strip_repeated(rest, "VIEW"), "view"));
    rest = text::trim_start(strip_repeated(rest, view_name));
    if (has_columns) {
        // Cuts at the first ")" in what is left, taken as the end of the column list.
        if (const std::size_t close = rest.find(')'); close != std::string_view::npos) {
            rest = text::trim_start(rest.substr(close + 1));
        }
    }
    // AS is removed only as "AS" or "as"; the final trim drops the space after it.
    if (rest.substr(0, 2) == "AS" || rest.substr(0, 2) == "as") {
        rest.remove_prefix(2);
    }
    return std::string(text::trim(rest));
}

// Explicit columns become their output names, ORDER BY entries become OrderData, and each join's
// ON clause is rendered back to SQL. The where clause is copied as a tree.
QueryData query_data(const SelectQuery& query) {
    QueryData data;
    data.table = query.table;
    if (const auto* items = std::get_if<std::vector<SelectExpr>>(&query.columns)) {
        data.columns.names.emplace();
        for (const SelectExpr& item : *items) {
            data.columns.names->push_back(item.output_name());
        }
    }
    data.where_clause = query.where_clause;
    if (query.order_by) {
        data.order_by.emplace();
        for (const OrderSpec& order : *query.order_by) {
            data.order_by->push_back(OrderData{order.column, order.descending});
        }
    }
    data.limit = query.limit;
    data.distinct = query.distinct;
    data.table_alias = query.table_alias;
    for (const JoinClause& join : query.joins) {
        // Any join type other than Left is labelled plain "JOIN".
        data.joins.push_back(JoinData{join.join_type == JoinType::Left ? "LEFT JOIN" : "JOIN", join.table, join.alias,
                                      where_clause_to_sql(join.on)});
    }
    return data;
}

}  // namespace

// Maps each kind to str, int, float, bool, None or list; the list goes through the vector
// overload, which calls back here for each element.
PyRef sqlvalue_to_py(const SqlValue& value) {
    switch (value.kind()) {
        case SqlValue::Kind::String: return make_str(std::get<std::string>(value.storage));
        case SqlValue::Kind::Int: return check(PyLong_FromLongLong(std::get<std::int64_t>(value.storage)));
        case SqlValue::Kind::Float: return check(PyFloat_FromDouble(std::get<double>(value.storage)));
        case SqlValue::Kind::Bool: return to_py(std::get<bool>(value.storage));
        case SqlValue::Kind::Null: return PyRef::borrow(Py_None);
        case SqlValue::Kind::List: return to_py(std::get<std::vector<SqlValue>>(value.storage));
    }
    // Only reached for a kind outside the switch; it gives None.
    return PyRef::borrow(Py_None);
}

// Only CREATE VIEW uses sql. SELECT is reshaped by query_data, and the other statements are stored
// as copies of the parser's structs.
PyRef statement_to_py(const Statement& statement, std::string_view sql) {
    if (const auto* select = std::get_if<SelectQuery>(&statement)) {
        return make_instance(QueryClass, query_data(*select));
    }
    if (const auto* insert = std::get_if<InsertQuery>(&statement)) {
        return make_instance(InsertQueryClass, *insert);
    }
    if (const auto* update = std::get_if<UpdateQuery>(&statement)) {
        return make_instance(UpdateQueryClass, *update);
    }
    if (const auto* remove = std::get_if<DeleteQuery>(&statement)) {
        return make_instance(DeleteQueryClass, *remove);
    }
    if (const auto* rename = std::get_if<AlterRenameFieldQuery>(&statement)) {
        return make_instance(AlterRenameFieldQueryClass, *rename);
    }
    if (const auto* drop = std::get_if<AlterDropFieldQuery>(&statement)) {
        return make_instance(AlterDropFieldQueryClass, *drop);
    }
    if (const auto* merge = std::get_if<AlterMergeFieldsQuery>(&statement)) {
        return make_instance(AlterMergeFieldsQueryClass, *merge);
    }
    if (const auto* view = std::get_if<CreateViewQuery>(&statement)) {
        return make_instance(CreateViewQueryClass,
                             CreateViewData{view->view_name, view->columns,
                                            view_query_text(sql, view->view_name, view->columns.has_value())});
    }
    // std::get throws bad_variant_access if the statement is of any kind not tested above.
    return make_instance(DropViewQueryClass, std::get<DropViewQuery>(statement));
}

// Must run before any instance is made by class id. Four classes get extra slots before the table
// is built; the rest are plain.
void add_query_classes(PyObject* module) {
    ClassDefinition order_spec = plain_class<OrderData>("OrderSpec", "vorn._native.OrderSpec", order_spec_attributes);
    order_spec.repr = slot(order_spec_repr);
    order_spec.construct = slot(order_spec_new);
    order_spec.richcompare = slot(order_spec_richcompare);
    order_spec.doc = "OrderSpec(column, descending=False)\n--\n\n";
    ClassDefinition query = plain_class<QueryData>("Query", "vorn._native.Query", query_attributes);
    query.repr = slot(query_repr);
    ClassDefinition comparison =
        plain_class<ComparisonData>("Comparison", "vorn._native.Comparison", comparison_attributes);
    comparison.repr = slot(comparison_repr);
    ClassDefinition bool_op = plain_class<BoolOp>("BoolOp", "vorn._native.BoolOp", bool_op_attributes);
    bool_op.repr = slot(bool_op_repr);

    // Order must follow ClassId, since entry i here becomes class_objects[i].
    const ClassDefinition definitions[ClassCount] = {
        query,
        comparison,
        bool_op,
        order_spec,
        plain_class<JoinData>("JoinInfo", "vorn._native.JoinInfo", join_info_attributes),
        plain_class<InsertQuery>("InsertQuery", "vorn._native.InsertQuery", insert_attributes),
        plain_class<UpdateQuery>("UpdateQuery", "vorn._native.UpdateQuery", update_attributes),
        plain_class<DeleteQuery>("DeleteQuery", "vorn._native.DeleteQuery", delete_attributes),
        plain_class<AlterRenameFieldQuery>("AlterRenameFieldQuery", "vorn._native.AlterRenameFieldQuery",
                                           rename_field_attributes),
        plain_class<AlterDropFieldQuery>("AlterDropFieldQuery", "vorn._native.AlterDropFieldQuery",
                                         drop_field_attributes),
        plain_class<AlterMergeFieldsQuery>("AlterMergeFieldsQuery", "vorn._native.AlterMergeFieldsQuery",
                                           merge_fields_attributes),
        plain_class<CreateViewData>("CreateViewQuery", "vorn._native.CreateViewQuery", create_view_attributes),
        plain_class<DropViewQuery>("DropViewQuery", "vorn._native.DropViewQuery", drop_view_attributes),
    };
    for (std::size_t index = 0; index < ClassCount; ++index) {
        PyRef type = create_class(definitions[index]);
        // Kept for the life of the process: instances are made from it.
        class_objects[index] = PyRef(type).release();
        // PyModule_AddObject takes over the reference only when it succeeds, so type gives up its
        // ownership only after the status check.
        check_status(PyModule_AddObject(module, definitions[index].name, type.get()));
        type.release();  // the module now owns this reference
    }
}

}  // namespace vorn::py
