// Implementation of the binding layer: conversions, argument checks and the
// mapping from VornError kinds to Python exception types.

#include "module/binding.hpp"

#include <dlfcn.h>

#include <cstdarg>

namespace vorn::py {

// On success the new reference is taken over without an increment. On NULL the failed API call has
// already set the Python exception, so only the throw is needed, and the guard then returns NULL.
PyRef check(PyObject* object) {
    if (object == nullptr) {
        throw PythonErrorSet{};
    }
    return PyRef::steal(object);
}

// Python API calls report failure as a negative status with an exception already set; zero and
// positive results pass.
void check_status(int status) {
    if (status < 0) {
        throw PythonErrorSet{};
    }
}

PyRef make_str(std::string_view text) {
    // Core text is UTF-8 already; "replace" keeps a stray invalid byte from
    // turning a whole result into an exception.
    return check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

namespace {

using BorrowUtf8 = const char* (*)(PyObject*, Py_ssize_t*);

// The interpreter's own accessor to the UTF-8 text it caches in a str (for
// ASCII text the str's characters themselves): every interpreter we load into
// exports it, but the stable ABI only declares it from 3.10 on, so it is looked
// up once; null means every text is encoded into a new bytes object instead.
BorrowUtf8 borrow_utf8() noexcept {
    // As a function-local static, the symbol lookup runs once, on first use, and later calls
    // return the cached pointer.
    static const BorrowUtf8 function =
        reinterpret_cast<BorrowUtf8>(dlsym(RTLD_DEFAULT, "PyUnicode_AsUTF8AndSize"));
    return function;
}

}  // namespace

Utf8View::Utf8View(PyObject* object) {
    if (const BorrowUtf8 borrow = borrow_utf8()) {
        Py_ssize_t size = 0;
        const char* data = borrow(object, &size);
        // The accessor returns null with an exception set when the str cannot be encoded, for
        // example one holding a lone surrogate.
        if (data == nullptr) {
            throw PythonErrorSet{};
        }
        text_ = std::string_view(data, static_cast<std::size_t>(size));
        return;
    }
    // On this path the bytes object is kept in holder_, so the view into its buffer stays valid
    // for the life of this Utf8View.
    holder_ = check(PyUnicode_AsUTF8String(object));
    char* data = nullptr;
    Py_ssize_t size = 0;
    check_status(PyBytes_AsStringAndSize(holder_.get(), &data, &size));
    text_ = std::string_view(data, static_cast<std::size_t>(size));
}

void set_item(PyObject* dict, const char* key, const PyRef& value) {
    check_status(PyDict_SetItemString(dict, key, value.get()));
}

// Copies the view into an owned string, so the result stays valid after the str object is
// released.
std::string str_to_utf8(PyObject* object) { return std::string(Utf8View(object).text()); }

std::string str_of(PyObject* object) {
    // PyObject_Str may run the object's own __str__, which can raise; that failure surfaces
    // through check.
    PyRef text = check(PyObject_Str(object));
    return str_to_utf8(text.get());
}

namespace {

std::string type_name_of(PyObject* object) {
    PyRef type = PyRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(object)));
    // A failed __name__ lookup is cleared and reported as "object", so building a TypeError
    // message does not replace it with an unrelated error.
    PyRef name = PyRef::steal(PyObject_GetAttrString(type.get(), "__name__"));
    if (!name) {
        PyErr_Clear();
        return "object";
    }
    return str_of(name.get());
}

}  // namespace

// For example, an int passed as argument 'path' of load gives "load() argument 'path' must be str,
// not int". The function never returns normally.
void raise_arg_type(PyObject* object, const char* function, const char* name, const char* what) {
    const std::string type_name = type_name_of(object);
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %s", function, name, what,
                 type_name.c_str());
    throw PythonErrorSet{};
}

std::string arg_str(PyObject* object, const char* function, const char* name) {
    if (!PyUnicode_Check(object)) {
        raise_arg_type(object, function, name, "str");
    }
    return str_to_utf8(object);
}

namespace {

// The encoded bytes are copied with their explicit size, so an embedded NUL survives the copy and
// is caught by the check just after.
std::string fs_encode(PyObject* object) {
    PyRef bytes = check(PyUnicode_EncodeFSDefault(object));
    char* data = nullptr;
    Py_ssize_t size = 0;
    check_status(PyBytes_AsStringAndSize(bytes.get(), &data, &size));
    std::string path(data, static_cast<std::size_t>(size));
    refuse_embedded_null(path);
    return path;
}

}  // namespace

