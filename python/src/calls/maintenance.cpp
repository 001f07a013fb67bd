// Module functions for file maintenance: stamps, atomic writes, journal
// recovery, the per-file field migrations and the schema rewrite, and
// file-name slugs.

#include "calls/functions.hpp"

#include <limits>

#include "vorn/api/writer.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/model/value.hpp"
#include "vorn/api/stamp.hpp"
#include "vorn/storage/migrate.hpp"
#include "vorn/storage/txn.hpp"

namespace vorn::py {

namespace {

// A date-time, a date-time with fraction, or a date taken at midnight; any
// other text means "now".
std::optional<DateTime> stamp_moment(const std::optional<std::string>& today) {
    // With no text given the result is empty, which stamp_file receives the same way as unreadable
    // text.
    if (!today) {
        return std::nullopt;
    }
    // The full date-time form is tried first, so text with a time of day keeps it.
    if (std::optional<DateTime> moment = parse_datetime(*today)) {
        return moment;
    }
    if (std::optional<Date> day = parse_date(*today)) {
        // A bare date is taken at midnight; the cast makes the multiply by the 86400 seconds of a
        // day run in 64 bits, whatever the type of days, so for example days 3 gives
        // DateTime{259200, 0}.
        return DateTime{static_cast<std::int64_t>(day->days) * 86400, 0};
    }
    // No exception is raised for unreadable text, so a mistyped today is never reported to the
    // caller.
    return std::nullopt;
}

}  // namespace

const char stamp_file_doc[] =
    "stamp_file(path, today=None)\n--\n\n"
    "Stamp a single file: add/update created and modified timestamps.";

// Returns a dict telling which stamps the core changed; today is optional.
PyObject* stamp_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "today", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "O|O:stamp_file", names, slots);
        const std::string path = arg_path(slots[0], "stamp_file", "path");
        const std::optional<std::string> today = arg_optional_str(slots[1], "stamp_file", "today");
        // The moment is resolved here, before the core is called, so the core sees either a parsed
        // time or none.
        const StampResult result = vorn::stamp_file(path, stamp_moment(today));
        PyRef dict = check(PyDict_New());
        set_item(dict.get(), "created_set", py_bool(result.created_set));
        set_item(dict.get(), "modified_updated", py_bool(result.modified_updated));
        // Both keys are always present, each holding a Python bool.
        return dict;
    });
}

const char atomic_write_doc[] =
    "atomic_write(path, content)\n--\n\n"
    "Write content to the file through a temporary file and a rename.";

// Both arguments are required; content must be a str converted by arg_str, while path is converted
// as a file-system path.
PyObject* atomic_write(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "content", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:atomic_write", names, slots);
        const std::string path = arg_path(slots[0], "atomic_write", "path");
        const std::string content = arg_str(slots[1], "atomic_write", "content");
        // Nothing is returned on success, so Python gets None.
        vorn::atomic_write(path, content);
        return PyRef::borrow(Py_None);
    });
}

const char recover_journal_doc[] =
    "recover_journal(folder)\n--\n\n"
    "Recover journal if one exists. Returns true if recovery was performed.";

// The folder is passed as a path, and the core's bool becomes a Python bool.
PyObject* recover_journal(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"folder", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:recover_journal", names, slots);
        const std::string folder = arg_path(slots[0], "recover_journal", "folder");
        return py_bool(vorn::recover_journal(folder));
    });
}

const char rename_frontmatter_key_in_file_doc[] =
    "rename_frontmatter_key_in_file(path, old_key, new_key)\n--\n\n"
    "Migrate: rename frontmatter key in file.";

