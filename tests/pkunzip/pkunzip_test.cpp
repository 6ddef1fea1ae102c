// The extractor as the copy dialog runs it: the verbose listing's columns,
// extraction with directories, and the names it must refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

struct Member {
    std::string name;
    std::string data;
    bool volume_label = false;
    zip_uint32_t unix_mode = 0;  // e.g. a symbolic link (S_IFLNK | 0777)
};

void make_zip(const fs::path& path, const std::vector<Member>& members) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const Member& m : members) {
        zip_int64_t idx;
        if (!m.name.empty() && m.name.back() == '/') {
            idx = zip_dir_add(za, m.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* src = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
            ASSERT_NE(src, nullptr);
            idx = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_RAW);
        }
        ASSERT_GE(idx, 0) << m.name << ": " << zip_strerror(za);
        if (m.volume_label) zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_DOS, 0x08);
        if (m.unix_mode != 0)
            zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, m.unix_mode << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

struct ToolRun {
    int status;
    std::vector<std::string> lines;
};

ToolRun run_pkunzip(const fs::path& cwd, const std::string& option, const fs::path& archive,
                    const std::string& before = "") {
    std::string cmd = "cd '" + cwd.string() + "' && " + before + "'" PKUNZIP_PATH "' " + option +
                      " '" + archive.string() + "'";
    ToolRun r{};
    std::string out;
    r.status = run_command(cmd, &out);
    for (size_t at = 0; at < out.size();) {
        const size_t end = std::min(out.find('\n', at), out.size());
        r.lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return r;
}

class PkunzipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = dir.path();
        fs::create_directories(root / "out");
    }
    TempDir dir{"pkunzip_test"};
    fs::path root;
};

// Reads the listing as the copy dialog does: separators have "----" in
// columns 62-65; inside the table the flag is column 59, the name column 62.
struct Listed {
    std::string name;
    char flag;
};
std::vector<Listed> read_table(const std::vector<std::string>& lines, int* separators) {
    std::vector<Listed> out;
    bool inside = false;
    *separators = 0;
    for (const std::string& l : lines) {
        if (l.size() >= 66 && l.compare(62, 4, "----") == 0) {
            inside = !inside;
            ++*separators;
            continue;
        }
        if (inside && l.size() > 62) out.push_back({l.substr(62), l[59]});
    }
    return out;
}

}  // namespace

TEST_F(PkunzipTest, VerboseListingPutsFlagAndNameInTheirColumns) {
    std::string big(200000, 'x');  // sizes wider than usual keep the columns
    make_zip(root / "A.ZIP", {{"README.TXT", "hello"},
                              {"SUB/", ""},
                              {"SUB/GAME.EXE", big},
                              {"with space.txt", "s"},
                              {"DISK1", "", true}});
    ToolRun r = run_pkunzip(root / "out", "-v", root / "A.ZIP");
    ASSERT_EQ(r.status, 0);
    int seps = 0;
    std::vector<Listed> t = read_table(r.lines, &seps);
    EXPECT_EQ(seps, 2);
    ASSERT_EQ(t.size(), 4u);  // the directory entry is not a file
    EXPECT_EQ(t[0].name, "README.TXT");
    EXPECT_EQ(t[0].flag, ' ');
    EXPECT_EQ(t[1].name, "SUB\\GAME.EXE");
    EXPECT_EQ(t[2].name, "with space.txt");
    EXPECT_EQ(t[3].name, "DISK1");
    EXPECT_EQ(t[3].flag, 'V');
    EXPECT_TRUE(fs::is_empty(root / "out"));  // listing writes nothing
}

