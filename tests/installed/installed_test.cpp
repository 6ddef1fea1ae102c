// The installed tree, run from its own files only: the runner (run.sh) lays
// it out with `cmake --install` or from the Debian package, hides the source
// and build folders, and runs this test from another folder with
// BMC_INSTALLED_ROOT naming the prefix (the folder with bin/, libexec/ and
// share/).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "terminal_session.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

fs::path root() {
    const char* r = std::getenv("BMC_INSTALLED_ROOT");
    return r != nullptr ? fs::path(r) : fs::path();
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line, standard output and error apart.
Outcome shell(const std::string& cmd) {
    TempDir dir{"installed_run"};
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    Outcome r;
    const int st = std::system(("(" + cmd + ") >'" + out + "' 2>'" + err + "' </dev/null").c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

std::string q(const fs::path& p) {
    return "'" + p.string() + "'";
}

// The long options a text names ("--word" or "--two-words").
std::set<std::string> long_options(const std::string& text) {
    std::set<std::string> found;
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-')) ++end;
        if (end > at + 2 && text[at + 2] != '-') found.insert(text.substr(at, end - at));
        at = end - 2;
    }
    return found;
}

struct Program {
    std::string name;
    fs::path path;
    int usage_status;
    std::string page;  // the manual page that documents it
};

// Every program the package installs, where it installs it. The extractor
// is bmc's own helper, off the command search path: bmc's page documents it.
std::vector<Program> programs() {
    std::vector<Program> list;
    for (const char* name : {"bmc", "wcinstall", "isamtool", "mkwildcat", "mkdisc", "mkfont", "mkicons"})
        list.push_back({name, root() / "bin" / name, std::string(name) == "bmc" ? 99 : 2, name});
    if (fs::exists(root() / "bin" / "discexport"))
        list.push_back({"discexport", root() / "bin/discexport", 2, "discexport"});
    list.push_back({"pkunzip", root() / "libexec/bmc/pkunzip", 1, "bmc"});
    return list;
}

fs::path man1() {
    return root() / "share/man/man1";
}

class Installed : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(root().empty()) << "BMC_INSTALLED_ROOT names the installed prefix";
        ASSERT_TRUE(fs::is_directory(root() / "bin")) << root();
        // The source and build folders are out of reach (run.sh hides them).
        const char* hidden = std::getenv("BMC_HIDDEN");
        ASSERT_NE(hidden, nullptr) << "BMC_HIDDEN names the folders hidden from the test";
        std::string list = hidden;
        for (size_t at = 0; at <= list.size();) {
            const size_t colon = std::min(list.find(':', at), list.size());
            const fs::path dir = list.substr(at, colon - at);
            ASSERT_TRUE(!fs::exists(dir) || fs::is_empty(dir)) << dir << " can be seen";
            at = colon + 1;
        }
    }
    TempDir work{"installed"};
};

TEST_F(Installed, BinHoldsThePackagesProgramsAndEachAnswersHelpAndVersion) {
    std::set<std::string> in_bin, expected;
    for (const auto& e : fs::directory_iterator(root() / "bin")) in_bin.insert(e.path().filename().string());
    for (const Program& p : programs())
        if (p.name != "pkunzip") expected.insert(p.name);
    EXPECT_EQ(in_bin, expected);
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        const Outcome v = shell(q(p.path) + " --version");
        EXPECT_EQ(v.status, 0) << v.err;
        EXPECT_EQ(v.out, (p.name == "bmc" ? "bmc " : p.name + " (bmc) ") + BMC_VERSION "\n");
        const Outcome h = shell(q(p.path) + " --help");
        EXPECT_EQ(h.status, 0) << h.err;
        EXPECT_EQ(h.out.rfind("usage: " + p.name + " ", 0), 0u) << h.out;
        // An unknown option: the usage on standard error (bmc: its usage
        // screen on standard output, once on a disc).
        const Outcome u = shell(q(p.path) + (p.name == "bmc" ? " --sample" : "") + " --no-such-option");
        EXPECT_EQ(u.status, p.usage_status);
        if (p.name == "bmc")
            EXPECT_EQ(u.out.rfind("Version 1.05\nUsage: bmc [/f,/m,/t] [/c:]\n", 0), 0u) << u.out << u.err;
        else
            EXPECT_NE(u.err.find("usage: " + p.name + " "), std::string::npos) << u.err;
    }
}

