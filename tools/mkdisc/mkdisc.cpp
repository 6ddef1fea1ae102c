// mkdisc.cpp - the mastering tool's work: building, checking and generating
// discs (see mkdisc.h).
#include "mkdisc.h"

#include "iso_image.h"

#include "host/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The fields add up to it: 1 filler byte, category 8, name 12, size 8, date 8 and description 60.
constexpr int RECORD_SIZE = 97;     // one catalogue record
constexpr int HEADER_SIZE = 13;     // the catalogue header
constexpr int FIRST_RECORD = 16;    // offset of record 1 (13 would put a byte 0Dh in the header)
constexpr int CATALOG_VERSION = 4;  // header byte 8
constexpr int MAX_FILES = 10000;
constexpr int MAX_CATEGORIES = 250;
constexpr int MAX_CATEGORY_FILES = 9999;  // the four-digit count of a dir.dat line
constexpr int DESC_WIDTH = 60;
constexpr int DIR_DESC_SHOWN = 35;  // of a dir.dat line only 50 characters are shown
constexpr int DIR_LINE_MAX = 125;   // longest dir.dat line a reader accepts

// Counts error() calls, not warnings. build_disc sets it to zero at the start and writes nothing
// unless it is still zero after all lists are read. check_disc keeps a count of its own.
int g_errors = 0;
FILE* g_out = stdout;  // summaries and --check problems
FILE* g_err = stderr;  // errors and warnings

void error(const std::string& where, const std::string& what) {
    fprintf(g_err, "mkdisc: %s: %s\n", where.c_str(), what.c_str());
    ++g_errors;
}

void warning(const std::string& where, const std::string& what) {
    fprintf(g_err, "mkdisc: %s: warning: %s\n", where.c_str(), what.c_str());
}

// Folds ASCII letters only and leaves bytes from 80h up as they are, so the result does not depend
// on the locale. Comparisons of names and the text sort keys both rest on it.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    // An all-blank string has to leave here; after this test the search from the end is sure to
    // find something.
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// A character DOS accepts in a file name.
bool dos_name_char(unsigned char c) {
    if (c >= 0x80) return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    // strchr also matches the zero byte that ends its string, so c must be tested against 0
    // separately.
    return strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// Lengths are in bytes. The dot, slash, backslash and colon are not among the accepted characters,
// so a part that passes is one plain name without a path.
bool valid_part(const std::string& s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (unsigned char c : s)
        if (!dos_name_char(c)) return false;
    return true;
}

// NAME or NAME.EXT with at most 8 and 3 valid characters.
bool valid_83(const std::string& n) {
    // The split is at the first dot. "A.B.C" gives the extension "B.C", which fails because a dot
    // is not a valid character; "README." passes with an empty extension; ".TXT" fails on its
    // empty first part.
    size_t dot = n.find('.');
    if (dot == std::string::npos) return valid_part(n, 8);
    std::string ext = n.substr(dot + 1);
    return valid_part(n.substr(0, dot), 8) && (ext.empty() || valid_part(ext, 3));
}

// Looks a name up in a directory without regard to case.
bool find_ci(const fs::path& dir, const std::string& name, fs::path* out) {
    // Errors go into ec instead of being thrown, so a directory that cannot be opened counts as
    // one without the name.
    std::error_code ec;
    // An exact match wins over names that differ only in case, and it spares the scan of the
    // directory.
    if (fs::exists(dir / name, ec)) {
        *out = dir / name;
        return true;
    }
    std::vector<std::string> hits;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (upper(n) == upper(name)) hits.push_back(n);
    }
    if (hits.empty()) return false;
    // The order in which a directory is listed is not fixed. Sorting makes the choice among
    // "Game.zip" and "GAME.zip" the same on each run.
    std::sort(hits.begin(), hits.end());
    *out = dir / hits[0];
    return true;
}

