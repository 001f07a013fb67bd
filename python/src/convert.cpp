// Python conversions of core values.

#include "convert.hpp"

namespace vorn::py {

// Recursive conversion: sequences and mappings call back in for each child, so nesting depth
// follows the YAML tree.
PyRef yaml_value_to_py(const yaml::Node& node) {
    using Kind = yaml::Node::Kind;
    switch (node.kind) {
        case Kind::Null:
        // A tagged node becomes None wherever it appears as a value, whatever it wraps.
        case Kind::Tagged:
            return PyRef::borrow(Py_None);
        case Kind::Bool:
            return PyRef::borrow(node.boolean ? Py_True : Py_False);
        case Kind::Int:
            return check(PyLong_FromLongLong(node.integer));
        case Kind::UInt:
            // Every UInt becomes a float, which loses precision above 2^53; for example,
            // 18446744073709551615 becomes 1.8446744073709552e+19.
            return check(PyFloat_FromDouble(static_cast<double>(node.unsigned_integer)));
        case Kind::Float:
            return check(PyFloat_FromDouble(node.real));
        case Kind::String:
            return make_str(node.text);
        case Kind::Sequence: {
            PyRef list = check(PyList_New(static_cast<Py_ssize_t>(node.items.size())));
            for (std::size_t i = 0; i < node.items.size(); ++i) {
                // PyList_SetItem steals the reference.
                PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), yaml_value_to_py(node.items[i]).release());
            }
            return list;
        }
        case Kind::Mapping: {
            PyRef dict = check(PyDict_New());
            for (const yaml::MappingEntry& entry : node.entries) {
                // Keys are read through untagged(), so a tagged string key still counts. An entry
                // whose key is any other kind is dropped without an error.
                const yaml::Node& key = entry.key.untagged();
                if (key.kind != Kind::String) {
                    continue;
                }
                PyRef key_object = make_str(key.text);
                PyRef value = yaml_value_to_py(entry.value);
                // With duplicate keys, PyDict_SetItem lets the later entry overwrite the earlier
                // one.
                check_status(PyDict_SetItem(dict.get(), key_object.get(), value.get()));
            }
            return dict;
        }
    }
    // Reached only for a kind outside the cases above.
    return PyRef::borrow(Py_None);
}

}  // namespace vorn::py