// man1 holds one page for each program in bin and nothing else, each
// gzipped as Debian installs pages (no name or time in its gzip header);
// each lints clean and names every option its program's --help names, and a
// program off the search path is documented with the path it runs from.
TEST_F(Installed, EveryProgramHasAManualPageThatLintsCleanAndNamesItsOptions) {
    std::set<std::string> in_man1, in_bin;
    for (const auto& e : fs::directory_iterator(man1())) in_man1.insert(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(root() / "bin")) in_bin.insert(e.path().filename().string() + ".1.gz");
    EXPECT_EQ(in_man1, in_bin);
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        const fs::path page = man1() / (p.page + ".1.gz");
        ASSERT_TRUE(fs::is_regular_file(page)) << page;
        const std::string gz = slurp(page);
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ(gz.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << "not gzip";
        EXPECT_EQ(gz[3] & 0x08, 0) << "the file name is in the gzip header";
        EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "a time stamp is in the gzip header";
        const Outcome lint = shell("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                                   q(page) + " >/dev/null");
        EXPECT_EQ(lint.status, 0);
        EXPECT_EQ(lint.err, "");
        const std::string text = shell("MANWIDTH=200 man -l " + q(page) + " 2>/dev/null | col -b").out;
        EXPECT_NE(text.find("EXIT STATUS"), std::string::npos);
        const std::string help = shell(q(p.path) + " --help").out;
        const std::set<std::string> options = long_options(help);
        EXPECT_TRUE(options.count("--help")) << help;
        for (const std::string& o : options)
            EXPECT_NE(text.find(o), std::string::npos) << o << " is not in " << page;
        if (p.path.parent_path() != root() / "bin") {
            const std::string where = fs::relative(p.path, root()).string();
            EXPECT_NE(text.find(where), std::string::npos) << where << " is not in " << page;
        }
    }
}

// A Debian copyright file's paragraphs (blank-line apart), each field's value
// with its continuation lines.
std::vector<std::map<std::string, std::string>> control_paragraphs(const std::string& text) {
    std::vector<std::map<std::string, std::string>> paragraphs(1);
    std::string field;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
        } else if (line[0] == ' ' || line[0] == '\t') {
            EXPECT_FALSE(field.empty()) << "a continuation line without a field: " << line;
            paragraphs.back()[field] += "\n" + line;
        } else {
            const size_t colon = line.find(':');
            EXPECT_NE(colon, std::string::npos) << "not a field: " << line;
            if (colon == std::string::npos) continue;
            field = line.substr(0, colon);
            EXPECT_FALSE(paragraphs.back().count(field)) << field << " twice in a paragraph";
            const size_t value = line.find_first_not_of(' ', colon + 1);
            paragraphs.back()[field] = value == std::string::npos ? "" : line.substr(value);
        }
    }
    if (paragraphs.back().empty()) paragraphs.pop_back();
    return paragraphs;
}