// Reads a text file as DOS did: CR LF or LF ends a line, a byte 1Ah (the end
// mark DOS editors write) ends the data.
std::vector<std::string> read_lines(const fs::path& p, bool* ok) {
    std::vector<std::string> lines;
    std::ifstream in(p, std::ios::binary);
    *ok = static_cast<bool>(in);
    std::string line;
    bool end = false;
    while (!end && std::getline(in, line)) {
        // Text in front of the mark still counts as a last line: "ABC", 1Ah, "DEF" gives "ABC". A
        // mark at the very start of a line adds no line at all.
        size_t mark = line.find('\x1a');
        if (mark != std::string::npos) {
            line.resize(mark);
            end = true;
            if (line.empty()) break;
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // Empty lines are kept, because callers use the index plus one as the line number in their
        // messages.
        lines.push_back(line);
    }
    return lines;
}

// One accepted line of the categories file. code keeps the spelling of that file, while dir is the
// directory as it is spelt on the disc. count stays 0 until read_files_bbs has read the category's
// list.
struct Category {
    std::string code;
    std::string desc;
    fs::path dir;
    int count = 0;
};

// One file of the catalogue before it is laid out as bytes by record_bytes.
struct Entry {
    std::string cat;
    std::string name;
    uint64_t size = 0;
    // The date 01-01-80 stands when the list gives none and the file's own date cannot be read.
    int mm = 1, dd = 1, yy = 80;  // yy: two digits
    std::string desc;
    std::string where;  // FILES.BBS:line, for messages
};

// Two-digit years 80-99 are 19xx, 00-79 20xx.
int full_year(int yy) {
    // For example 96 becomes 1996 and 05 becomes 2005. date_key needs the full year so that 2005
    // sorts after 1996.
    return yy >= 80 ? 1900 + yy : 2000 + yy;
}

// Accepts MM-DD-YY and MM-DD-YYYY, with "-" or "/" as long as both separators are the same. The
// results are stored only on success, so a caller can try one word after another without losing
// the defaults.
bool parse_date(const std::string& t, int* mm, int* dd, int* yy) {
    // The length is tested first because the next lines index positions 2 and 5 directly.
    if (t.size() != 8 && t.size() != 10) return false;
    if (!(t[2] == '-' || t[2] == '/') || t[5] != t[2]) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (i != 2 && i != 5 && (t[i] < '0' || t[i] > '9')) return false;
    int m = atoi(t.substr(0, 2).c_str()), d = atoi(t.substr(3, 2).c_str());
    int y = atoi(t.substr(6).c_str());
    if (t.size() == 10) {
        // These are exactly the years that two digits can carry under full_year: 1980 is kept as
        // 80 and 2079 as 79.
        if (y < 1980 || y > 2079) return false;
        y %= 100;
    }
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    *mm = m;
    *dd = d;
    *yy = y;
    return true;
}

bool all_digits(const std::string& t) {
    // Ten digits at most keep the number well inside 64 bits when it is converted later.
    if (t.empty() || t.size() > 10) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// Splits off the first blank-separated word of s; the rest keeps its blanks.
std::string first_word(const std::string& s, std::string* rest) {
    // Since the rest keeps its leading blanks, the function can be called on it again to take the
    // next word: " 123 01-02-96 Text" yields "123", then "01-02-96", and leaves " Text".
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        rest->clear();
        return "";
    }
    size_t b = s.find_first_of(" \t", a);
    if (b == std::string::npos) {
        rest->clear();
        return s.substr(a);
    }
    *rest = s.substr(b);
    return s.substr(a, b - a);
}

// Cleans a description: control characters become blanks, blanks are
// collapsed and trimmed, and the text is cut to 60 characters.
std::string clean_desc(const std::string& raw, const std::string& where) {
    std::string out;
    bool bad = false;
    for (unsigned char c : raw) {
        if (c < 0x20 || c == 0x7F) {
            // A tab is common in such lists and is replaced silently; other control characters
            // lead to one warning for the whole description.
            if (c != '\t') bad = true;
            c = ' ';
        }
        // Dropping a blank at the start or after another blank collapses runs as the text is
        // built. Only a single blank at the end can remain, and it is removed after the loop.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += static_cast<char>(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (bad) warning(where, "control characters in the description replaced by blanks");
    if (out.size() > static_cast<size_t>(DESC_WIDTH)) {
        warning(where, "description longer than 60 characters, cut: \"" + out.substr(DESC_WIDTH) +
                           "\" dropped");
        // The cut can fall just behind a word and leave a blank as the last character, so the end
        // is trimmed once more.
        out.resize(DESC_WIDTH);
        while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    return out;
}

// A line with an error is reported and left out, and reading goes on, so that one run shows the
// faults of the whole file. The returned list may therefore be incomplete, and build_disc must
// look at g_errors before using it for output.
std::vector<Category> read_categories(const fs::path& file, const fs::path& disc) {
    std::vector<Category> cats;
    bool ok;
    std::vector<std::string> lines = read_lines(file, &ok);
    if (!ok) {
        error(file.string(), std::string("cannot read the categories file: ") + strerror(errno));
        return cats;
    }
    // Holds the codes in upper case, so that "Games" and "GAMES" count as the same category.
    std::set<std::string> seen;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string where = file.string() + ":" + std::to_string(i + 1);
        std::string line = lines[i];
        std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        std::string rest;
        std::string code = first_word(line, &rest);
        if (!valid_part(code, 8)) {
            error(where, "category code \"" + code +
                             "\" is not a DOS directory name of at most 8 characters");
            continue;
        }
        if (upper(code) == "INSTALL") {
            error(where, "INSTALL holds the catalogue and cannot be a category");
            continue;
        }
        // The code is noted before its directory is looked up. A repeat of a code without a
        // directory is thus reported as a repeat.
        if (!seen.insert(upper(code)).second) {
            error(where, "category " + code + " is listed twice");
            continue;
        }
        Category c;
        c.code = code;
        // Each category must stay one line of dir.dat. A stray carriage return or another control
        // character inside the description would upset that line.
        for (char& ch : rest)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
        c.desc = trim(rest);
        // code (8), two blanks, count (4), one blank: the description starts at column 15
        if (c.desc.size() > static_cast<size_t>(DIR_LINE_MAX - 15)) {
            error(where, "category description longer than " + std::to_string(DIR_LINE_MAX - 15) +
                             " characters");
            continue;
        }
        // The description starts at column 15, so 35 characters fill the 50 that are shown. The
        // longer text is still written to dir.dat in full.
        if (c.desc.size() > static_cast<size_t>(DIR_DESC_SHOWN))
            warning(where, "the category list shows only the first " +
                               std::to_string(DIR_DESC_SHOWN) + " characters of the description");
        fs::path dir;
        if (!find_ci(disc, code, &dir) || !fs::is_directory(dir)) {
            error(where, "no directory " + code + " in " + disc.string());
            continue;
        }
        c.dir = dir;
        // The order of the categories file is kept. It becomes the order of the lines in dir.dat
        // and of the record groups in files.dat.
        cats.push_back(c);
    }
    if (cats.size() > static_cast<size_t>(MAX_CATEGORIES))
        error(file.string(), std::to_string(cats.size()) + " categories: at most " +
                                 std::to_string(MAX_CATEGORIES) + " are allowed");
    return cats;
}

// The date of a file the list gives none for: its modification time, or
// 01-01-80 (warned) outside the catalogue's years.
void date_from_file(const fs::path& file, const std::string& where, Entry* e) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return;
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    int y = tm.tm_year + 1900;
    if (y < 1980 || y > 2079) {
        warning(where, e->name + ": file date outside 1980-2079, 01-01-80 used");
        e->mm = 1, e->dd = 1, e->yy = 80;
    } else {
        e->mm = tm.tm_mon + 1, e->dd = tm.tm_mday, e->yy = y % 100;
    }
}

// One file line of a category's FILES.BBS: its name, optional size and date,
// and the file itself in the category's directory. False when the line is
// refused (told); else *e is the entry and *desc the rest of the line.
bool file_line(const Category& cat, const std::string& line, const std::string& where,
               std::set<std::string>& names, Entry* e, std::string* desc) {
    std::string rest;
    std::string name = first_word(line, &rest);
    if (!valid_83(name)) {
        error(where, "\"" + name + "\" is not an 8.3 DOS file name");
        return false;
    }
    if (upper(name) == "FILES.BBS") {
        error(where, "FILES.BBS cannot list itself");
        return false;
    }
    if (!names.insert(upper(name)).second) {
        error(where, name + " is listed twice");
        return false;
    }
    e->cat = cat.code;
    e->name = name;
    e->where = where;
    fs::path file;
    bool found = find_ci(cat.dir, name, &file);
    std::error_code ec;
    if (!found || !fs::is_regular_file(file, ec)) {
        error(where, name + ": no such file in " + cat.dir.string());
        return false;
    }
    uint64_t real_size = fs::file_size(file, ec);
    // optional size and date
    std::string r2;
    std::string w1 = first_word(rest, &r2);
    std::string r3;
    std::string w2 = first_word(r2, &r3);
    bool have_size = false, have_date = false;
    if (all_digits(w1) && parse_date(w2, &e->mm, &e->dd, &e->yy)) {
        e->size = strtoull(w1.c_str(), nullptr, 10);
        have_size = have_date = true;
        rest = r3;
    } else if (parse_date(w1, &e->mm, &e->dd, &e->yy)) {
        have_date = true;
        rest = r2;
    }
    // The catalogue describes the file on the disc: a stale size in the
    // list gives way to the file's own.
    if (have_size && e->size != real_size)
        warning(where, name + ": the list gives size " + std::to_string(e->size) +
                           ", the file has " + std::to_string(real_size) + "; " +
                           std::to_string(real_size) + " used");
    e->size = real_size;
    if (!have_date) date_from_file(file, where, e);
    if (e->size > 99999999ull) {
        error(where, name + ": size " + std::to_string(e->size) +
                         " does not fit the catalogue's 8-digit size field");
        return false;
    }
    *desc = rest;
    return true;
}

void read_files_bbs(Category& cat, std::vector<Entry>* out) {
    fs::path list;
    if (!find_ci(cat.dir, "FILES.BBS", &list)) {
        error(cat.dir.string(), "no FILES.BBS list in category " + cat.code);
        return;
    }
    bool ok;
    std::vector<std::string> lines = read_lines(list, &ok);
    if (!ok) {
        error(list.string(), std::string("cannot read: ") + strerror(errno));
        return;
    }
    std::set<std::string> names;
    // What stands above a continuation line: nothing yet, a file, or a
    // refused line (whose continuations are passed over).
    enum { NONE, FILE_LINE, REFUSED } last = NONE;
    std::vector<std::string> raw_desc;
    size_t first = out->size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string where = list.string() + ":" + std::to_string(i + 1);
        const std::string& line = lines[i];
        if (trim(line).empty() || line[0] == ';') continue;
        if (line[0] == ' ' || line[0] == '\t' || line[0] == '|') {
            if (last == NONE) error(where, "continuation line before the first file");
            if (last != FILE_LINE) continue;
            std::string more = trim(line);
            if (!more.empty() && more[0] == '|') more = trim(more.substr(1));
            if (!more.empty()) raw_desc.back() += " " + more;
            continue;
        }
        Entry e;
        std::string desc;
        if (!file_line(cat, line, where, names, &e, &desc)) {
            last = REFUSED;
            continue;
        }
        out->push_back(e);
        raw_desc.push_back(desc);
        last = FILE_LINE;
    }
    for (size_t k = 0; k < raw_desc.size(); ++k) {
        Entry& e = (*out)[first + k];
        e.desc = clean_desc(raw_desc[k], e.where);
    }
    cat.count = static_cast<int>(out->size() - first);
    if (cat.count == 0) warning(list.string(), "category " + cat.code + " lists no files");
    // dir.dat gives each category's count in four columns
    if (cat.count > MAX_CATEGORY_FILES)
        error(list.string(), "category " + cat.code + " lists " + std::to_string(cat.count) +
                                 " files: at most " + std::to_string(MAX_CATEGORY_FILES) +
                                 " fit the category list's count");
}

