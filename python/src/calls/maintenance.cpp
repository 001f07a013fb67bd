// Module functions for file maintenance: stamps, atomic writes, journal
// recovery and file-name slugs.

#include "calls/functions.hpp"
#include "vorn/api/writer.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/model/value.hpp"
#include "vorn/api/stamp.hpp"
#include "vorn/storage/txn.hpp"

namespace vorn::py {

namespace {

// A date-time, a date-time with fraction, or a date taken at midnight; any
// other text means "now".
std::optional<DateTime> stamp_moment(const std::optional<std::string>& today) {
    if (!today) {
        return std::nullopt;
    }
    if (std::optional<DateTime> moment = parse_datetime(*today)) {
        return moment;
    }
    if (std::optional<Date> day = parse_date(*today)) {
        return DateTime{static_cast<std::int64_t>(day->days) * 86400, 0};
    }
    return std::nullopt;
}

}  // namespace

const char stamp_file_doc[] =
    "stamp_file(path, today=None)\n--\n\n"
    "Stamp a single file: add/update created and modified timestamps.";

PyObject* stamp_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "today", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "O|O:stamp_file", names, slots);
        const std::string path = arg_path(slots[0], "stamp_file", "path");
        const std::optional<std::string> today = arg_optional_str(slots[1], "stamp_file", "today");
        const StampResult result = vorn::stamp_file(path, stamp_moment(today));
        PyRef dict = check(PyDict_New());
        set_item(dict.get(), "created_set", py_bool(result.created_set));
        set_item(dict.get(), "modified_updated", py_bool(result.modified_updated));
        return dict;
    });
}

const char atomic_write_doc[] =
    "atomic_write(path, content)\n--\n\n"
    "Write content to the file through a temporary file and a rename.";

PyObject* atomic_write(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "content", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:atomic_write", names, slots);
        const std::string path = arg_path(slots[0], "atomic_write", "path");
        const std::string content = arg_str(slots[1], "atomic_write", "content");
        vorn::atomic_write(path, content);
        return PyRef::borrow(Py_None);
    });
}

const char recover_journal_doc[] =
    "recover_journal(folder)\n--\n\n"
    "Recover journal if one exists. Returns true if recovery was performed.";

PyObject* recover_journal(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"folder", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:recover_journal", names, slots);
        const std::string folder = arg_path(slots[0], "recover_journal", "folder");
        return py_bool(vorn::recover_journal(folder));
    });
}

const char slugify_doc[] = "slugify(text, max_length=None)\n--\n\n";

PyObject* slugify(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"text", "max_length", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "O|O:slugify", names, slots);
        const std::string title = arg_str(slots[0], "slugify", "text");
        std::size_t max_length = 80;
        if (slots[1] != nullptr && slots[1] != Py_None) {
            if (!PyLong_Check(slots[1]) || PyBool_Check(slots[1])) {
                raise_arg_type(slots[1], "slugify", "max_length", "int or None");
            }
            max_length = PyLong_AsSize_t(slots[1]);  // OverflowError for negative values
            if (max_length == static_cast<std::size_t>(-1) && PyErr_Occurred() != nullptr) {
                throw PythonErrorSet{};
            }
        }
        return make_str(vorn::slugify(title, max_length));
    });
}

}  // namespace vorn::py
