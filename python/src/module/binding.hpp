// The small layer every binding file stands on: an owning PyObject handle,
// string conversion, argument checks that name the argument, and the guard
// that turns C++ failures into exactly one Python exception per call.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/base/errors.hpp"

namespace vorn::py {

// Owns one strong reference; the only place that decrements reference counts.
class PyRef {
public:
    PyRef() noexcept = default;
    static PyRef steal(PyObject* object) noexcept { return PyRef(object); }
    static PyRef borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return PyRef(object);
    }
    PyRef(const PyRef& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
    PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PyRef& operator=(PyRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~PyRef() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    // Hands the reference to the caller (for returning to the interpreter).
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit PyRef(PyObject* object) noexcept : object_(object) {}
    PyObject* object_ = nullptr;
};

// Thrown when a Python API call failed and left its exception set; the entry
// guard then just returns NULL.
struct PythonErrorSet {};

// Throws PythonErrorSet when `object` is NULL, else takes ownership of it.
PyRef check(PyObject* object);
// Throws PythonErrorSet when a Python API status code reports failure.
void check_status(int status);

PyRef make_str(std::string_view text);
inline PyRef py_bool(bool flag) { return PyRef::borrow(flag ? Py_True : Py_False); }
// dict[key] = value for a dict being built; throws PythonErrorSet on failure.
void set_item(PyObject* dict, const char* key, const PyRef& value);
// The UTF-8 text of a `str` object; throws PythonErrorSet on failure.
std::string str_to_utf8(PyObject* object);

// The UTF-8 text of a `str` object without a copy where the interpreter can
// lend it: the text stays valid while the view and the str are alive.
class Utf8View {
public:
    explicit Utf8View(PyObject* object);
    std::string_view text() const noexcept { return text_; }

private:
    PyRef holder_;  // the encoded bytes when the text could not be borrowed
    std::string_view text_;
};
// Python's str() of any object, as UTF-8.
std::string str_of(PyObject* object);

// Argument checks. Each raises TypeError "{function}() argument '{name}' must
// be {what}, not {type}" and throws PythonErrorSet on a wrong type.
std::string arg_str(PyObject* object, const char* function, const char* name);
// A path given as `str`, encoded like os.fsencode (UTF-8 with surrogateescape),
// so names that are not valid UTF-8 still reach the right file.
std::string arg_path(PyObject* object, const char* function, const char* name);
std::optional<std::string> arg_optional_path(PyObject* object, const char* function, const char* name);
// Raises ValueError "embedded null byte" for a path holding a NUL (which the
// system would take as its end) and throws PythonErrorSet. The path
// arguments above call it; a path read from inside another argument must too.
void refuse_embedded_null(std::string_view path);
std::optional<std::string> arg_optional_str(PyObject* object, const char* function, const char* name);
// A document's file name within a table folder: a str without NUL, which the
// system would take as the name's end and so act on another file.
std::string arg_file_name(PyObject* object, const char* function, const char* name);
std::optional<std::string> arg_optional_file_name(PyObject* object, const char* function, const char* name);
std::vector<std::string> arg_file_name_sequence(PyObject* object, const char* function, const char* name);
bool arg_bool(PyObject* object, const char* function, const char* name);
// A sequence of str that is not itself a str (which would pass as a sequence
// of one-character strings).
std::vector<std::string> arg_str_sequence(PyObject* object, const char* function, const char* name);
std::optional<std::vector<std::string>> arg_optional_str_sequence(PyObject* object, const char* function,
                                                                  const char* name);
// A dict (or subclass), borrowed.
PyObject* arg_dict(PyObject* object, const char* function, const char* name);
[[noreturn]] void raise_arg_type(PyObject* object, const char* function, const char* name, const char* what);

// Maps a VornError to a new (not raised) exception object of its kind's type.
PyRef vorn_to_py_err(VornError error);
// Sets the mapped exception as the pending Python error.
void raise_vorn_error(VornError error);
// The exception type for internal faults (derives from BaseException).
PyObject* internal_fault_type();
void create_internal_fault_type();

// Runs `body` (returning PyRef) and converts any failure into the pending
// Python exception; returns the new reference or NULL.
template <typename Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body().release();
    } catch (const PythonErrorSet&) {
        return nullptr;
    } catch (VornError& error) {
        raise_vorn_error(std::move(error));
        return nullptr;
    } catch (const std::exception& fault) {
        PyErr_SetString(internal_fault_type(), fault.what());
        return nullptr;
    } catch (...) {
        PyErr_SetString(internal_fault_type(), "unknown internal fault");
        return nullptr;
    }
}

// Unpacks (args, kwargs) into `slots` with PyArg_ParseTupleAndKeywords and
// the format of `O`s; throws PythonErrorSet on a missing or unknown argument.
void unpack_args(PyObject* args, PyObject* kwargs, const char* format, const char* const* names,
                 PyObject** slots, std::size_t count);

template <std::size_t N>
void unpack(PyObject* args, PyObject* kwargs, const char* format, const char* const (&names)[N],
            PyObject* (&slots)[N - 1]) {
    unpack_args(args, kwargs, format, names, slots, N - 1);
}

}  // namespace vorn::py