// Gives exactly w bytes, by cutting a longer text or filling a shorter one with blanks.
std::string pad(const std::string& s, size_t w) {
    std::string r = s.substr(0, w);
    r.resize(w, ' ');
    return r;
}

// Lays an entry out in fixed columns: category at offset 1, name at 9, size at 21, date at 29,
// description at 37. The sort keys and check_disc use these offsets as plain numbers, so a change
// here has to be made there as well.
std::string record_bytes(const Entry& e) {
    char num[16], date[16];
    snprintf(num, sizeof num, "%8llu", static_cast<unsigned long long>(e.size));
    snprintf(date, sizeof date, "%02d-%02d-%02d", e.mm, e.dd, e.yy);
    std::string r = " ";  // byte 0: not interpreted
    r += pad(e.cat, 8);
    r += pad(e.name, 12);
    r += num;
    r += date;
    r += pad(e.desc, DESC_WIDTH);
    return r;
}

// Sort keys of the five index files, on the record bytes.
using Rec = std::string;
// Builds year, month and day into one number that compares in time order: 12-31-96 gives 19961231
// and 01-05-05 gives 20050105. Comparing the text of the field would sort by month first.
long date_key(const Rec& r) {
    int mm = atoi(r.substr(29, 2).c_str()), dd = atoi(r.substr(32, 2).c_str());
    int yy = atoi(r.substr(35, 2).c_str());
    return full_year(yy) * 10000L + mm * 100 + dd;
}
long size_key(const Rec& r) {
    long v = 0;
    // Skips the blanks that fill the field on the left, so "   12345" gives 12345 and an empty
    // field gives 0.
    for (int i = 21; i < 29; ++i)
        if (r[i] >= '0' && r[i] <= '9') v = v * 10 + (r[i] - '0');
    return v;
}
int cmp_field(const Rec& a, const Rec& b, int off, int len) {
    // Case is ignored, and the padding blanks take part in the comparison. A blank is lower than
    // the characters of a DOS name, so "STAR" sorts before "STAR2".
    std::string x = upper(a.substr(off, len)), y = upper(b.substr(off, len));
    return x < y ? -1 : (x > y ? 1 : 0);
}
// <0, 0, >0 for records a and b under sort key k (0 name, 1 description,
// 2 size, 3 date, 4 category).
int key_compare(int k, const Rec& a, const Rec& b) {
    // Both index_order and check_disc compare through this function, so the order that is written
    // and the order that is checked cannot drift apart.
    switch (k) {
        case 0:
            return cmp_field(a, b, 9, 12);
        case 1:
            return cmp_field(a, b, 37, DESC_WIDTH);
        case 2: {
            long x = size_key(a), y = size_key(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case 3: {
            long x = date_key(a), y = date_key(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        default:
            return cmp_field(a, b, 1, 8);
    }
}

// Returns record numbers counted from 1, sorted by key k. Records with equal keys stay in
// catalogue order: sizes 300, 100, 300 give 2, 1, 3.
std::vector<uint16_t> index_order(int k, const std::vector<Rec>& recs) {
    // Sixteen bits are enough because build_disc refuses more than 10000 files before it comes
    // here.
    std::vector<uint16_t> order(recs.size());
    for (size_t i = 0; i < recs.size(); ++i) order[i] = static_cast<uint16_t>(i + 1);
    std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
        return key_compare(k, recs[a - 1], recs[b - 1]) < 0;
    });
    return order;
}

// In text mode 0Dh is a carriage return and 1Ah the end of the data. Such a byte in the record
// count brings a warning; elsewhere in files.dat check_disc reports it as a problem.
bool bad_text_byte(unsigned char c) {
    return c == 0x0D || c == 0x1A;
}

std::string count_warning(unsigned n) {
    return std::to_string(n) +
           " files: the record count holds a byte 0Dh or 1Ah, which DOS-era readers of the "
           "catalogue in text mode would misread";
}

bool write_file(const fs::path& p, const std::string& bytes) {
    FILE* f = fopen(p.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may fail to reach the disk only at the flush or the close, so both results
    // count. The call stands left of "&& ok" so that it is made even after an earlier failure;
    // otherwise the file would stay open.
    ok = (fflush(f) == 0) && ok;
    ok = (fclose(f) == 0) && ok;
    return ok;
}

// Writes the disc folder with the catalogue files `out` (in install\) into
// ISO 9660 image `image`; the folder is left as it is.
int write_image(const fs::path& disc, const std::map<std::string, std::string>& out,
                const std::string& image, size_t files, size_t categories) {
    // The catalogue takes the place of files of those names, spelled as the
    // folder spells them.
    fs::path install;
    const std::string install_name = find_ci(disc, "install", &install) ? install.filename().string() : "install";
    std::map<std::string, std::string> extra;
    for (const auto& [name, bytes] : out) {
        fs::path existing;
        const std::string spelled =
            !install.empty() && find_ci(install, name, &existing) ? existing.filename().string() : name;
        extra[install_name + "/" + spelled] = bytes;
    }
    const std::string problem = iso_write_image(disc.string(), extra, image, IsoOptions{});
    if (!problem.empty()) {
        error(image, problem);
        fprintf(g_err, "mkdisc: no image written\n");
        return 1;
    }
    fprintf(g_out, "mkdisc: %s: %zu files in %zu categories, mastered from %s\n", image.c_str(), files,
            categories, disc.c_str());
    return 0;
}

// The install files of a disc as they are written, by name: the catalogue
// (its header, then the records), its five indexes and the category list.
std::map<std::string, std::string> install_files(const std::vector<Category>& cats,
                                                 const std::vector<Entry>& entries) {
    const uint16_t n = static_cast<uint16_t>(entries.size());
    std::vector<Rec> recs;
    for (const auto& e : entries) recs.push_back(record_bytes(e));
    std::string dat(FIRST_RECORD, ' ');
    dat[0] = static_cast<char>(n & 0xFF);
    dat[1] = static_cast<char>(n >> 8);
    memcpy(&dat[2], "BMCDSC", 6);
    dat[8] = CATALOG_VERSION;
    dat[9] = static_cast<char>(RECORD_SIZE - 1);
    dat[10] = 0;
    dat[11] = static_cast<char>(FIRST_RECORD);
    dat[12] = 0;
    for (const auto& r : recs) dat += r;

    std::map<std::string, std::string> out;
    out["files.dat"] = dat;
    for (int k = 0; k < 5; ++k) {
        std::string idx;
        for (uint16_t v : index_order(k, recs)) {
            idx += static_cast<char>(v & 0xFF);
            idx += static_cast<char>(v >> 8);
        }
        out["files.k" + std::to_string(k + 1)] = idx;
    }
    std::string dir;
    for (const auto& c : cats) {
        char line[160];
        snprintf(line, sizeof line, "%-8s  %4d %s\r\n", c.code.c_str(), c.count, c.desc.c_str());
        dir += line;
    }
    out["dir.dat"] = dir;
    return out;
}

// The install files written into the disc's install directory: every file
// under a temporary name first, then all put in place. 0, or 1 (told).
int write_install(const fs::path& disc, const std::map<std::string, std::string>& out) {
    std::error_code ec;
    fs::path install;
    if (!find_ci(disc, "install", &install)) install = disc / "install";
    fs::create_directories(install, ec);
    if (ec) {
        error(install.string(), "cannot create: " + ec.message());
        return 1;
    }
    std::vector<std::pair<fs::path, fs::path>> moves;
    for (const auto& [name, bytes] : out) {
        fs::path final_path;
        if (!find_ci(install, name, &final_path)) final_path = install / name;
        fs::path tmp = install / (name + ".new");
        if (!write_file(tmp, bytes)) {
            error(tmp.string(), std::string("cannot write: ") + strerror(errno));
            for (auto& m : moves) fs::remove(m.first, ec);
            fs::remove(tmp, ec);
            fprintf(g_err, "mkdisc: nothing written\n");
            return 1;
        }
        moves.emplace_back(tmp, final_path);
    }
    for (auto& [tmp, final_path] : moves) {
        fs::rename(tmp, final_path, ec);
        if (ec) {
            error(final_path.string(), "cannot put in place: " + ec.message());
            return 1;
        }
    }
    return 0;
}

int build_disc(const fs::path& disc, const fs::path& cat_file, const std::string& image = {}) {
    g_errors = 0;
    if (!fs::is_directory(disc)) {
        error(disc.string(), "not a directory");
        return 1;
    }
    std::vector<Category> cats = read_categories(cat_file, disc);
    std::vector<Entry> entries;
    std::set<std::string> known;
    for (auto& c : cats) {
        known.insert(upper(c.dir.filename().string()));
        read_files_bbs(c, &entries);
    }
    // a FILES.BBS in a directory that is not a category
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(disc, ec)) {
        if (!e.is_directory()) continue;
        std::string n = e.path().filename().string();
        fs::path list;
        if (upper(n) != "INSTALL" && !known.count(upper(n)) &&
            find_ci(e.path(), "FILES.BBS", &list))
            error(list.string(), "category " + n + " is not in " + cat_file.string());
    }
    if (entries.size() > static_cast<size_t>(MAX_FILES))
        error(disc.string(), std::to_string(entries.size()) + " files: at most " +
                                 std::to_string(MAX_FILES) + " are allowed");
    uint16_t n = static_cast<uint16_t>(entries.size());
    if (g_errors) {
        fprintf(g_err, "mkdisc: %d error(s); nothing written\n", g_errors);
        return 1;
    }

    // The program reads the catalogue in binary; only a reader of old that
    // opened it in text mode would stop at (1Ah) or change (0Dh) such a byte.
    if (bad_text_byte(static_cast<unsigned char>(n & 0xFF)) ||
        bad_text_byte(static_cast<unsigned char>(n >> 8)))
        warning(disc.string(), count_warning(n));

    const std::map<std::string, std::string> out = install_files(cats, entries);
    if (!image.empty()) return write_image(disc, out, image, entries.size(), cats.size());
    if (write_install(disc, out) != 0) return 1;
    fprintf(g_out, "mkdisc: %s: %zu files in %zu categories\n", disc.c_str(), entries.size(),
            cats.size());
    return 0;
}

// ---------------------------------------------------------------------------
// --check
// ---------------------------------------------------------------------------
// The disc is read as the program reads it: through the host layer, as a
// drive mapped to the folder or to the image file, so that a folder and an
// image of it give the same report (names matched without regard to case,
// the spelling on the disc shown).
constexpr char CHECK_DRIVE = 'D';

// A name that can only mean an entry of the directory it is looked up in
// (a record's category or file name holds any bytes).
bool plain_name(const std::string& n) {
    if (n.empty() || n.find_first_not_of('.') == std::string::npos) return false;
    for (unsigned char c : n)
        if (c < 0x20 || strchr("\\/:*?", c)) return false;
    return true;
}

std::string on_disc(const std::string& dos_tail) {
    return std::string(1, CHECK_DRIVE) + ":\\" + dos_tail;
}

// The entry `name` (a plain name) in directory `dir` of the disc ("" = the
// root): 0 with its facts and its spelling on the disc, or a DOS code.
int disc_entry(const std::string& dir, const std::string& name, HostStat* st, std::string* spelled) {
    const std::string dos = on_disc(dir.empty() ? name : dir + "\\" + name);
    HostPath hp;
    int rc = host_resolve(dos.c_str(), &hp);
    if (rc == 0 && !hp.exists) rc = DOS_FILE_NOT_FOUND;
    if (rc == 0) rc = host_stat(dos.c_str(), st);
    if (rc == 0 && spelled) *spelled = hp.dos.substr(hp.dos.find_last_of('\\') + 1);
    return rc;
}

// The whole of file `dos` of the disc, or a DOS code.
int read_disc_file(const std::string& dos, std::string* bytes) {
    bytes->clear();
    HostFile f;
    int rc = host_file_open(dos.c_str(), HOST_READ, false, &f);
    if (rc) return rc;
    char buf[65536];
    for (uint64_t at = 0;;) {
        size_t got = 0;
        if ((rc = host_file_read_at(f, at, buf, sizeof buf, &got)) != 0 || got == 0) break;
        bytes->append(buf, got);
        at += got;
    }
    host_file_close(&f);
    return rc;
}

bool missing_code(int rc) {
    return rc == DOS_FILE_NOT_FOUND || rc == DOS_PATH_NOT_FOUND;
}

// One check of a disc: where it is, the spelling of its install directory
// and the problems found so far (each printed as it is found).
struct DiscCheck {
    std::string disc;
    std::string install;
    int drive = CHECK_DRIVE - 'A' + 1;
    int problems = 0;
    HostStat st{};  // the facts of the entry looked up last

    void problem(const std::string& where, const std::string& what) {
        fprintf(g_out, "%s: %s\n", where.c_str(), what.c_str());
        ++problems;
    }
    // What the image reader refused or left out: problems of the disc too.
    void image_problems() {
        for (const std::string& p : host_drive_problems(drive)) {
            fprintf(g_out, "%s\n", p.c_str());
            ++problems;
        }
    }
    int fail() {
        image_problems();
        return 1;
    }
    // The whole of install\NAME, or false (a problem told).
    bool slurp(const std::string& name, std::string* bytes) {
        const std::string shown = (fs::path(disc) / install / name).string();
        std::string spelled;
        int rc = disc_entry(install, name, &st, &spelled);
        if (rc == 0 && (st.attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM))) rc = DOS_ACCESS_DENIED;
        if (rc == 0) rc = read_disc_file(on_disc(install + "\\" + spelled), bytes);
        if (missing_code(rc)) {
            problem(shown, "missing");
            return false;
        }
        if (rc != 0) {
            problem(shown, "cannot be read (error " + std::to_string(rc) + ")");
            return false;
        }
        return true;
    }
};

// The catalogue's header as stored: record count, stride, first offset.
struct CatalogLayout {
    unsigned n = 0, stride = 0, first = 0;
};

const char* const FILES_DAT = "install\\files.dat";

// The header of install\files.dat and the bytes a text-mode reader would
// stumble on. False when the catalogue cannot be read on (problems told).
bool check_header(DiscCheck& c, const std::string& dat, CatalogLayout* l) {
    const std::string where = FILES_DAT;
    if (dat.size() < HEADER_SIZE) {
        c.problem(where, "header shorter than 13 bytes");
        return false;
    }
    auto u16 = [&](size_t o) {
        return static_cast<unsigned>(static_cast<unsigned char>(dat[o])) |
               (static_cast<unsigned>(static_cast<unsigned char>(dat[o + 1])) << 8);
    };
    const unsigned n = u16(0), stride = u16(9) + 1, first = u16(11);
    if (static_cast<unsigned char>(dat[8]) != CATALOG_VERSION)
        c.problem(where,
                  "format version " + std::to_string(static_cast<unsigned char>(dat[8])) + ", not 4");
    if (stride < static_cast<unsigned>(RECORD_SIZE))
        c.problem(where, "record stride " + std::to_string(stride) + " is below 97");
    if (first < static_cast<unsigned>(HEADER_SIZE))
        c.problem(where, "record 1 at offset " + std::to_string(first) + ", inside the header");
    if (n > static_cast<unsigned>(MAX_FILES))
        c.problem(where, std::to_string(n) + " records, more than 10000");
    if (bad_text_byte(static_cast<unsigned char>(dat[0])) ||
        bad_text_byte(static_cast<unsigned char>(dat[1])))
        warning(where, count_warning(n));
    for (size_t i = 2; i < dat.size(); ++i)
        if (bad_text_byte(static_cast<unsigned char>(dat[i]))) {
            c.problem(where, "byte " + std::string(dat[i] == 0x0D ? "0Dh" : "1Ah") + " at offset " +
                                 std::to_string(i) +
                                 " (ends or changes the data for a text-mode reader)");
            break;
        }
    const uint64_t need = static_cast<uint64_t>(first) + static_cast<uint64_t>(n) * stride;
    if (n > 0 && dat.size() < need - (stride - RECORD_SIZE))
        c.problem(where, "file too short for " + std::to_string(n) + " records");
    *l = {n, stride, first};
    return c.problems == 0;
}

// install\dir.dat: each line's code, count and directory on the disc.
void check_dir_dat(DiscCheck& c, std::map<std::string, int>* cat_count,
                   std::vector<std::string>* cat_codes) {
    std::string dir;
    if (!c.slurp("dir.dat", &dir)) return;
    // A text-mode reader stops at a byte 1Ah: the categories after it are lost.
    const size_t mark = dir.find('\x1a');
    if (mark != std::string::npos) {
        c.problem("install\\dir.dat", "byte 1Ah at offset " + std::to_string(mark) +
                                          " (ends the data for a text-mode reader)");
        dir.resize(mark);
    }
    size_t pos = 0;
    int line_no = 0;
    while (pos < dir.size()) {
        size_t e = dir.find('\n', pos);
        std::string line = dir.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        pos = e == std::string::npos ? dir.size() : e + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string w = "install\\dir.dat:" + std::to_string(line_no);
        if (line.size() > static_cast<size_t>(DIR_LINE_MAX)) c.problem(w, "line longer than 125");
        if (line.size() < 14) {
            c.problem(w, "line shorter than 14 characters");
            continue;
        }
        std::string code = line.substr(0, 8);
        int count = 0;
        for (int i = 10; i < 14; ++i)
            if (line[i] >= '0' && line[i] <= '9') count = count * 10 + (line[i] - '0');
        if (cat_count->count(code)) c.problem(w, "category " + trim(code) + " listed twice");
        (*cat_count)[code] = count;
        cat_codes->push_back(code);
        if (!plain_name(trim(code)) || disc_entry("", trim(code), &c.st, nullptr) != 0 ||
            !(c.st.attr & DOS_ATTR_DIRECTORY))
            c.problem(w, "no directory " + trim(code) + " on the disc");
    }
    if (cat_codes->size() > static_cast<size_t>(MAX_CATEGORIES))
        c.problem("install\\dir.dat", "more than 250 categories");
}

// Record i + 1: its category, name, size and date fields, and its file on
// the disc.
void check_record(DiscCheck& c, const Rec& r, unsigned i,
                  const std::map<std::string, int>& cat_count,
                  std::map<std::string, int>& seen_count, std::set<std::string>& seen_names) {
    std::string w = std::string(FILES_DAT) + " record " + std::to_string(i + 1);
    std::string code = r.substr(1, 8), name = trim(r.substr(9, 12));
    if (!cat_count.count(code)) c.problem(w, "category " + trim(code) + " is not in dir.dat");
    ++seen_count[code];
    if (!valid_83(name)) c.problem(w, "\"" + name + "\" is not an 8.3 file name");
    if (!seen_names.insert(upper(trim(code)) + "\\" + upper(name)).second)
        c.problem(w, name + " appears twice in category " + trim(code));
    bool digits = false;
    for (int k = 21; k < 29; ++k) {
        if (r[k] >= '0' && r[k] <= '9')
            digits = true;
        else if (r[k] != ' ')
            c.problem(w, "size field \"" + r.substr(21, 8) + "\" is not a number");
    }
    if (!digits) c.problem(w, "empty size field");
    int mm, dd, yy;
    if (!parse_date(r.substr(29, 8), &mm, &dd, &yy))
        c.problem(w, "date field \"" + r.substr(29, 8) + "\" is not MM-DD-YY");
    std::string cd;
    int rc = DOS_FILE_NOT_FOUND;
    HostStat& st = c.st;
    if (plain_name(trim(code)) && plain_name(name) && disc_entry("", trim(code), &st, &cd) == 0 &&
        (st.attr & DOS_ATTR_DIRECTORY))
        rc = disc_entry(cd, name, &st, nullptr);
    if (missing_code(rc)) {
        c.problem(w, trim(code) + "\\" + name + " is not on the disc");
    } else if (rc != 0) {
        c.problem(w, name + " cannot be read (error " + std::to_string(rc) + ")");
    } else if (st.attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM)) {
        c.problem(w, name + " is not a plain file");
    } else if (st.size != static_cast<uint64_t>(size_key(r))) {
        c.problem(w, name + ": the catalogue gives size " + std::to_string(size_key(r)) +
                         ", the file has " + std::to_string(st.size));
    }
}

