// include_graph.cpp - the include graph of a source tree and the house's rules.
#include "include_graph.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace house {

// The longest matching part wins, so with both src/isam and src/isam/include as parts, a header
// below the latter belongs to it. The slash check keeps src/kit from claiming src/kitten/a.h. The
// result is empty when no part holds the file, and callers test for that.
std::string part_of(const std::string& rel, const std::set<std::string>& parts) {
    std::string best;
    for (const std::string& p : parts)
        if (rel.size() > p.size() && rel.compare(0, p.size(), p) == 0 && rel[p.size()] == '/' &&
            p.size() > best.size())
            best = p;
    return best;
}

namespace {

// True when `line` is an #include "..." (blanks allowed around the '#');
// *name = what stands between the quotes.
bool quoted_include(const std::string& line, std::string* name) {
    // Each search starts where the last token ended and gives up on npos, so an empty or blank
    // line fails here.
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return false;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return false;
    i = line.find_first_not_of(" \t", i + 7);
    // An include in angle brackets or through a macro stops here, and so does a longer directive
    // such as #include_next, whose next character is an underscore.
    if (i == std::string::npos || line[i] != '"') return false;
    const size_t end = line.find('"', i + 1);
    // An unclosed or empty name is refused before *name is written, so the caller's string changes
    // only on success.
    if (end == std::string::npos || end == i + 1) return false;
    *name = line.substr(i + 1, end - i - 1);
    return true;
}

// The headers of a tree: by file name, and its public include folders
// (PART/include holds headers named "PART/NAME.h" for its callers:
// src/isam/include/isam/isam.h).
struct Tree {
    fs::path root;
    std::vector<std::string> files;  // every .h and .cpp, relative to the root
    // Several files may share a name; resolve() trusts an entry only when it holds exactly one
    // path.
    std::map<std::string, std::vector<std::string>> by_name;
    std::vector<fs::path> include_folders;

    // Directory iteration has no fixed order, so both lists are sorted. This keeps the reports the
    // same from run to run and settles which include folder is tried first.
    explicit Tree(const std::string& root_dir) : root(fs::path(root_dir).lexically_normal()) {
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (e.is_directory() && e.path().filename() == "include")
                include_folders.push_back(e.path().lexically_relative(root));
            if (!e.is_regular_file() || !source_file(e.path())) continue;
            const std::string rel = e.path().lexically_relative(root).generic_string();
            files.push_back(rel);
            by_name[e.path().filename().string()].push_back(rel);
        }
        std::sort(files.begin(), files.end());
        std::sort(include_folders.begin(), include_folders.end());
    }
    // Static, because read_includes_from() also applies it to files outside the tree.
    static bool source_file(const fs::path& p) {
        const std::string ext = p.extension().string();
        return ext == ".h" || ext == ".cpp";
    }
    bool is_file(const fs::path& rel) const {
        // With an error code the check answers false for a path it cannot examine, instead of
        // throwing.
        std::error_code ec;
        return fs::is_regular_file(root / rel, ec);
    }
    // The first folder in sorted order that holds the name wins; an empty result means none does.
    std::string in_include_folder(const fs::path& name) const {
        for (const fs::path& folder : include_folders)
            if (is_file(folder / name)) return (folder / name).generic_string();
        return "";
    }
    // How a header of the tree is written: from the root, or from the
    // public include folder that holds it.
    std::string style_of(const std::string& rel) const {
        // With the include folder src/isam/include, the header src/isam/include/isam/isam.h is
        // written "isam/isam.h". The added slash stops a match on a folder whose name merely
        // begins the same way.
        for (const fs::path& folder : include_folders) {
            const std::string f = folder.generic_string() + "/";
            if (rel.compare(0, f.size(), f) == 0) return rel.substr(f.size());
        }
        return rel;
    }
    // Resolves inc.written for an include made from a file whose directory
    // is `beside` (relative to the root; "" for a file outside the tree).
    void resolve(Include& inc, const fs::path& beside) const {
        // The lookup goes from the including file's directory to the root, then the include
        // folders, then a unique file name. Only the root and include folder matches set exported;
        // the other two find the file but leave the flag alone, which is how style_violations()
        // knows the spelling is to be changed.
        const fs::path next_to = (beside / inc.written).lexically_normal();
        const fs::path from_root = fs::path(inc.written).lexically_normal();
        // A normalised path that still begins with ".." has left the tree, so it is not accepted
        // even if the file exists.
        if (!beside.empty() && is_file(next_to) && next_to.begin()->string() != "..") {
            inc.to = next_to.generic_string();
        } else if (is_file(from_root) && from_root.begin()->string() != "..") {
            inc.to = from_root.generic_string();
            inc.exported = true;
        } else if (const std::string via = in_include_folder(from_root); !via.empty()) {
            inc.to = via;
            inc.exported = true;
        } else {
            // Last resort: match the bare file name, ignoring the written directory. If several
            // files share the name, inc.to stays empty, because choosing one would be a guess.
            auto it = by_name.find(fs::path(inc.written).filename().string());
            if (it != by_name.end() && it->second.size() == 1) inc.to = it->second[0];
        }
        if (!inc.to.empty()) inc.style = style_of(inc.to);
    }
};