void refuse_embedded_null(std::string_view path) {
    // The system calls end a path at its first NUL, so "a.md\0.bak" would
    // quietly act on "a.md"; Python's own file functions refuse it the same way.
    if (path.find('\0') != std::string_view::npos) {
        PyErr_SetString(PyExc_ValueError, "embedded null byte");
        throw PythonErrorSet{};
    }
}

std::string arg_path(PyObject* object, const char* function, const char* name) {
    if (!PyUnicode_Check(object)) {
        raise_arg_type(object, function, name, "str");
    }
    return fs_encode(object);
}

std::optional<std::string> arg_optional_path(PyObject* object, const char* function, const char* name) {
    // A null slot, meaning an optional argument the caller left out, is treated exactly like an
    // explicit None.
    if (object == nullptr || object == Py_None) {
        return std::nullopt;
    }
    if (!PyUnicode_Check(object)) {
        raise_arg_type(object, function, name, "str or None");
    }
    return fs_encode(object);
}

std::optional<std::string> arg_optional_str(PyObject* object, const char* function, const char* name) {
    if (object == nullptr || object == Py_None) {
        return std::nullopt;
    }
    if (!PyUnicode_Check(object)) {
        raise_arg_type(object, function, name, "str or None");
    }
    return str_to_utf8(object);
}

bool arg_bool(PyObject* object, const char* function, const char* name) {
    if (object == nullptr) {
        return false;
    }
    // PyBool_Check accepts only True and False, so 1, 0 or other truthy objects raise TypeError
    // instead of being coerced; an omitted argument means false.
    if (!PyBool_Check(object)) {
        raise_arg_type(object, function, name, "bool");
    }
    return object == Py_True;
}

std::vector<std::string> arg_str_sequence(PyObject* object, const char* function, const char* name) {
    // The str test comes first because a str also passes PySequence_Check.
    if (PyUnicode_Check(object) || !PySequence_Check(object)) {
        raise_arg_type(object, function, name, "a sequence of str");
    }
    const Py_ssize_t size = PySequence_Size(object);
    // A negative size means the length lookup raised, and its exception is already set.
    if (size < 0) {
        throw PythonErrorSet{};
    }
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t index = 0; index < size; ++index) {
        // Each item is fetched as a new reference; if the lookup fails, for instance because the
        // sequence shrank while earlier items were converted, check throws.
        const PyRef item = check(PySequence_GetItem(object, index));
        if (!PyUnicode_Check(item.get())) {
            const std::string type_name = type_name_of(item.get());
            // For example, ["a", "b", 3] gives "must be a sequence of str, but item 2 is int"; the
            // index counts from zero.
            PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a sequence of str, but item %zd is %s",
                         function, name, index, type_name.c_str());
            throw PythonErrorSet{};
        }
        texts.push_back(str_to_utf8(item.get()));
    }
    return texts;
}

std::string arg_file_name(PyObject* object, const char* function, const char* name) {
    // Unlike arg_path, the name stays UTF-8 text rather than being encoded for the filesystem;
    // only the NUL test is added.
    std::string file_name = arg_str(object, function, name);
    refuse_embedded_null(file_name);
    return file_name;
}

std::optional<std::string> arg_optional_file_name(PyObject* object, const char* function, const char* name) {
    std::optional<std::string> file_name = arg_optional_str(object, function, name);
    if (file_name) {
        refuse_embedded_null(*file_name);
    }
    return file_name;
}

std::vector<std::string> arg_file_name_sequence(PyObject* object, const char* function, const char* name) {
    std::vector<std::string> file_names = arg_str_sequence(object, function, name);
    for (const std::string& file_name : file_names) {
        refuse_embedded_null(file_name);
    }
    return file_names;
}

std::optional<std::vector<std::string>> arg_optional_str_sequence(PyObject* object, const char* function,
                                                                  const char* name) {
    if (object == nullptr || object == Py_None) {
        return std::nullopt;
    }
    // Checked here as well so that the message lists "or None" among the accepted types;
    // arg_str_sequence then runs the same test again.
    if (PyUnicode_Check(object) || !PySequence_Check(object)) {
        raise_arg_type(object, function, name, "a sequence of str or None");
    }
    return arg_str_sequence(object, function, name);
}