// The five index files: each a permutation of the record numbers in its
// key's order.
void check_indexes(DiscCheck& c, unsigned n, const std::vector<Rec>& recs) {
    for (int k = 0; k < 5; ++k) {
        std::string name = "files.k" + std::to_string(k + 1), idx;
        std::string w = "install\\" + name;
        if (!c.slurp(name, &idx)) continue;
        if (idx.size() != static_cast<size_t>(n) * 2) {
            c.problem(w, std::to_string(idx.size()) + " bytes, " + std::to_string(n * 2) +
                             " expected");
            continue;
        }
        std::vector<bool> hit(n + 1, false);
        unsigned prev = 0;
        for (unsigned i = 0; i < n; ++i) {
            unsigned v = static_cast<unsigned char>(idx[2 * i]) |
                         (static_cast<unsigned>(static_cast<unsigned char>(idx[2 * i + 1])) << 8);
            if (v < 1 || v > n || hit[v]) {
                c.problem(w, "entry " + std::to_string(i + 1) + " (" + std::to_string(v) +
                                 ") is not a record number or repeats one");
                break;
            }
            hit[v] = true;
            if (prev && key_compare(k, recs[prev - 1], recs[v - 1]) > 0) {
                c.problem(w, "out of order at entry " + std::to_string(i + 1));
                break;
            }
            prev = v;
        }
    }
}