// Calls `each(line number, name)` for every #include "..." of a file.
template <class F>
void each_include(const fs::path& file, F each) {
    // A file that cannot be opened gives no lines and so no calls. Line numbers start at 1 and
    // count every line, not just the includes.
    std::ifstream in(file);
    std::string line, written;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (quoted_include(line, &written)) each(n, written);
    }
}

}  // namespace

// Every include is kept, even an unresolved one, since violations() reports an empty inc.to. The
// result is ordered by file path, then by line.
std::vector<Include> read_includes(const std::string& root_dir) {
    const Tree tree(root_dir);
    std::vector<Include> out;
    for (const std::string& rel : tree.files)
        each_include(tree.root / rel, [&](int n, const std::string& written) {
            Include inc;
            inc.from = rel;
            inc.written = written;
            inc.line = n;
            tree.resolve(inc, fs::path(rel).parent_path());
            out.push_back(inc);
        });
    return out;
}

// Scans a directory other than the tree for its includes into the tree. Unlike read_includes(), it
// drops what does not resolve there.
std::vector<Include> read_includes_from(const std::string& root_dir, const std::string& dir) {
    const Tree tree(root_dir);
    const fs::path top = fs::path(dir).lexically_normal();
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(top))
        if (e.is_regular_file() && Tree::source_file(e.path())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Include> out;
    for (const fs::path& file : files)
        each_include(file, [&](int n, const std::string& written) {
            Include inc;
            // The path starts with the scanned folder's own name: for dir repo/tests, the file
            // repo/tests/host/a.cpp becomes tests/host/a.cpp.
            inc.from = (top.filename() / file.lexically_relative(top)).generic_string();
            inc.written = written;
            inc.line = n;
            // A header beside the file is its own (a test's fixture), unless
            // the name climbs into the tree ("../../src/kit/kit.h").
            std::error_code ec;
            const fs::path next_to = (file.parent_path() / written).lexically_normal();
            if (fs::is_regular_file(next_to, ec)) {
                // With the tree at repo/src, "../../src/kit/kit.h" written in
                // repo/tests/host/a.cpp normalises to repo/src/kit/kit.h and gives kit/kit.h. A
                // path that cannot be made relative to the root, or that climbs out of it, is not
                // in the tree. The exported flag is not set, so the climbing spelling is reported.
                const fs::path in_tree = next_to.lexically_relative(tree.root);
                if (in_tree.empty() || in_tree.begin()->string() == "..") return;
                inc.to = in_tree.generic_string();
                inc.style = tree.style_of(inc.to);
            } else {
                // The empty directory switches off the lookup beside the file, which was already
                // done above against the real location.
                tree.resolve(inc, "");
                if (inc.to.empty()) return;  // a header of the tests' or tools' own
            }
            out.push_back(inc);
        });
    return out;
}

// Unresolved includes are passed over here; the rest are judged by the exported flag that
// resolve() sets.
std::vector<std::string> style_violations(const std::vector<Include>& includes) {
    std::vector<std::string> out;
    for (const Include& inc : includes)
        if (!inc.to.empty() && !inc.exported)
            out.push_back(inc.from + ":" + std::to_string(inc.line) + " includes \"" +
                          inc.written + "\": write it \"" + inc.style + "\"");
    return out;
}

namespace {

// The names written in backticks in a cell of a markdown table.
std::vector<std::string> quoted_names(const std::string& cell) {
    std::vector<std::string> out;
    for (size_t i = cell.find('`'); i != std::string::npos; i = cell.find('`', i)) {
        const size_t end = cell.find('`', i + 1);
        // A backtick without a partner ends the scan, and the names found so far are kept.
        if (end == std::string::npos) break;
        out.push_back(cell.substr(i + 1, end - i - 1));
        i = end + 1;
    }
    return out;
}

// The cells of a table row "| a | b | c |", trimmed.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    size_t i = line.find('|');
    while (i != std::string::npos) {
        const size_t end = line.find('|', i + 1);
        if (end == std::string::npos) break;
        std::string c = line.substr(i + 1, end - i - 1);
        // For a blank cell the search gives npos, so this erases everything; on the next line npos
        // + 1 wraps to 0, which is valid on the empty string.
        c.erase(0, c.find_first_not_of(' '));
        c.erase(c.find_last_not_of(' ') + 1);
        out.push_back(c);
        // The closing bar of one cell is the opening bar of the next, so the scan resumes on it
        // and not after it. Text behind the last bar is ignored.
        i = end;
    }
    return out;
}

}  // namespace