// The path is converted as a file-system path and the keys as str, then the core's bool is
// returned as a Python bool.
PyObject* rename_frontmatter_key_in_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "old_key", "new_key", nullptr};
        PyObject* slots[3] = {nullptr, nullptr, nullptr};
        unpack(args, kwargs, "OOO:rename_frontmatter_key_in_file", names, slots);
        // The function name is held once and handed to every argument converter for its messages.
        const char* function = "rename_frontmatter_key_in_file";
        const std::string path = arg_path(slots[0], function, "path");
        const std::string old_key = arg_str(slots[1], function, "old_key");
        const std::string new_key = arg_str(slots[2], function, "new_key");
        return py_bool(vorn::rename_frontmatter_key_in_file(path, old_key, new_key));
    });
}

const char drop_frontmatter_key_in_file_doc[] = "drop_frontmatter_key_in_file(path, key)\n--\n\n";

// Removing a key takes only the path and the key name; the core's bool is passed through.
PyObject* drop_frontmatter_key_in_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "key", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:drop_frontmatter_key_in_file", names, slots);
        const char* function = "drop_frontmatter_key_in_file";
        const std::string path = arg_path(slots[0], function, "path");
        const std::string key = arg_str(slots[1], function, "key");
        return py_bool(vorn::drop_frontmatter_key_in_file(path, key));
    });
}

const char rename_section_in_file_doc[] = "rename_section_in_file(path, old_name, new_name, normalize)\n--\n\n";

PyObject* rename_section_in_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "old_name", "new_name", "normalize", nullptr};
        PyObject* slots[4] = {nullptr, nullptr, nullptr, nullptr};
        unpack(args, kwargs, "OOOO:rename_section_in_file", names, slots);
        const char* function = "rename_section_in_file";
        const std::string path = arg_path(slots[0], function, "path");
        const std::string old_name = arg_str(slots[1], function, "old_name");
        const std::string new_name = arg_str(slots[2], function, "new_name");
        const bool normalize = arg_bool(slots[3], function, "normalize");
        // All four arguments are required, normalize included; unlike parse_file there is no
        // default.
        return py_bool(vorn::rename_section_in_file(path, old_name, new_name, normalize));
    });
}

const char drop_section_in_file_doc[] = "drop_section_in_file(path, name, normalize)\n--\n\n";

PyObject* drop_section_in_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "name", "normalize", nullptr};
        PyObject* slots[3] = {nullptr, nullptr, nullptr};
        unpack(args, kwargs, "OOO:drop_section_in_file", names, slots);
        const char* function = "drop_section_in_file";
        const std::string path = arg_path(slots[0], function, "path");
        const std::string name = arg_str(slots[1], function, "name");
        const bool normalize = arg_bool(slots[2], function, "normalize");
        return py_bool(vorn::drop_section_in_file(path, name, normalize));
    });
}

const char merge_sections_in_file_doc[] = "merge_sections_in_file(path, sources, into, normalize)\n--\n\n";

PyObject* merge_sections_in_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "sources", "into", "normalize", nullptr};
        PyObject* slots[4] = {nullptr, nullptr, nullptr, nullptr};
        unpack(args, kwargs, "OOOO:merge_sections_in_file", names, slots);
        const char* function = "merge_sections_in_file";
        const std::string path = arg_path(slots[0], function, "path");
        // sources accepts a sequence of str, converted into a vector in the same order.
        const std::vector<std::string> sources = arg_str_sequence(slots[1], function, "sources");
        const std::string into = arg_str(slots[2], function, "into");
        const bool normalize = arg_bool(slots[3], function, "normalize");
        return py_bool(vorn::merge_sections_in_file(path, sources, into, normalize));
    });
}

const char update_schema_doc[] =
    "update_schema(schema_path, rename_fm_old=None, rename_fm_new=None, drop_fm=None, rename_sec_old=None, "
    "rename_sec_new=None, drop_sec=None, merge_sources=None, merge_into=None)\n--\n\n";