TEST_F(PkunzipTest, ExtractsIntoTheCurrentDirectoryWithDirectories) {
    std::string bin;
    for (int i = 0; i < 70000; ++i) bin += static_cast<char>(i * 7);
    make_zip(
        root / "A.ZIP",
        {{"README.TXT", "hello"}, {"SUB/DEEP/GAME.EXE", bin}, {"EMPTY/", ""}, {"DISK1", "", true}});
    ToolRun r = run_pkunzip(root / "out", "-d", root / "A.ZIP");
    ASSERT_EQ(r.status, 0);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_NE(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
    EXPECT_EQ(slurp(root / "out/README.TXT"), "hello");
    EXPECT_EQ(slurp(root / "out/SUB/DEEP/GAME.EXE"), bin);
    EXPECT_TRUE(fs::is_directory(root / "out/EMPTY"));
    EXPECT_FALSE(fs::exists(root / "out/DISK1"));  // a volume label is no file
}

TEST_F(PkunzipTest, RefusesNamesOutsideTheCurrentDirectoryBeforeWritingAnything) {
    const char* bad[] = {"../EVIL.TXT", "SUB/../../EVIL.TXT", "/tmp/EVIL.TXT",
                         "\\EVIL.TXT",  "C:EVIL.TXT",         "SUB\\..\\..\\EVIL.TXT"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        fs::remove_all(root / "out");
        fs::create_directories(root / "out/in");
        make_zip(root / "BAD.ZIP", {{"FIRST.TXT", "1"}, {name, "evil"}});
        ToolRun r = run_pkunzip(root / "out/in", "-d", root / "BAD.ZIP");
        EXPECT_EQ(r.status, 3);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
        EXPECT_TRUE(fs::is_empty(root / "out/in"));
        EXPECT_FALSE(fs::exists(root / "out/EVIL.TXT"));
        EXPECT_FALSE(fs::exists("/tmp/EVIL.TXT") && slurp("/tmp/EVIL.TXT") == "evil");
    }
}

TEST_F(PkunzipTest, NeverOverwritesNorFollowsALinkOut) {
    make_zip(root / "A.ZIP", {{"NEW.TXT", "n"}, {"OLD.TXT", "new data"}});
    std::ofstream(root / "out/OLD.TXT") << "old";
    ToolRun r = run_pkunzip(root / "out", "-d", root / "A.ZIP");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
    EXPECT_EQ(slurp(root / "out/OLD.TXT"), "old");
    EXPECT_FALSE(fs::exists(root / "out/NEW.TXT"));

    // A directory link planted in the destination is not followed.
    fs::create_directories(root / "elsewhere");
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    fs::create_directory_symlink(root / "elsewhere", root / "out/SUB");
    make_zip(root / "B.ZIP", {{"SUB/X.TXT", "x"}});
    r = run_pkunzip(root / "out", "-d", root / "B.ZIP");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
    EXPECT_FALSE(fs::exists(root / "elsewhere/X.TXT"));
}

TEST_F(PkunzipTest, RefusesToListNamesThatWouldNotReadBackAsOneEntry) {
    for (const char* name : {"----X.TXT", "TWO\nLINES.TXT"}) {
        SCOPED_TRACE(name);
        make_zip(root / "ODD.ZIP", {{"FIRST.TXT", "1"}, {name, "x"}});
        ToolRun r = run_pkunzip(root / "out", "-v", root / "ODD.ZIP");
        EXPECT_EQ(r.status, 3);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
        int seps = 0;
        EXPECT_TRUE(read_table(r.lines, &seps).empty());
    }
}

// Names DOS would not have: a control character as stored (a CP437 name's
// 01h is no face), a character DOS forbids, a device's name, one directory
// spelled in two ways. Each is refused with the usual failure line before
// anything is written; the listing refuses a control character too.
TEST_F(PkunzipTest, RefusesNamesThatAreNoDosNamesBeforeWritingAnything) {
    const std::vector<std::vector<Member>> archives = {
        {{"FIRST.TXT", "1"}, {"A\x01" "B.TXT", "x"}},
        {{"FIRST.TXT", "1"}, {"C\x7f" "D.TXT", "x"}},
        {{"FIRST.TXT", "1"}, {"SUB\x1b/X.TXT", "x"}},
        {{"FIRST.TXT", "1"}, {"A+B.TXT", "x"}},
        {{"FIRST.TXT", "1"}, {"WHY?.TXT", "x"}},
        {{"FIRST.TXT", "1"}, {"A[1].TXT", "x"}},
        {{"FIRST.TXT", "1"}, {"SUB/con.txt", "x"}},
        {{"FIRST.TXT", "1"}, {"NUL", "x"}},
        {{"FIRST.TXT", "1"}, {"LPT1.DOC", "x"}},
        {{"FIRST.TXT", "1"}, {"Clock$/X.TXT", "x"}},
        {{"FIRST.TXT", "1"}, {"Docs/A.TXT", "a"}, {"DOCS/B.TXT", "b"}},
        {{"FIRST.TXT", "1"}, {"A/Sub/X.TXT", "a"}, {"A/SUB/", ""}},
    };
    for (const auto& members : archives) {
        SCOPED_TRACE(members.back().name);
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        make_zip(root / "DOS.ZIP", members);
        ToolRun r = run_pkunzip(root / "out", "-d", root / "DOS.ZIP");
        EXPECT_EQ(r.status, 3);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
        EXPECT_TRUE(fs::is_empty(root / "out"));
    }
    make_zip(root / "CTRL.ZIP", {{"FIRST.TXT", "1"}, {"A\x01" "B.TXT", "x"}});
    ToolRun r = run_pkunzip(root / "out", "-v", root / "CTRL.ZIP");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
    // names that only look near those are DOS names
    make_zip(root / "FINE.ZIP", {{"CONFIG.SYS", "c"}, {"COM10.TXT", "c"}, {"LPT.TXT", "c"},
                                 {"A-B_C.TXT", "c"}, {"\x82T\x82.TXT", "c"}});
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    r = run_pkunzip(root / "out", "-d", root / "FINE.ZIP");
    EXPECT_EQ(r.status, 0) << (r.lines.empty() ? "" : r.lines.back());
}

// A directory or file already there spelled otherwise is that one, as on
// DOS: an entry goes into the existing directory, and a file of the same
// DOS name is not overwritten (nor made beside it).
TEST_F(PkunzipTest, ExistingNamesSpelledOtherwiseAreTheSameNames) {
    fs::create_directories(root / "out/DOCS");
    make_zip(root / "A.ZIP", {{"docs/NEW.TXT", "new"}, {"Docs/Sub/DEEP.TXT", "deep"}});
    ToolRun r = run_pkunzip(root / "out", "-d", root / "A.ZIP");
    EXPECT_EQ(r.status, 3) << "Docs and docs in one archive";
    make_zip(root / "A.ZIP", {{"docs/NEW.TXT", "new"}, {"docs/Sub/DEEP.TXT", "deep"}});
    r = run_pkunzip(root / "out", "-d", root / "A.ZIP");
    EXPECT_EQ(r.status, 0) << (r.lines.empty() ? "" : r.lines.back());
    EXPECT_EQ(slurp(root / "out/DOCS/NEW.TXT"), "new");
    EXPECT_EQ(slurp(root / "out/DOCS/Sub/DEEP.TXT"), "deep");
    EXPECT_FALSE(fs::exists(root / "out/docs"));

    std::ofstream(root / "out/README.TXT") << "mine";
    make_zip(root / "B.ZIP", {{"Readme.txt", "theirs"}});
    r = run_pkunzip(root / "out", "-d", root / "B.ZIP");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(slurp(root / "out/README.TXT"), "mine");
    EXPECT_FALSE(fs::exists(root / "out/Readme.txt"));
}

TEST_F(PkunzipTest, FailuresEndWithThePrefixedLine) {
    std::ofstream(root / "NOTZIP.ZIP") << "this is no archive";
    ASSERT_EQ(::mkfifo((root / "PIPE.ZIP").c_str(), 0644), 0);  // would wait for a writer
    fs::create_directories(root / "DIR.ZIP");
    struct Case {
        std::string option, archive;
        int status;
    } cases[] = {
        {"-v", (root / "NOTZIP.ZIP").string(), 2}, {"-d", (root / "MISSING.ZIP").string(), 2},
        {"-x", (root / "NOTZIP.ZIP").string(), 1}, {"-v", (root / "PIPE.ZIP").string(), 2},
        {"-d", (root / "PIPE.ZIP").string(), 2},   {"-d", (root / "DIR.ZIP").string(), 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " " + c.archive);
        ToolRun r = run_pkunzip(root / "out", c.option, c.archive);
        EXPECT_EQ(r.status, c.status);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
        if (c.status == 2) {  // the archive by its name, without the host's directories
            EXPECT_EQ(r.lines.back().find(root.string()), std::string::npos) << r.lines.back();
        }
    }
}

TEST_F(PkunzipTest, RefusesEntriesThatLandOnOneAnotherBeforeWritingAnything) {
    const std::vector<std::vector<Member>> archives = {
        {{"FIRST.TXT", "1"}, {"D.TXT", "a"}, {"d.txt", "b"}},       // one DOS name twice
        {{"FIRST.TXT", "1"}, {"SUB", "file"}, {"SUB/X.TXT", "x"}},  // file, then a dir
        {{"FIRST.TXT", "1"}, {"SUB/X.TXT", "x"}, {"sub", "file"}},  // dir, then a file
        {{"FIRST.TXT", "1"}, {"LINK", "/etc", false, S_IFLNK | 0777}, {"LINK/passwd", "x"}},
    };
    for (const auto& members : archives) {
        SCOPED_TRACE(members[2].name);
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        make_zip(root / "CLASH.ZIP", members);
        ToolRun r = run_pkunzip(root / "out", "-d", root / "CLASH.ZIP");
        EXPECT_EQ(r.status, 3);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
        EXPECT_TRUE(fs::is_empty(root / "out"));
    }

    // A file already where the archive needs a directory.
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    std::ofstream(root / "out/SUB") << "mine";
    make_zip(root / "B.ZIP", {{"FIRST.TXT", "1"}, {"SUB/X.TXT", "x"}});
    ToolRun r = run_pkunzip(root / "out", "-d", root / "B.ZIP");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
    EXPECT_FALSE(fs::exists(root / "out/FIRST.TXT"));
    EXPECT_EQ(slurp(root / "out/SUB"), "mine");

    // A stored link becomes a plain file holding its target, never a link.
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    make_zip(root / "L.ZIP", {{"LINK", "/etc", false, S_IFLNK | 0777}});
    r = run_pkunzip(root / "out", "-d", root / "L.ZIP");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::is_symlink(root / "out/LINK"));
    EXPECT_EQ(slurp(root / "out/LINK"), "/etc");
}

