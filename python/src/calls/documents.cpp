// Module functions that read documents: parse_file and normalize_heading.

#include "module/convert.hpp"
#include "calls/functions.hpp"
#include "vorn/document/parser.hpp"

namespace vorn::py {

namespace {

// The normalized heading appears under both normalized_heading and heading as one shared string
// object; line_number becomes an int.
PyRef section_to_py(const Section& section) {
    PyRef dict = check(PyDict_New());
    PyRef normalized = make_str(section.normalized_heading);
    set_item(dict.get(), "raw_heading", make_str(section.raw_heading));
    set_item(dict.get(), "normalized_heading", normalized);
    set_item(dict.get(), "heading", normalized);
    set_item(dict.get(), "body", make_str(section.body));
    set_item(dict.get(), "line_number", check(PyLong_FromSize_t(section.line_number)));
    return dict;
}

// Builds the dict that parse_file returns: the path, the frontmatter, h1 and its line, the
// sections in order and the parse errors.
PyRef parsed_file_to_py(const ParsedFile& parsed) {
    PyRef dict = check(PyDict_New());
    set_item(dict.get(), "path", make_str(parsed.path));
    set_item(dict.get(), "raw_frontmatter",
             parsed.raw_frontmatter.is_null() ? check(PyDict_New()) : yaml_value_to_py(parsed.raw_frontmatter));
    // h1 and h1_line_number map to None when the document has none.
    PyRef h1 = parsed.h1 ? make_str(*parsed.h1) : PyRef::borrow(Py_None);
    set_item(dict.get(), "h1", h1);
    PyRef h1_line = parsed.h1_line_number ? check(PyLong_FromSize_t(*parsed.h1_line_number)) : PyRef::borrow(Py_None);
    set_item(dict.get(), "h1_line_number", h1_line);
    PyRef sections = check(PyList_New(0));
    for (const Section& section : parsed.sections) {
        // PyList_Append takes its own reference, so the temporary PyRef still releases the one it
        // holds.
        check_status(PyList_Append(sections.get(), section_to_py(section).get()));
    }
    set_item(dict.get(), "sections", sections);
    PyRef errors = check(PyList_New(0));
    for (const std::string& message : parsed.parse_errors) {
        check_status(PyList_Append(errors.get(), make_str(message).get()));
    }
    set_item(dict.get(), "parse_errors", errors);
    return dict;
}

}  // namespace

// CPython reads the text before "--" as the Python signature.
const char parse_file_doc[] =
    "parse_file(path, relative_to=None, normalize=False)\n--\n\n"
    "parse_file(path, relative_to=None, normalize=False) -> dict";

// Only path is required; relative_to, when present, becomes the folder handed to the core
// parse_file, and parsed_file_to_py converts the result.
PyObject* parse_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "relative_to", "normalize", nullptr};
        PyObject* slots[3] = {nullptr, nullptr, nullptr};
        unpack(args, kwargs, "O|OO:parse_file", names, slots);
        const std::string path = arg_path(slots[0], "parse_file", "path");
        const std::optional<std::string> relative_to = arg_optional_path(slots[1], "parse_file", "relative_to");
        const bool normalize = arg_bool(slots[2], "parse_file", "normalize");
        std::optional<std::filesystem::path> folder;
        if (relative_to) {
            folder = std::filesystem::path(*relative_to);
        }
        return parsed_file_to_py(vorn::parse_file(path, folder, normalize));
    });
}

const char normalize_heading_doc[] = "normalize_heading(raw)\n--\n\n";

// Returns the core normalize_heading of raw as a new str.
PyObject* normalize_heading(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"raw", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:normalize_heading", names, slots);
        return make_str(vorn::normalize_heading(arg_str(slots[0], "normalize_heading", "raw")));
    });
}

}  // namespace vorn::py