int check_disc(const std::string& disc) {
    DiscCheck c;
    c.disc = disc;
    host_set_drive(CHECK_DRIVE, disc.c_str());
    if (host_drive_is_image(c.drive) && host_drive_check(c.drive) != 0) return c.fail();
    if (disc_entry("", "install", &c.st, &c.install) != 0 || !(c.st.attr & DOS_ATTR_DIRECTORY)) {
        c.problem(disc, "no install directory");
        return c.fail();
    }
    std::string dat;
    if (!c.slurp("files.dat", &dat)) return c.fail();
    CatalogLayout l;
    if (!check_header(c, dat, &l)) return c.fail();

    std::map<std::string, int> cat_count;  // code (8 bytes) -> listed count
    std::vector<std::string> cat_codes;
    check_dir_dat(c, &cat_count, &cat_codes);

    std::vector<Rec> recs;
    std::map<std::string, int> seen_count;
    std::set<std::string> seen_names;
    for (unsigned i = 0; i < l.n; ++i) {
        recs.push_back(dat.substr(l.first + static_cast<size_t>(i) * l.stride, RECORD_SIZE));
        check_record(c, recs.back(), i, cat_count, seen_count, seen_names);
    }
    for (const auto& [code, count] : cat_count)
        if (seen_count[code] != count)
            c.problem("install\\dir.dat", "category " + trim(code) + " gives " +
                                              std::to_string(count) + " files, the catalogue has " +
                                              std::to_string(seen_count[code]));
    check_indexes(c, l.n, recs);
    c.image_problems();
    if (c.problems) {
        fprintf(g_out, "%s: %d problem(s)\n", disc.c_str(), c.problems);
        return 1;
    }
    fprintf(g_out, "%s: %u files in %zu categories, no problems\n", disc.c_str(), l.n,
            cat_codes.size());
    return 0;
}