// The copyright file, machine-readable: a header naming the format and the
// program, a paragraph for every file, every Files paragraph with its
// holders and a licence whose text is given there or in a License
// paragraph of its own. And the changelog of this version beside it.
TEST_F(Installed, TheDocumentationFolderHoldsTheCopyrightAndTheChangelog) {
    const fs::path doc = root() / "share/doc/bmc";
    const std::string text = slurp(doc / "copyright");
    ASSERT_FALSE(text.empty()) << doc / "copyright";
    const auto paragraphs = control_paragraphs(text);
    ASSERT_GE(paragraphs.size(), 2u);
    const auto& header = paragraphs[0];
    EXPECT_EQ(header.count("Format") ? header.at("Format") : "",
              "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    EXPECT_EQ(header.count("Upstream-Name") ? header.at("Upstream-Name") : "", "bmc");
    const auto first_line = [](const std::string& v) { return v.substr(0, v.find('\n')); };
    std::set<std::string> licences_used, licences_given;
    bool all_files = false;
    for (size_t i = 1; i < paragraphs.size(); ++i) {
        const auto& p = paragraphs[i];
        SCOPED_TRACE("paragraph " + std::to_string(i));
        ASSERT_TRUE(p.count("License"));
        const std::string& licence = p.at("License");
        const bool has_text = licence.find('\n') != std::string::npos;
        if (p.count("Files")) {
            all_files = all_files || p.at("Files") == "*";
            EXPECT_TRUE(p.count("Copyright") && !p.at("Copyright").empty()) << "no Copyright";
            licences_used.insert(first_line(licence));
        } else {
            EXPECT_TRUE(has_text) << "a License paragraph without its text";
        }
        if (has_text) licences_given.insert(first_line(licence));
    }
    EXPECT_TRUE(all_files) << "no Files: * paragraph";
    for (const std::string& l : licences_used) EXPECT_TRUE(licences_given.count(l)) << l << " has no text";

    const Outcome changelog = shell("gzip -dc " + q(doc / "changelog.gz"));
    EXPECT_EQ(changelog.status, 0) << changelog.err;
    EXPECT_EQ(changelog.out.rfind("bmc (" BMC_VERSION ") ", 0), 0u) << changelog.out;
}

// A disc mastered, checked and listed, mastered again as an image, the image
// installed into a test installation and the file database checked: the
// installed tools alone.
TEST_F(Installed, MasterADiscAndInstallItIntoATestInstallation) {
    const fs::path bin = root() / "bin", disc = work / "disc", c = work / "C";
    fs::create_directories(disc / "GAMES");
    fs::create_directories(disc / "TEXTS");
    fs::copy_file(root() / "share/bmc/sample-disc/GAMES/MAZE.ZIP", disc / "GAMES/MAZE.ZIP");
    spit(disc / "GAMES/FILES.BBS", "MAZE.ZIP  A maze to walk through\r\n");
    spit(disc / "TEXTS/HELLO.TXT", "Hello from the disc\r\n");
    spit(disc / "TEXTS/FILES.BBS", "HELLO.TXT  A greeting\r\n");
    spit(disc / "categories.txt", "GAMES  Games and puzzles\r\nTEXTS  Text files\r\n");

    Outcome r = shell(q(bin / "mkdisc") + " " + q(disc));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = shell(q(bin / "mkdisc") + " --check " + q(disc));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 files in 2 categories, no problems"), std::string::npos) << r.out;
    r = shell(q(root() / "libexec/bmc/pkunzip") + " -v " + q(disc / "GAMES/MAZE.ZIP"));
    EXPECT_EQ(r.status, 0) << r.out;
    if (fs::exists(bin / "discexport")) {
        r = shell(q(bin / "discexport") + " " + q(disc) + " " + q(work / "export"));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(slurp(work / "export/TEXTS/FILES.BBS").find("HELLO.TXT"), std::string::npos);
    }

    // The same disc as an image file, which the install reads in place.
    const fs::path image = work / "disc.iso";
    r = shell(q(bin / "mkdisc") + " --image " + q(image) + " " + q(disc));
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    fs::create_directories(c);
    const std::string drives = "BMC_DRIVES='C=" + c.string() + "' ";
    r = shell(q(bin / "mkwildcat") + " " + q(c / "WC") + " 'C:\\WC'");
    ASSERT_EQ(r.status, 0) << r.err;
    r = shell(drives + q(bin / "wcinstall") + " --disc " + q(image) +
              " --wildcat 'C:\\WC' --assign GAMES=3,TEXTS=1");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(slurp(c / "WC/FILES/UTIL/HELLO.TXT"), "Hello from the disc\r\n");
    EXPECT_EQ(slurp(c / "WC/FILES/GAMES/MAZE.ZIP"), slurp(disc / "GAMES/MAZE.ZIP"));
    const fs::path allfiles = c / "WC/DATA/ALLFILES";
    r = shell(q(bin / "isamtool") + " check " + q(allfiles));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = shell(q(bin / "isamtool") + " dump " + q(allfiles));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("HELLO"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MAZE"), std::string::npos) << r.out;
}

// bmc --sample from another folder, in a real terminal: the installed sample
// disc, and an archive unpacked by the extractor installed beside it (no
// BMC_PKUNZIP, none on PATH).
TEST_F(Installed, BmcStartsOnTheSampleDiscAndUnpacksWithItsOwnExtractor) {
    const fs::path c = work / "C";
    fs::create_directories(c);
    TerminalSession t;
    TerminalSession::Options o;
    o.cwd = work.path().string();
    o.env = {"BMC_DRIVES=C=" + c.string(), "PATH=/usr/bin:/bin"};
    ASSERT_TRUE(t.start({"env", "-u", "BMC_PKUNZIP", (root() / "bin/bmc").string(), "--sample"}, o))
        << t.error();
    ASSERT_TRUE(t.wait_for_text("OK")) << t.screen();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.screen();
    t.send_keys({"Down", "Down", "Down", "Enter"});  // Search & Copy Files
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.screen();
    ASSERT_TRUE(t.click(61, 14)) << t.error();  // the keyword field
    ASSERT_TRUE(t.wait_for_cursor(61, 14)) << t.screen();
    t.send_text("bbskit");
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("BBSKIT.ZIP")) << t.screen();
    t.send_keys({"Enter", "F10"});
    ASSERT_TRUE(t.wait_for_text("Copy Selected Files")) << t.screen();
    t.send_text("C:\\SYSOP");
    t.send_keys({"Tab", "Space"});  // tick "Unzip File"
    ASSERT_TRUE(t.wait_for_text("[√] Unzip File")) << t.screen();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("Create Path SYSOP?")) << t.screen();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_gone("Copy Selected Files")) << t.screen();
    ASSERT_TRUE(t.wait_for_row(2, "│║* ")) << t.screen();
    EXPECT_TRUE(fs::is_regular_file(c / "SYSOP/CONFIG/AREAS.CFG"));
    EXPECT_TRUE(fs::is_regular_file(c / "SYSOP/DOCS/SETUP.TXT"));
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.screen();
    t.send_keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.screen();
    EXPECT_EQ(status, 0);
}

