// Tests of image drives: a drive mapped to an image file of a disc reads as
// the folder it was mastered from, through every call of the host layer,
// and refuses every change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "disc_images.h"
#include "host/host.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// How the image of the folder is made.
enum class Kind { ISO_ROCK_RIDGE, ISO_JOLIET, ISO_PLAIN, CUE_MODE1, CUE_MODE2, BIN_ALONE };

struct ImageCase {
    const char* name;
    Kind kind;
};

std::string ReadAllRaw(const char* dos_path, int* rc) {
    HostFile f;
    *rc = host_file_open(dos_path, HOST_READ, false, &f);
    if (*rc) return {};
    std::string out;
    char buf[3000];  // not a whole number of sectors
    uint64_t at = 0;
    for (;;) {
        size_t got = 0;
        *rc = host_file_read_at(f, at, buf, sizeof buf, &got);
        if (*rc || got == 0) break;
        out.append(buf, got);
        at += got;
    }
    host_file_close(&f);
    return out;
}

std::string ReadAllStream(const char* dos_path, const char* mode) {
    int err = 0;
    HostStream* s = host_stream_open(dos_path, mode, &err);
    if (s == nullptr) return "error " + std::to_string(err);
    std::string out;
    int c;
    while ((c = host_stream_getc(s)) >= 0) out += static_cast<char>(c);
    host_stream_close(s);
    return out;
}

std::vector<std::string> Find(const char* pattern, uint8_t attrs) {
    std::vector<std::string> names;
    HostFind f;
    for (int rc = host_find_first(pattern, attrs, &f); rc == 0; rc = host_find_next(&f))
        names.push_back(f.name + ":" + std::to_string(f.size) + ":" + std::to_string(f.attr));
    return names;
}

// A disc folder with text, a file of several sectors, an empty file and a
// subdirectory, mastered into each kind of image.
class ImageDriveTest : public ::testing::TestWithParam<ImageCase> {
  protected:
    TempDir dir{"image_drive"};
    fs::path folder = dir / "disc";
    fs::path image;
    std::string big;

    void SetUp() override {
        std::mt19937 rng(25);
        big.resize(2048 * 5 + 77);
        for (char& c : big) c = static_cast<char>(rng());
        spit(folder / "install" / "files.dat", big);
        spit(folder / "install" / "install.doc", "line one\r\nline two\r\n\x1a tail");
        spit(folder / "GAMES" / "README.TXT", "hello\r\n");
        spit(folder / "GAMES" / "EMPTY.DAT", "");
        spit(folder / "GAMES" / "SUB" / "DEEP.TXT", "deep");
        spit(folder / "GAMES" / "NOEXT", "no extension");
        const Kind kind = GetParam().kind;
        IsoOptions opts;
        opts.rock_ridge = kind != Kind::ISO_JOLIET && kind != Kind::ISO_PLAIN;
        opts.joliet = kind != Kind::ISO_PLAIN;
        const fs::path iso = dir / "disc.iso";
        ASSERT_EQ(iso_write_image(folder.string(), {}, iso.string(), opts), "");
        image = iso;
        if (kind == Kind::CUE_MODE1 || kind == Kind::CUE_MODE2 || kind == Kind::BIN_ALONE) {
            const RawMode mode = kind == Kind::CUE_MODE2 ? RawMode::MODE2_FORM1 : RawMode::MODE1;
            write_raw_image(iso, dir / "disc.bin", mode);
            write_cue(dir / "disc.cue", "disc.bin", mode);
            fs::remove(iso);
            image = kind == Kind::BIN_ALONE ? dir / "disc.bin" : dir / "disc.cue";
        }
        unsetenv("BMC_DRIVES");
        host_init();
        host_set_drive('C', (dir / "c").c_str());
        fs::create_directories(dir / "c");
        ASSERT_EQ(host_set_drive('D', image.c_str()), 0);
        ASSERT_EQ(host_set_current_drive(4), 0);
    }
    void TearDown() override { host_init(); }
};