// ---------------------------------------------------------------------------
// --synthetic: a large, realistic, deterministic disc
// ---------------------------------------------------------------------------
struct Rng {
    // The whole state of the generator. The arithmetic is unsigned and wraps by definition, so one
    // seed gives the same sequence on each machine.
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives a number from 0 to n - 1. n must be above zero, since it is the divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    template <class T, size_t N>
    const T& pick(const T (&a)[N]) {
        return a[below(static_cast<int>(N))];
    }
};

// Entry t belongs with entry t of AREAS, which supplies the description, so both tables must keep
// the same length and order. The entries serve as directory names and have to stay within 8
// characters.
const char* const TOPICS[] = {
    "GAMES",    "UTIL",     "BBS",      "DOOR",    "COMM",     "GRAPH",    "SOUND",    "PROG",
    "BUSINESS", "EDU",      "HAM",      "MEDICAL", "RELIG",    "WINDOWS",  "OS2",      "VIRUS",
    "TEXT",     "HUMOR",    "ASTRO",    "CHESS",   "FONTS",    "GIFS",     "MIDI",     "NET",
    "PRINTER",  "DISK",     "DATABASE", "SPREAD",  "WORDPROC", "HOME",     "FINANCE",  "SPORTS",
    "COOKING",  "GENEALOG", "MATH",     "SCIENCE", "LANG",     "ARCHIVER", "SECURITY", "MENUS",
};
const char* const AREAS[] = {
    "Games",      "Utilities",  "BBS software", "Door programs",   "Telecomm",
    "Graphics",   "Sound",      "Programming",  "Business",        "Education",
    "Ham radio",  "Medicine",   "Religion",     "Windows",         "OS/2",
    "Anti-virus", "Text files", "Humor",        "Astronomy",       "Chess",
    "Fonts",      "Pictures",   "MIDI music",   "Networking",      "Printing",
    "Disk tools", "Databases",  "Spreadsheets", "Word processing", "Home and hobby",
    "Finance",    "Sports",     "Cooking",      "Genealogy",       "Mathematics",
    "Science",    "Languages",  "Archivers",    "Security",        "Menu systems"};
