// include_graph.h - reads the include graph of a source tree (src/) and
// checks it against the layering of the program's parts.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace house {

// One #include "..." of the tree, resolved to the file it names.
struct Include {
    std::string from;     // the including file, relative to the root ("catalog/lists.cpp")
    std::string written;  // the name as written between the quotes
    std::string to;       // the file it names, relative to the root ("" when not found)
    int line = 0;
    bool exported = false;  // written "part/header.h": from the root or a public include folder
    std::string style;      // how it is to be written ("kit/kit.h"); "" when not found
};

// The part of a file: its directory under the root, by the longest entry of
// `parts` that is a prefix ("isam/dos/dos.cpp" -> "isam/dos"); "" when none.
std::string part_of(const std::string& rel, const std::set<std::string>& parts);

// Reads every .h and .cpp file under `root` and resolves each quoted
// include: relative to the including file's directory, then to the root,
// then to a public include folder (PART/include), then (the older style,
// through include directories) by a file name that only one file of the
// tree has.
std::vector<Include> read_includes(const std::string& root);

// The includes of the tree's headers made by the files under `dir` (tools,
// tests, benchmarks: outside the tree). Resolved as read_includes does;
// includes of the directory's own headers are left out. `from` is
// "NAME/..." with NAME the last component of `dir` ("tests/kit/x.cpp").
std::vector<Include> read_includes_from(const std::string& root, const std::string& dir);

// Every include of `includes` not written "part/header.h", one line each,
// with its file and line.
std::vector<std::string> style_violations(const std::vector<Include>& includes);


// The house's rules: for each part, the parts it may include, and the
// headers it exports: the only ones another part (or a tool, a benchmark)
// may include; every other header of a part is private to it. A part
// named ".../include" (a public include folder) exports every header it
// holds. `features` may include one another's public headers, but never so
// that the parts form a cycle.
struct Rules {
    std::map<std::string, std::set<std::string>> may_include;
    std::map<std::string, std::set<std::string>> exports;  // file names ("kit.h")
    std::set<std::string> features;
};

// True when `rel` (a header of the tree) is one its part exports: named in
// its exports and standing in the part's folder or its public include folder.
bool exported_header(const Rules& rules, const std::string& rel);

// Every include of `includes` (made from outside the tree: tools,
// benchmarks) of a header its part does not export.
std::vector<std::string> private_violations(const std::vector<Include>& includes,
                                            const Rules& rules);

// The rules as the table of a markdown file states them: one row per part,
// "| `part` | kind | may include | exports |", names in backticks. A part of
// kind "feature" is one of `features`; "the other features" in its may-include
// cell adds them, "every part" adds every other part of the table.
Rules read_rules(const std::string& markdown);

// The layering of the program: the table of docs/architecture.md.
Rules program_rules();

// Every header of a public include folder (PART/include/PART/NAME.h) that
// PART does not export, one line each: the build would hand it to every
// caller while the rules call it the part's own.
std::vector<std::string> export_violations(const std::string& root, const Rules& rules);

// An arrow of the part graph: part `from` includes a header of part `to`.
struct Arrow {
    std::string from, to;
    bool operator<(const Arrow& o) const { return from != o.from ? from < o.from : to < o.to; }
};

// What breaks the rules, one line each: an arrow the layering does not
// allow, an include of a header another part does not export, a file in no
// known part, an
// include written other than "part/header.h" (style), a cycle between parts.
// There are no exceptions.
std::vector<std::string> violations(const std::vector<Include>& includes, const Rules& rules);

// The part graph: every arrow between two different parts.
std::set<Arrow> part_graph(const std::vector<Include>& includes, const Rules& rules);

}  // namespace house