// What bash completes for the words after the tool (the last one is being
// completed), split at blanks.
std::set<std::string> completions(const fs::path& work, const std::string& tool,
                                  const std::vector<std::string>& words) {
    const fs::path script = root() / "share/bash-completion/completions" / tool;
    std::string args = tool;
    for (const std::string& w : words) args += " '" + w + "'";
    const Outcome r = shell("cd " + q(work) + " && bash -c 'source \"$0\"; COMP_WORDS=(\"$@\");" +
                            " COMP_CWORD=$(($# - 1)); fn=$(complete -p \"$1\" | sed \"s/.*-F \\([^ ]*\\) .*/\\1/\");" +
                            " $fn; printf \"%s\\n\" \"${COMPREPLY[@]}\"' " + q(script) + " " + args);
    std::set<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        if (nl > at) out.insert(r.out.substr(at, nl - at));
    return out;
}

// The completion offers every option each tool's --help names (and every
// isamtool command), so that an option added to a tool is not left out.
TEST_F(Installed, BashCompletionOffersEveryOptionTheHelpNames) {
    for (const char* tool : {"wcinstall", "isamtool", "mkdisc"}) {
        SCOPED_TRACE(tool);
        const std::string help = shell(q(root() / "bin" / tool) + " --help").out;
        std::set<std::string> want = long_options(help);
        if (std::string(tool) == "isamtool") {
            // "usage: isamtool [--network 1|2] make ...": the word after "] ".
            for (size_t at = help.find("] "); at != std::string::npos; at = help.find("] ", at + 2)) {
                const size_t end = help.find(' ', at + 2);
                const std::string word = help.substr(at + 2, end - at - 2);
                if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') want.insert(word);
            }
        }
        ASSERT_GT(want.size(), 2u) << help;
        std::set<std::string> got = completions(work.path(), tool, {std::string(tool) == "isamtool" ? "" : "--"});
        // An isamtool command's own options (check --keyed) after the command.
        if (std::string(tool) == "isamtool")
            for (const std::string& w : want)
                if (w[0] != '-')
                    for (const std::string& o : completions(work.path(), tool, {w, "--"})) got.insert(o);
        for (const std::string& w : want) EXPECT_TRUE(got.count(w)) << w << " is not completed";
    }
}