// The rows are gathered first and read afterwards, because a row may refer to parts listed below
// it. If the file cannot be opened the rules are empty, and violations() then finds every
// including file to be in no part.
Rules read_rules(const std::string& markdown) {
    struct Row {
        std::string part, kind, may_include;
        std::vector<std::string> exports;
    };
    std::vector<Row> rows;
    std::ifstream in(markdown);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> c = cells(line);
        // A part's row has four cells and exactly one name in backticks in the first. This drops a
        // heading or separator row without looking for it by its words.
        if (c.size() != 4 || quoted_names(c[0]).size() != 1) continue;  // not a part's row
        rows.push_back({quoted_names(c[0])[0], c[1], c[2], quoted_names(c[3])});
    }
    Rules r;
    // The set of features must be complete before the next loop, which expands "the other
    // features" from it.
    for (const Row& row : rows)
        if (row.kind == "feature") r.features.insert(row.part);
    for (const Row& row : rows) {
        // The entry is created even if the part may include nothing. The keys of this map serve as
        // the list of parts in parts_of(), and violations() looks them up with at().
        std::set<std::string>& may = r.may_include[row.part];
        for (const std::string& p : quoted_names(row.may_include)) may.insert(p);
        // The phrase is searched for in the cell's text, so it may stand beside names in backticks
        // and adds to them. With features a, b and c, the row of a gains b and c.
        if (row.may_include.find("the other features") != std::string::npos)
            for (const std::string& f : r.features)
                if (f != row.part) may.insert(f);
        if (row.may_include.find("every part") != std::string::npos)
            for (const Row& other : rows)
                if (other.part != row.part) may.insert(other.part);
        r.exports[row.part].insert(row.exports.begin(), row.exports.end());
    }
    return r;
}

Rules program_rules() {
    // The path is joined by literal concatenation, so BMC_SOURCE_DIR has to be defined as a quoted
    // string.
    return read_rules(BMC_SOURCE_DIR "/docs/architecture.md");
}