const char* const STEMS[] = {"STAR", "MEGA", "QUICK", "DISK",  "TERM",  "WILD",  "ZAP",  "ULTRA",
                             "DATA", "FILE", "MAIL",  "CHESS", "MAZE",  "SPACE", "WORD", "CALC",
                             "PRO",  "EZ",   "TURBO", "HYPER", "SUPER", "NOVA",  "BYTE", "LINK",
                             "PIX",  "TUNE", "GEN",   "TREK",  "ROBO",  "CYBER", "FAST", "MINI"};
// Repeated entries raise the chance of an extension: ZIP fills 5 of the 12 places.
const char* const EXTS[] = {"ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ARJ",
                            "LZH", "EXE", "TXT", "GIF", "DOC", "COM"};
const char* const ADJ[] = {"Fast",          "Small",    "Complete",    "Shareware",  "Colorful",
                           "Easy",          "Powerful", "Menu-driven", "Classic",    "Improved",
                           "Full-featured", "Simple",   "Multi-user",  "Registered", "Freeware"};
const char* const NOUN[] = {
    "file manager",     "text editor", "arcade game",       "door game",     "mail reader",
    "terminal program", "disk cache",  "font editor",       "paint program", "adventure game",
    "archive tool",     "BBS utility", "checkbook program", "chess program", "screen saver",
    "virus scanner",    "tutorial",    "address book",      "MIDI player",   "card game",
    "calculator",       "menu system", "label printer",     "GIF viewer"};
