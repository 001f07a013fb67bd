// Entry points of the module's functions and of the classes other than the
// parsed-query ones (query_objects.hpp), declared together so that lib.cpp
// can register them in their fixed order.
#pragma once

#include "module/binding.hpp"

namespace vorn::py {

// Classes: each maker returns a new heap type.
PyRef make_table_type();
// make_database_type builds KernDatabase from its PyType_Spec; each call gives a distinct type
// object.
PyRef make_database_type();
PyRef make_table_transaction_type();

// Documents and tables.
PyObject* parse_file(PyObject* module, PyObject* args, PyObject* kwargs);
// Each docstring array is declared here without a size and defined beside its function; its
// opening line gives the Python signature.
extern const char parse_file_doc[];
// All handlers share one shape, taking the module, the positional tuple and the keyword dict,
// which is the METH_VARARGS | METH_KEYWORDS calling convention.
PyObject* normalize_heading(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char normalize_heading_doc[];
PyObject* load_schema(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char load_schema_doc[];
// validate_file takes the dict parse_file returns, though only its path entry is read.
PyObject* validate_file(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char validate_file_doc[];
PyObject* load_table(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char load_table_doc[];

// File maintenance.
PyObject* stamp_file(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char stamp_file_doc[];
PyObject* atomic_write(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char atomic_write_doc[];
PyObject* recover_journal(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char recover_journal_doc[];
// Each per-file migration returns the core's bool; for the section migrations, normalize is passed
// straight to the core.
PyObject* rename_frontmatter_key_in_file(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char rename_frontmatter_key_in_file_doc[];
PyObject* drop_frontmatter_key_in_file(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char drop_frontmatter_key_in_file_doc[];
PyObject* rename_section_in_file(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char rename_section_in_file_doc[];
PyObject* drop_section_in_file(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char drop_section_in_file_doc[];
PyObject* merge_sections_in_file(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char merge_sections_in_file_doc[];
PyObject* update_schema(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char update_schema_doc[];
// slugify's max_length defaults to 80 when omitted or None.
PyObject* slugify(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char slugify_doc[];
// regenerate_checksums returns the core's count as an int.
PyObject* regenerate_checksums(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char regenerate_checksums_doc[];

// Queries.
PyObject* parse_query(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char parse_query_doc[];
PyObject* execute_query_rows(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char execute_query_rows_doc[];
PyObject* execute_query_folder(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char execute_query_folder_doc[];

}  // namespace vorn::py