// The desktop entry validates and starts the installed bmc in its window;
// its icon is the title tile as a square PNG.
TEST_F(Installed, TheDesktopEntryAndItsIcon) {
    const fs::path entry = root() / "share/applications/bmc.desktop";
    const Outcome v = shell("desktop-file-validate " + q(entry));
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_EQ(v.out + v.err, "");
    const std::string text = slurp(entry);
    EXPECT_NE(text.find("\nExec=env BMC_VIDEO=vga bmc --sample\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=bmc\n"), std::string::npos) << text;
    for (int size : {64, 128}) {
        const std::string dim = std::to_string(size);
        const std::string png = slurp(root() / ("share/icons/hicolor/" + dim + "x" + dim + "/apps/bmc.png"));
        ASSERT_GE(png.size(), 24u) << size;
        EXPECT_EQ(png.substr(1, 3), "PNG");
        const auto be32 = [&](size_t at) {
            return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
                   (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
        };
        EXPECT_EQ(be32(16), unsigned(size));  // IHDR width and height
        EXPECT_EQ(be32(20), unsigned(size));
    }
}

// The bash completion of wcinstall, isamtool and mkdisc, from where
// bash-completion finds it, on a few half-typed command lines.
TEST_F(Installed, BashCompletesTheToolsOptions) {
    spit(work / "T.DAT", "");
    spit(work / "T.IX", "");
    spit(work / "disc.iso", "");
    spit(work / "disc.txt", "");
    fs::create_directories(work / "discs");
    struct Case {
        std::string tool;
        std::vector<std::string> words;  // the last one is being completed
        std::string want;
    } cases[] = {
        {"wcinstall", {"--d"}, "--disc --dry-run"},
        {"wcinstall", {"--disc", "x", "--ov"}, "--overwrite"},
        {"wcinstall", {"--cd-drive", "e"}, "E"},
        {"wcinstall", {"--disc", "dis"}, "discs disc.iso"},  // a folder or an image file
        {"isamtool", {"ch"}, "check"},
        {"isamtool", {"--network", ""}, "1 2"},
        {"isamtool", {"--network", "2", "st"}, "stations"},
        {"isamtool", {"check", (work / "T").string().substr(0, (work / "T").string().size() - 1) + "T"},
         (work / "T").string()},
        {"mkdisc", {"--s"}, "--synthetic --seed"},
        {"mkdisc", {"--ch"}, "--check"},
        {"mkdisc", {"--i"}, "--image"},
        {"mkdisc", {"--check", "dis"}, "discs disc.iso"},  // checks a folder or an image file
        {"mkdisc", {"dis"}, "discs"},                      // masters a folder
    };
    for (const Case& c : cases) {
        std::string words = c.tool, label = c.tool;
        for (const std::string& w : c.words) {
            words += " '" + w + "'";
            label += " " + w;
        }
        SCOPED_TRACE(label);
        const fs::path script = root() / "share/bash-completion/completions" / c.tool;
        ASSERT_TRUE(fs::is_regular_file(script));
        const Outcome r = shell("cd " + q(work.path()) + " && bash -c 'source \"$0\"; COMP_WORDS=(" + "$@" +
                                "); COMP_CWORD=$(($# - 1)); fn=$(complete -p \"$1\" | sed \"s/.*-F \\([^ ]*\\) .*/\\1/\");"
                                " $fn; echo \"${COMPREPLY[*]}\"' " +
                                q(script) + " " + words);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.want + "\n") << r.err;
    }
}

}  // namespace