// The dict is returned borrowed, without a new reference, so it stays valid only while the
// caller's argument holds it.
PyObject* arg_dict(PyObject* object, const char* function, const char* name) {
    if (!PyDict_Check(object)) {
        raise_arg_type(object, function, name, "dict");
    }
    return object;
}

PyRef vorn_to_py_err(VornError error) {
    // RuntimeError is the starting value, so a kind not named in the switch still yields a usable
    // exception.
    PyObject* type = PyExc_RuntimeError;
    switch (error.kind()) {
        case VornError::Kind::SchemaNotFound:
            type = PyExc_FileNotFoundError;
            break;
        case VornError::Kind::SchemaInvalid:
        case VornError::Kind::ConfigInvalid:
            type = PyExc_ValueError;
            break;
        case VornError::Kind::Parse:
        case VornError::Kind::QueryParse:
        case VornError::Kind::QueryExecution:
        case VornError::Kind::JournalRecovery:
        case VornError::Kind::Other:
        case VornError::Kind::Io:
            type = PyExc_RuntimeError;
            break;
    }
    // The error's display text becomes the sole constructor argument; calling the type creates the
    // instance without raising it.
    PyRef text = make_str(error.display());
    return check(PyObject_CallFunctionObjArgs(type, text.get(), nullptr));
}

void raise_vorn_error(VornError error) {
    try {
        PyRef exception = vorn_to_py_err(std::move(error));
        // The pending error is set from the instance's own type and the instance itself, so the
        // message built above is kept unchanged.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
    } catch (const PythonErrorSet&) {
        // Building the exception failed; that failure is now pending instead.
    }
}

namespace {
// Created once while the module initialises and never changed afterwards.
PyObject* internal_fault = nullptr;
}  // namespace

PyObject* internal_fault_type() { return internal_fault; }

void create_internal_fault_type() {
    // A second call does nothing. The new type is released from its PyRef, so the static holds
    // that reference for the life of the process. Deriving from BaseException keeps it out of
    // ordinary "except Exception" handlers.
    if (internal_fault == nullptr) {
        internal_fault = check(PyErr_NewExceptionWithDoc(
                                   "vorn._native.InternalFault",
                                   "A broken invariant inside vorn's native core (a bug, never bad input).",
                                   PyExc_BaseException, nullptr))
                             .release();
    }
}

// Each slot receives a borrowed reference. Slots for optional arguments that were not passed are
// left as they were, so callers that start them as null can test for nullptr. count must match the
// number of O codes in format, and names must end with a null entry, which is why the unpack
// template passes N - 1.
void unpack_args(PyObject* args, PyObject* kwargs, const char* format, const char* const* names,
                 PyObject** slots, std::size_t count) {
    // PyArg_ParseTupleAndKeywords is variadic; up to nine object slots cover
    // every function of the module.
    PyObject** s = slots;
    // The keyword list parameter of the API is declared without const, so const is cast away only
    // to match that signature.
    char** keywords = const_cast<char**>(names);
    // Starts as failure so the default branch, which only sets SystemError, also ends in the throw
    // below.
    int ok = 0;
    switch (count) {
        case 1: ok = PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &s[0]); break;
        case 2: ok = PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &s[0], &s[1]); break;
        case 3: ok = PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &s[0], &s[1], &s[2]); break;
        case 4:
            ok = PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &s[0], &s[1], &s[2], &s[3]);
            break;
        case 5:
            ok = PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &s[0], &s[1], &s[2], &s[3], &s[4]);
            break;
        case 6:
            ok = PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &s[0], &s[1], &s[2], &s[3], &s[4],
                                             &s[5]);
            break;
        case 7:
            ok = PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &s[0], &s[1], &s[2], &s[3], &s[4],
                                             &s[5], &s[6]);
            break;
        case 8:
            ok = PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &s[0], &s[1], &s[2], &s[3], &s[4],
                                             &s[5], &s[6], &s[7]);
            break;
        case 9:
            ok = PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &s[0], &s[1], &s[2], &s[3], &s[4],
                                             &s[5], &s[6], &s[7], &s[8]);
            break;
        default:
            PyErr_SetString(PyExc_SystemError, "too many arguments for unpack_args");
            break;
    }
    if (!ok) {
        throw PythonErrorSet{};
    }
}

}  // namespace vorn::py