namespace {

std::set<std::string> parts_of(const Rules& rules) {
    std::set<std::string> parts;
    for (const auto& [part, _] : rules.may_include) parts.insert(part);
    return parts;
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The length test comes first because the unsigned subtraction would wrap when the tail is
    // longer than the string.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "...: kit keeps it to itself (it exports \"kit/kit.h\", ...)".
std::string private_to(const Rules& rules, const std::string& part) {
    std::string text = ": " + part + " keeps it to itself (";
    // If the part's include folder is a part of its own, that folder is the interface and the
    // message points there instead of listing exports.
    if (rules.may_include.count(part + "/include")) return text + "its callers include " + part + "/include)";
    auto it = rules.exports.find(part);
    if (it == rules.exports.end() || it->second.empty()) return text + "it exports nothing)";
    text += "it exports";
    const char* sep = " ";
    for (const std::string& name : it->second) {
        text += sep + ("\"" + part + "/" + name + "\"");
        sep = ", ";
    }
    return text + ")";
}

std::string where(const Include& inc) {
    return inc.from + ":" + std::to_string(inc.line) + " includes \"" + inc.written + "\"";
}

}  // namespace

// A file outside every part counts as exported, since no rule hides it, and so does everything in
// a part that is itself an include folder. Elsewhere both the folder and the file name must fit.
bool exported_header(const Rules& rules, const std::string& rel) {
    const std::string part = part_of(rel, parts_of(rules));
    if (part.empty()) return true;
    if (ends_with(part, "/include") || part == "include") return true;
    const std::string folder = fs::path(rel).parent_path().generic_string();
    // For the part src/isam this is src/isam/include/isam. Only that folder and src/isam itself
    // may hold exported headers; a header deeper down stays private even if its name is on the
    // list.
    const std::string public_folder = part + "/include/" + fs::path(part).filename().string();
    if (folder != part && folder != public_folder) return false;  // a subfolder
    auto it = rules.exports.find(part);
    return it != rules.exports.end() && it->second.count(fs::path(rel).filename().string()) > 0;
}

// Checks the folders on disk and not the includes, so a header wrongly placed in a public folder
// is found before anyone includes it.
std::vector<std::string> export_violations(const std::string& root_dir, const Rules& rules) {
    const fs::path root = fs::path(root_dir).lexically_normal();
    std::vector<std::string> out;
    for (const std::string& part : parts_of(rules)) {
        if (ends_with(part, "/include")) continue;  // an interface folder: all of it is public
        const fs::path folder = root / part / "include" / fs::path(part).filename();
        std::error_code ec;
        // A part without a public include folder has nothing to check here.
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<std::string> found;
        // Only direct entries are visited. A subfolder counts as an entry too, and is reported
        // unless its name is among the exports.
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string rel = e.path().lexically_relative(root).generic_string();
            if (!exported_header(rules, rel))
                found.push_back(rel + ": in the public include folder of " + part +
                                ", which does not export it");
        }
        // Sorted within each part, while the parts come in set order, so the whole list is stable.
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

// The including file's own part is not considered, so a part's includes of its own private headers
// would be listed as well. violations() is the one that exempts them.
std::vector<std::string> private_violations(const std::vector<Include>& includes,
                                            const Rules& rules) {
    std::vector<std::string> out;
    for (const Include& inc : includes)
        if (!inc.to.empty() && !exported_header(rules, inc.to))
            out.push_back(where(inc) + private_to(rules, part_of(inc.to, parts_of(rules))));
    return out;
}

// Includes within one part give no arrow, and the set folds repeated ones, so ten includes from a
// to b count once.
std::set<Arrow> part_graph(const std::vector<Include>& includes, const Rules& rules) {
    const std::set<std::string> parts = parts_of(rules);
    std::set<Arrow> arrows;
    for (const Include& inc : includes) {
        if (inc.to.empty()) continue;
        const std::string a = part_of(inc.from, parts), b = part_of(inc.to, parts);
        if (!a.empty() && !b.empty() && a != b) arrows.insert({a, b});
    }
    return arrows;
}

// The input should hold unresolved includes too, as read_includes() returns them. The messages
// about single includes come first in input order, then the cycles.
std::vector<std::string> violations(const std::vector<Include>& includes, const Rules& rules) {
    const std::set<std::string> parts = parts_of(rules);
    std::vector<std::string> out;
    std::set<std::string> unknown;
    for (const Include& inc : includes) {
        const std::string a = part_of(inc.from, parts);
        if (a.empty()) {
            // One message per directory, naming the first file met there, so a new folder does not
            // flood the report.
            if (unknown.insert(fs::path(inc.from).parent_path().generic_string()).second)
                out.push_back(inc.from +
                              ": in no part of the house (add its directory to the rules)");
            continue;
        }
        if (inc.to.empty()) {
            out.push_back(where(inc) + ": no such file in the tree");
            continue;
        }
        const std::string b = part_of(inc.to, parts);
        // The spelling is checked before includes inside one part are let through, so it holds
        // there too, and one include can earn both this message and one below.
        if (!inc.exported) out.push_back(where(inc) + ": write it \"" + inc.style + "\"");
        if (a == b || b.empty()) continue;
        // at() cannot throw here, because a was picked from the keys of this same map. A forbidden
        // include is reported once, without the further message that the header is private.
        if (!rules.may_include.at(a).count(b))
            out.push_back(where(inc) + ": " + a + " may not include " + b);
        else if (!exported_header(rules, inc.to))
            out.push_back(where(inc) + private_to(rules, b));
    }
    // Cycles between parts.
    std::map<std::string, std::vector<std::string>> next;
    for (const Arrow& e : part_graph(includes, rules)) next[e.from].push_back(e.to);
    // A part not yet seen gets 0 on its first lookup through operator[].
    std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    std::set<std::string> reported;
    // A depth-first walk; it is held in a std::function so that it can call itself by name.
    std::function<void(const std::string&)> visit = [&](const std::string& p) {
        state[p] = 1;
        path.push_back(p);
        // The recursive call may add entries to next while this loop runs. That is sound because
        // inserting into a std::map leaves references to its other elements valid.
        for (const std::string& q : next[p]) {
            if (state[q] == 1) {
                // q is still on the path, so the stretch from q to the end is the cycle: with path
                // a, b, c and an arrow from c to b, it is b, c.
                auto start = std::find(path.begin(), path.end(), q);
                std::vector<std::string> cycle(start, path.end());
                // Turning the smallest name to the front gives a loop one spelling wherever the
                // walk entered it: b, c, a is reported as a -> b -> c -> a, and the reported set
                // can drop repeats.
                std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()),
                            cycle.end());
                std::string text = "cycle between parts: ";
                for (const std::string& c : cycle) text += c + " -> ";
                text += cycle.front();
                if (reported.insert(text).second) out.push_back(text);
            } else if (state[q] == 0) {
                visit(q);
            }
        }
        path.pop_back();
        // A finished part is not walked again, which keeps the walk short. Any cyclic graph yields
        // at least one message, but not necessarily one for each loop in it.
        state[p] = 2;
    };
    // Starting from every part not yet visited reaches groups of parts that have no arrows between
    // them.
    for (const std::string& p : parts)
        if (state[p] == 0) visit(p);
    return out;
}

}  // namespace house