const char* const TAIL[] = {"for DOS",
                            "with mouse support",
                            "v2.1",
                            "v1.0",
                            "for EGA/VGA",
                            "with source code",
                            "386 only",
                            "upgrade",
                            "for Wildcat!",
                            "for the BBS sysop",
                            "- new release",
                            "(demo)",
                            "with sound card support",
                            "for networks"};

// Returns 2 for counts out of range, before anything is created. Otherwise it writes the lists and
// files a person would have supplied and hands them to build_disc. The content follows from the
// seed and the order of the calls to rng, so an added or moved call changes the discs made from a
// given seed.
int synthetic(const fs::path& disc, int files, int ncats, uint64_t seed) {
    // At least as many files as categories means that each category starts with one file or more.
    if (files < 1 || files > MAX_FILES || ncats < 1 || ncats > MAX_CATEGORIES || ncats > files) {
        fprintf(g_err,
                "mkdisc: --synthetic needs 1 <= categories <= files, files <= 10000, "
                "categories <= 250\n");
        return 2;
    }
    std::error_code ec;
    fs::create_directories(disc, ec);
    if (ec) {
        fprintf(g_err, "mkdisc: %s: %s\n", disc.c_str(), ec.message().c_str());
        return 1;
    }
    Rng rng{seed};
    const int ntopics = static_cast<int>(sizeof TOPICS / sizeof TOPICS[0]);
    std::string cats;
    std::vector<std::string> codes;
    for (int i = 0; i < ncats; ++i) {
        int t = i % ntopics, round = i / ntopics;
        std::string code = TOPICS[t];
        // After the first pass through TOPICS a number makes the codes unique, cut to fit 8
        // characters: category 40 becomes "GAMES2", and BUSINESS becomes "BUSINES2".
        if (round) {
            std::string suffix = std::to_string(round + 1);
            code = code.substr(0, 8 - suffix.size()) + suffix;
        }
        codes.push_back(code);
        std::string desc = AREAS[t];
        if (round) desc += " volume " + std::to_string(round + 1);
        cats += code + "  " + desc + "\n";
    }
    if (!write_file(disc / "categories.txt", cats)) {
        fprintf(g_err, "mkdisc: %s: cannot write\n", (disc / "categories.txt").c_str());
        return 1;
    }
    // Files per category: an even share, moved about a little.
    std::vector<int> per(ncats, files / ncats);
    // The remainder goes to the first categories, one each: 10 files in 3 categories give 4, 3, 3.
    for (int i = 0; i < files % ncats; ++i) ++per[i];
    for (int i = 0; i + 1 < ncats; i += 2) {
        // At most half of a category moves to its neighbour, and none from one with 2 files or
        // fewer. No category is emptied and the total stays the same: of 50 files between 0 and 25
        // move.
        int move = per[i] > 2 ? rng.below(per[i] / 2 + 1) : 0;
        per[i] -= move;
        per[i + 1] += move;
    }
    // Covers the whole disc, so a name is not used again in another category either. A name
    // already taken is drawn anew.
    std::set<std::string> used;
    for (int c = 0; c < ncats; ++c) {
        fs::path dir = disc / codes[c];
        fs::create_directories(dir, ec);
        std::string list;
        for (int k = 0; k < per[c]; ++k) {
            std::string name;
            do {
                std::string base = rng.pick(STEMS);
                base += std::to_string(rng.below(1000));
                base = base.substr(0, 8);
                name = base + "." + rng.pick(EXTS);
            } while (!used.insert(name).second);
            // sizes spread over 300 bytes .. ~3 MB, most of them small
            int bits = 8 + rng.below(14);
            uint64_t size = (1ull << bits) + static_cast<uint64_t>(rng.below(1 << bits));
            int yy = 85 + rng.below(12);  // 1985..1996
            // Day 28 is the highest because it exists in every month.
            int mm = 1 + rng.below(12), dd = 1 + rng.below(28);
            std::string desc = std::string(rng.pick(ADJ)) + " " + rng.pick(NOUN);
            // Two descriptions in three get an ending.
            if (rng.below(3)) desc += std::string(" ") + rng.pick(TAIL);
            char line[160];
            // Written in the form read_files_bbs expects, with the name in the first column and
            // then size, date and description. As the date is listed, the time at which the file
            // is created does not reach the catalogue.
            snprintf(line, sizeof line, "%-12s %8llu  %02d-%02d-%02d  %s\n", name.c_str(),
                     static_cast<unsigned long long>(size), mm, dd, yy % 100, desc.c_str());
            list += line;
            // a sparse file of the listed size: no disk space, real length
            int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // The size must be set for real, because read_files_bbs takes it from the file and
            // warns when the list differs.
            if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
                fprintf(g_err, "mkdisc: %s: %s\n", (dir / name).c_str(), strerror(errno));
                if (fd >= 0) close(fd);
                return 1;
            }
            close(fd);
        }
        if (!write_file(dir / "FILES.BBS", list)) {
            fprintf(g_err, "mkdisc: %s: cannot write\n", (dir / "FILES.BBS").c_str());
            return 1;
        }
    }
    // The generated disc goes through the same tests and the same writing code as a disc made by
    // hand.
    return build_disc(disc, disc / "categories.txt");
}

}  // namespace

void mkdisc_set_output(FILE* out, FILE* err) {
    // A null pointer restores the standard stream. The streams stay in use for later calls and are
    // not closed here.
    g_out = out ? out : stdout;
    g_err = err ? err : stderr;
}

int mkdisc_build(const std::string& disc, const std::string& categories_file) {
    std::string cat_file = categories_file;
    // Without a file name, categories.txt in the disc's own directory is used, which is also where
    // synthetic puts its list.
    if (cat_file.empty()) cat_file = (fs::path(disc) / "categories.txt").string();
    return build_disc(disc, cat_file);
}

int mkdisc_build_image(const std::string& disc, const std::string& categories_file, const std::string& image) {
    std::string cat_file = categories_file;
    if (cat_file.empty()) cat_file = (fs::path(disc) / "categories.txt").string();
    return build_disc(disc, cat_file, image);
}

int mkdisc_check(const std::string& disc) {
    return check_disc(disc);
}

int mkdisc_synthetic(const std::string& disc, int files, int categories, uint64_t seed) {
    return synthetic(disc, files, categories, seed);
}
