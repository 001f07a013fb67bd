// The one off switch of every fast path. A fast path gives the same result
// as the general path it stands in for, or steps aside; setting the
// environment variable VORN_FAST_PATHS to "0" turns all of them off, so that
// the whole test suite can run both ways and compare them.
//
// The fast paths, each chosen in one place:
// - document/yaml.cpp: frontmatter as people and vorn write it is read
//   without libyaml (yaml_simple).
// - document/parser.cpp: the lines of a section that can be neither a
//   heading nor a fence line are passed over in bulk.
// - table/folder_watch.cpp: a watched folder's cached rows are served
//   without looking at any file.
// - engine/streaming/plan.cpp: a SELECT reads only the columns it names, and
//   filters, groups or keeps its first rows while reading.
// - engine/streaming/indexed_rows.cpp: a text lookup in the WHERE judges
//   only the rows a column's text index lists.
// - engine/streaming/borrowed_rows.cpp: a query over cached rows reads the
//   column cells kept beside them.
// - engine/eval.cpp: a long IN list of texts is looked up by hash.
// - engine/like.cpp: LIKE patterns over ASCII text skip Unicode folding.
// - engine/sort.cpp: the library sorts instead of the guarded merge sort.
// - engine/join.cpp: a join carries only the columns read and filters each
//   side before joining.
// - api/executor.cpp: a statement over a table of valid documents reads the
//   cached rows in place.
// - storage/txn.cpp: a journaled change syncs the file system once before
//   it commits, instead of each file as it is written.
#pragma once

namespace vorn {

// Whether fast paths may be taken. The environment is read once, on the
// first call (the module makes that call when it is imported), and the
// answer never changes for the life of the process.
bool fast_paths_enabled() noexcept;

}  // namespace vorn