TEST_P(ImageDriveTest, ReadsEveryFileAsTheFolderHoldsIt) {
    EXPECT_TRUE(host_drive_is_image(4));
    EXPECT_TRUE(host_drive_read_only(4));
    EXPECT_EQ(host_drive_check(4), 0);
    EXPECT_TRUE(host_drive_problems(4).empty());
    int rc = -1;
    EXPECT_TRUE(ReadAllRaw("D:\\INSTALL\\FILES.DAT", &rc) == big);
    EXPECT_EQ(rc, 0);
    // names without regard to case, slashes, relative to the current directory
    EXPECT_EQ(ReadAllRaw("d:/games/sub/deep.txt", &rc), "deep");
    EXPECT_EQ(ReadAllRaw("games\\noext.", &rc), "no extension");
    EXPECT_EQ(ReadAllRaw("GAMES\\EMPTY.DAT", &rc), "");
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(host_change_dir("D:\\GAMES\\SUB"), 0);
    EXPECT_EQ(ReadAllRaw("..\\README.TXT", &rc), "hello\r\n");
    std::string cwd;
    host_get_current_dir(4, &cwd);
    EXPECT_EQ(cwd, "GAMES\\SUB");
    ASSERT_EQ(host_change_dir("D:\\"), 0);
    // a read at any offset, across sector ends, and past the end
    HostFile f;
    ASSERT_EQ(host_file_open("\\install\\files.dat", HOST_READ, true, &f), 0);
    uint64_t size = 0;
    EXPECT_EQ(host_file_size(f, &size), 0);
    EXPECT_EQ(size, big.size());
    for (uint64_t at : {uint64_t(0), uint64_t(2047), uint64_t(2048), uint64_t(4000), uint64_t(10239)}) {
        char buf[2100];
        size_t got = 0;
        ASSERT_EQ(host_file_read_at(f, at, buf, sizeof buf, &got), 0);
        EXPECT_EQ(std::string(buf, got), big.substr(at, sizeof buf)) << at;
    }
    char one;
    size_t got = 5;
    EXPECT_EQ(host_file_read_at(f, big.size() + 10, &one, 1, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(host_file_lock(f, 0, 10, true, false), 0);
    EXPECT_EQ(host_file_unlock(f, 0, 10), 0);
    EXPECT_EQ(host_file_close(&f), 0);
    // streams: text mode reads CR LF as one line end and stops at 1Ah; binary
    // mode gives every byte; seeks
    EXPECT_EQ(ReadAllStream("D:\\INSTALL\\INSTALL.DOC", "rt"), "line one\nline two\n");
    EXPECT_TRUE(ReadAllStream("D:\\INSTALL\\FILES.DAT", "rb") == big);
    HostStream* s = host_stream_open("D:\\INSTALL\\FILES.DAT", "rb", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_seek(s, 4097, SEEK_SET), 0);
    EXPECT_EQ(host_stream_getc(s), static_cast<unsigned char>(big[4097]));
    EXPECT_EQ(host_stream_seek(s, -1, SEEK_END), 0);
    EXPECT_EQ(host_stream_tell(s), static_cast<int64_t>(big.size() - 1));
    EXPECT_EQ(host_stream_getc(s), static_cast<unsigned char>(big.back()));
    EXPECT_EQ(host_stream_getc(s), -1);
    host_stream_close(s);
}

TEST_P(ImageDriveTest, FindsAndStatsEntriesAsOnAFolder) {
    const std::string arch = std::to_string(DOS_ATTR_ARCHIVE), dir_attr = std::to_string(DOS_ATTR_DIRECTORY);
    EXPECT_EQ(Find("D:\\GAMES\\*.*", 0),
              (std::vector<std::string>{"EMPTY.DAT:0:" + arch, "NOEXT:12:" + arch, "README.TXT:7:" + arch}));
    EXPECT_EQ(Find("D:\\GAMES\\*.*", DOS_ATTR_DIRECTORY),
              (std::vector<std::string>{".:0:" + dir_attr, "..:0:" + dir_attr, "EMPTY.DAT:0:" + arch,
                                        "NOEXT:12:" + arch, "README.TXT:7:" + arch, "SUB:0:" + dir_attr}));
    EXPECT_EQ(Find("D:\\GAMES\\*", 0), (std::vector<std::string>{"NOEXT:12:" + arch}));
    EXPECT_EQ(Find("d:\\games\\read?e.t*", 0), (std::vector<std::string>{"README.TXT:7:" + arch}));
    // names as the folder spells them, but for a plain ISO 9660 image (upper case)
    const std::string install = GetParam().kind == Kind::ISO_PLAIN ? "INSTALL" : "install";
    EXPECT_EQ(Find("D:\\*.*", DOS_ATTR_DIRECTORY),
              (std::vector<std::string>{"GAMES:0:" + dir_attr, install + ":0:" + dir_attr}));
    HostFind f;
    EXPECT_EQ(host_find_first("D:\\GAMES\\*.ZIP", 0, &f), DOS_NO_MORE_FILES);
    EXPECT_EQ(host_find_first("D:\\NOPE\\*.*", 0, &f), DOS_PATH_NOT_FOUND);
    HostStat st;
    ASSERT_EQ(host_stat("D:\\GAMES\\SUB", &st), 0);
    EXPECT_EQ(st.attr, DOS_ATTR_DIRECTORY);
    ASSERT_EQ(host_stat("D:\\install\\FILES.DAT", &st), 0);
    EXPECT_EQ(st.size, big.size());
    EXPECT_EQ(st.attr, DOS_ATTR_ARCHIVE);
    EXPECT_NE(st.mtime, 0);
    EXPECT_EQ(host_stat("D:\\GAMES\\MISSING.TXT", &st), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(host_stat("D:\\MISSING\\X.TXT", &st), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(host_stat("D:\\GAMES\\README.TXT\\X", &st), DOS_PATH_NOT_FOUND);
    EXPECT_TRUE(host_same_file("D:\\GAMES\\README.TXT", "d:\\games\\SUB\\..\\readme.txt"));
    EXPECT_FALSE(host_same_file("D:\\GAMES\\README.TXT", "D:\\GAMES\\NOEXT"));
    uint64_t free_bytes = 1;
    EXPECT_EQ(host_free_space(4, &free_bytes), 0);
    EXPECT_EQ(free_bytes, 0u);
}

TEST_P(ImageDriveTest, RefusesEveryChangeAsWriteProtected) {
    HostFile f;
    EXPECT_EQ(host_file_create("D:\\NEW.TXT", &f), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_file_create("D:\\GAMES\\README.TXT", &f), DOS_WRITE_PROTECTED);
    for (int access : {HOST_WRITE, HOST_READ_WRITE})
        EXPECT_EQ(host_file_open("D:\\GAMES\\README.TXT", access, false, &f), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_file_open_share("D:\\GAMES\\README.TXT", HOST_READ_WRITE, HOST_DENY_ALL, &f, nullptr),
              DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_file_create_new("D:\\GAMES\\README.TXT", &f), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_file_create_new("D:\\GAMES\\NEW.TXT", &f), DOS_WRITE_PROTECTED);
    std::string made;
    EXPECT_EQ(host_file_create_unique("D:\\GAMES\\", &f, &made), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_replace_file("D:\\GAMES\\NOEXT", "D:\\GAMES\\README.TXT"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_file_delete("D:\\GAMES\\README.TXT"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_rename("D:\\GAMES\\README.TXT", "D:\\GAMES\\R.TXT"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_make_dir("D:\\NEWDIR"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_remove_dir("D:\\GAMES\\SUB"), DOS_WRITE_PROTECTED);
    for (const char* mode : {"w", "a", "r+", "wb"}) {
        int err = 0;
        EXPECT_EQ(host_stream_open("D:\\GAMES\\README.TXT", mode, &err), nullptr) << mode;
        EXPECT_EQ(err, DOS_WRITE_PROTECTED) << mode;
    }
    EXPECT_EQ(host_run_file("D:\\FILES.DAT"), DOS_WRITE_PROTECTED);
    const char* argv[] = {"true", nullptr};
    int status = 0;
    EXPECT_EQ(host_run_program(argv, nullptr, "D:\\GAMES", &status), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_run_program(argv, "D:\\OUT.TXT", "C:\\", &status), DOS_WRITE_PROTECTED);
    std::string path;
    EXPECT_EQ(host_absolute_path("D:\\GAMES\\README.TXT", &path), DOS_ACCESS_DENIED);
    // a read handle does not write either, and the image is unchanged
    ASSERT_EQ(host_file_open("D:\\GAMES\\README.TXT", HOST_READ, false, &f), 0);
    size_t put = 9;
    EXPECT_EQ(host_file_write_at(f, 0, "x", 1, &put), DOS_ACCESS_DENIED);
    EXPECT_EQ(put, 0u);
    host_file_close(&f);
    int rc = 0;
    EXPECT_EQ(ReadAllRaw("D:\\GAMES\\README.TXT", &rc), "hello\r\n");
    // a mapping that asks for a writable drive gets a read-only one all the same
    setenv("BMC_DRIVES", ("D=" + image.string() + ":rw").c_str(), 1);
    host_init();
    unsetenv("BMC_DRIVES");
    EXPECT_TRUE(host_drive_is_image(4));
    EXPECT_EQ(host_file_delete("D:\\GAMES\\README.TXT"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(ReadAllRaw("D:\\GAMES\\README.TXT", &rc), "hello\r\n");
}

TEST_P(ImageDriveTest, GivesAnotherProgramACopyMadeForTheRun) {
    std::string path, other;
    bool copied = false, copied2 = false;
    ASSERT_EQ(host_program_file("D:\\INSTALL\\FILES.DAT", 3, &path, &copied), 0);
    EXPECT_TRUE(copied);
    EXPECT_TRUE(slurp(path) == big);
    // in the run's own directory on the work drive, readable by its owner only
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), dir / "c");
    EXPECT_EQ(fs::path(path).filename(), GetParam().kind == Kind::ISO_PLAIN ? "FILES.DAT" : "files.dat");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(host_program_file("D:\\GAMES\\README.TXT", 3, &other, &copied2), DOS_TOO_MANY_OPEN_FILES);
    host_program_file_done(path);
    EXPECT_FALSE(fs::exists(path));
    // a read-only work drive takes no copy; a copy goes at the end of the run too
    EXPECT_EQ(host_program_file("D:\\GAMES\\README.TXT", 4, &other, &copied2), DOS_WRITE_PROTECTED);
    ASSERT_EQ(host_program_file("D:\\GAMES\\README.TXT", 3, &other, &copied2), 0);
    EXPECT_EQ(slurp(other), "hello\r\n");
    host_init();
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(fs::path(other).parent_path()));
    // a file of a folder drive is given as it is
    host_set_drive('C', (dir / "c").c_str());
    spit(dir / "c" / "A.ZIP", "zip");
    ASSERT_EQ(host_program_file("C:\\a.zip", 3, &other, &copied2), 0);
    EXPECT_FALSE(copied2);
    EXPECT_EQ(other, (dir / "c" / "A.ZIP").string());
    EXPECT_EQ(host_program_file("C:\\none.zip", 3, &other, &copied2), DOS_FILE_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageDriveTest,
                         ::testing::Values(ImageCase{"IsoRockRidge", Kind::ISO_ROCK_RIDGE},
                                           ImageCase{"IsoJoliet", Kind::ISO_JOLIET},
                                           ImageCase{"IsoPlain", Kind::ISO_PLAIN},
                                           ImageCase{"CueMode1", Kind::CUE_MODE1},
                                           ImageCase{"CueMode2", Kind::CUE_MODE2},
                                           ImageCase{"BinAlone", Kind::BIN_ALONE}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