// Every argument but schema_path is optional, so one call can apply any mix of the five edits;
// only the edits given are set on the SchemaEdit.
PyObject* update_schema(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"schema_path", "rename_fm_old",  "rename_fm_new",
                                            "drop_fm",     "rename_sec_old", "rename_sec_new",
                                            "drop_sec",    "merge_sources",  "merge_into",
                                            nullptr};
        // Value-initialized, so each omitted optional argument stays null for the converters.
        PyObject* slots[9] = {};
        // schema_path is the only required argument; the other eight may be given by position or
        // by keyword.
        unpack(args, kwargs, "O|OOOOOOOO:update_schema", names, slots);
        const char* function = "update_schema";
        const std::string schema_path = arg_path(slots[0], function, "schema_path");
        const std::optional<std::string> rename_fm_old = arg_optional_str(slots[1], function, "rename_fm_old");
        const std::optional<std::string> rename_fm_new = arg_optional_str(slots[2], function, "rename_fm_new");
        const std::optional<std::string> drop_fm = arg_optional_str(slots[3], function, "drop_fm");
        const std::optional<std::string> rename_sec_old = arg_optional_str(slots[4], function, "rename_sec_old");
        const std::optional<std::string> rename_sec_new = arg_optional_str(slots[5], function, "rename_sec_new");
        const std::optional<std::string> drop_sec = arg_optional_str(slots[6], function, "drop_sec");
        const std::optional<std::vector<std::string>> merge_sources =
            arg_optional_str_sequence(slots[7], function, "merge_sources");
        const std::optional<std::string> merge_into = arg_optional_str(slots[8], function, "merge_into");

        // A pair given by half is no change at all, not an error.
        SchemaEdit edit;
        if (rename_fm_old && rename_fm_new) {
            edit.rename_frontmatter_key = Rename{*rename_fm_old, *rename_fm_new};
        }
        // A drop is a single name, copied across as given, and empty when omitted.
        edit.drop_frontmatter_key = drop_fm;
        if (rename_sec_old && rename_sec_new) {
            edit.rename_section = Rename{*rename_sec_old, *rename_sec_new};
        }
        edit.drop_section = drop_sec;
        if (merge_sources && merge_into) {
            edit.merge_sections = SectionMerge{*merge_sources, *merge_into};
        }
        // All the edits travel in one SchemaEdit to a single update_schema call.
        vorn::update_schema(schema_path, edit);
        return PyRef::borrow(Py_None);
    });
}

const char slugify_doc[] = "slugify(text, max_length=None)\n--\n\n";

// Converts text and the length, then hands both to the core slugify.
PyObject* slugify(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"text", "max_length", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "O|O:slugify", names, slots);
        const std::string title = arg_str(slots[0], "slugify", "text");
        // 80 applies when max_length is omitted or None.
        std::size_t max_length = 80;
        if (slots[1] != nullptr && slots[1] != Py_None) {
            // bool is a subclass of int in Python, so PyLong_Check alone would accept True as 1;
            // it is excluded explicitly.
            if (!PyLong_Check(slots[1]) || PyBool_Check(slots[1])) {
                raise_arg_type(slots[1], "slugify", "max_length", "int or None");
            }
            int overflow = 0;
            // Out-of-range values return -1 with overflow set to 1 or -1 instead of raising, so
            // huge ints can be classified below.
            const long long length = PyLong_AsLongLongAndOverflow(slots[1], &overflow);
            // A -1 with no overflow is ambiguous: it is a real -1 unless an error is pending,
            // which only a failed conversion leaves.
            if (length == -1 && overflow == 0 && PyErr_Occurred() != nullptr) {
                throw PythonErrorSet{};
            }
            // Negative values are refused whether they fit or not: -5 and -(2**70) both raise
            // ValueError, while 0 is accepted.
            if (overflow < 0 || (overflow == 0 && length < 0)) {
                PyErr_Format(PyExc_ValueError, "slugify() argument 'max_length' must be a non-negative int, not %R",
                             slots[1]);
                throw PythonErrorSet{};
            }
            // A length beyond any text cuts nothing.
            max_length = overflow > 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(length);
        }
        // For max_length 2**70 the core receives the largest size_t; for 0 it receives 0.
        return make_str(vorn::slugify(title, max_length));
    });
}

}  // namespace vorn::py