TEST_F(PkunzipTest, AFileThatFailsWhileWrittenIsNotLeftBehind) {
    // Damaged data: the stored bytes of the second member are changed, so
    // that its check sum fails.
    std::string data;
    unsigned seed = 1;
    for (int i = 0; i < 5000; ++i)
        data += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    make_zip(root / "A.ZIP", {{"GOOD.TXT", "good"}, {"BAD.TXT", data}});
    {
        std::fstream f(root / "A.ZIP", std::ios::in | std::ios::out | std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        size_t at = all.find("BAD.TXT");  // the local header's name
        ASSERT_NE(at, std::string::npos);
        f.seekp(static_cast<std::streamoff>(at + 7 + 20));
        f.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
    }
    ToolRun r = run_pkunzip(root / "out", "-d", root / "A.ZIP");
    EXPECT_EQ(r.status, 6) << r.lines.back();
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back().rfind("PKUNZIP: ", 0), 0u);
    EXPECT_NE(r.lines.back().find("not extracted"), std::string::npos) << r.lines.back();
    EXPECT_EQ(slurp(root / "out/GOOD.TXT"), "good");
    EXPECT_FALSE(fs::exists(root / "out/BAD.TXT"));

    // No room for the data (a file-size limit of 8 blocks stands in for a
    // full disk): a message, not a signal, and no partial file.
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    std::string big(100000, 'b');
    make_zip(root / "BIG.ZIP", {{"BIG.DAT", big}});
    r = run_pkunzip(root / "out", "-d", root / "BIG.ZIP", "ulimit -f 8; ");
    EXPECT_EQ(r.status, 5);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back().rfind("PKUNZIP: error writing BIG.DAT", 0), 0u) << r.lines.back();
    EXPECT_FALSE(fs::exists(root / "out/BIG.DAT"));
}

TEST_F(PkunzipTest, OutputThatCannotBeWrittenIsAFailure) {
    // A listing cut short by a full disk must not read back as the whole one.
    make_zip(root / "A.ZIP", {{"README.TXT", "hello"}});
    for (const char* option : {"-v", "-d"}) {
        SCOPED_TRACE(option);
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        std::string cmd = "cd '" + (root / "out").string() + "' && '" PKUNZIP_PATH "' " + option +
                          " '" + (root / "A.ZIP").string() + "' >/dev/full 2>/dev/null";
        int st = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 5);
    }
}
