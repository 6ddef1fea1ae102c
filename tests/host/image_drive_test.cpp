// Tests of image drives: a drive mapped to an image file of a disc reads as
// the folder it was mastered from, through every call of the host layer,
// and refuses every change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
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

// The name becomes the last part of the test's name through the generator at the instantiation, so
// it must be unique among the cases and hold only letters, digits or underscores.
struct ImageCase {
    const char* name;
    Kind kind;
};

// Reads a whole file by offset through the raw handle calls. An error stops the loop and leaves
// its code in `*rc`, along with whatever was read before it. An empty result alone does not tell
// an empty file from a failed open, so callers check `rc` as well.
std::string ReadAllRaw(const char* dos_path, int* rc) {
    HostFile f;
    *rc = host_file_open(dos_path, HOST_READ, false, &f);
    if (*rc) return {};
    std::string out;
    char buf[3000];  // not a whole number of sectors
    uint64_t at = 0;
    for (;;) {
        // With 3000 bytes a read, the second one starts 952 bytes into the second sector and ends
        // inside the third. A count of 0 with no error is the end of the file.
        size_t got = 0;
        *rc = host_file_read_at(f, at, buf, sizeof buf, &got);
        if (*rc || got == 0) break;
        out.append(buf, got);
        at += got;
    }
    host_file_close(&f);
    return out;
}

// Reads a whole file through the stream calls, one byte at a time. A failed open comes back as
// text such as "error 2", so a comparison with the expected content fails and shows the code.
std::string ReadAllStream(const char* dos_path, const char* mode) {
    int err = 0;
    HostStream* s = host_stream_open(dos_path, mode, &err);
    if (s == nullptr) return "error " + std::to_string(err);
    std::string out;
    // An int, so that the negative end value stays distinct from the byte FFh.
    int c;
    while ((c = host_stream_getc(s)) >= 0) out += static_cast<char>(c);
    host_stream_close(s);
    return out;
}

// Gives each match as "name:size:attributes", in the order the search returns them, so comparisons
// with this list check the order too. Any nonzero code ends the loop, and a missing directory
// therefore looks like an empty list; tests that care about the code call host_find_first
// themselves.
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
    // Built from `dir`, so it has to be declared after it: members are initialised in the order of
    // declaration.
    fs::path folder = dir / "disc";
    // The file that drive D: is mapped to: the .iso, the .cue or the .bin, depending on the kind.
    fs::path image;
    // Content of install/files.dat, kept to compare with what the drive returns: 10317 bytes,
    // which is five full sectors and a last one of 77 bytes.
    std::string big;

    void SetUp() override {
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::mt19937 rng(25);
        big.resize(2048 * 5 + 77);
        for (char& c : big) c = static_cast<char>(rng());
        spit(folder / "install" / "files.dat", big);
        // Text mode has to stop at the 1Ah, while " tail" lies behind it in the file. The space
        // also ends the hex escape; a hex digit there would be taken as part of it.
        spit(folder / "install" / "install.doc", "line one\r\nline two\r\n\x1a tail");
        spit(folder / "GAMES" / "README.TXT", "hello\r\n");
        spit(folder / "GAMES" / "EMPTY.DAT", "");
        spit(folder / "GAMES" / "SUB" / "DEEP.TXT", "deep");
        spit(folder / "GAMES" / "NOEXT", "no extension");
        const Kind kind = GetParam().kind;
        IsoOptions opts;
        // ISO_JOLIET gets Joliet names alone and ISO_PLAIN gets neither extension. ISO_ROCK_RIDGE
        // and the three raw kinds carry both, so the reader has to choose between two sets of long
        // names.
        opts.rock_ridge = kind != Kind::ISO_JOLIET && kind != Kind::ISO_PLAIN;
        opts.joliet = kind != Kind::ISO_PLAIN;
        const fs::path iso = dir / "disc.iso";
        ASSERT_EQ(iso_write_image(folder.string(), {}, iso.string(), opts), "");
        image = iso;
        // The raw kinds wrap the finished ISO in 2352-byte sectors. BIN_ALONE uses the Mode 1
        // layout and is mapped by its .bin, so the drive is not told of the sheet.
        if (kind == Kind::CUE_MODE1 || kind == Kind::CUE_MODE2 || kind == Kind::BIN_ALONE) {
            const RawMode mode = kind == Kind::CUE_MODE2 ? RawMode::MODE2_FORM1 : RawMode::MODE1;
            write_raw_image(iso, dir / "disc.bin", mode);
            write_cue(dir / "disc.cue", "disc.bin", mode);
            // With the ISO gone, the data can be read only from the raw image.
            fs::remove(iso);
            image = kind == Kind::BIN_ALONE ? dir / "disc.bin" : dir / "disc.cue";
        }
        // host_init takes drive mappings from BMC_DRIVES, so a value set in the environment of the
        // test run would otherwise change the drives.
        unsetenv("BMC_DRIVES");
        host_init();
        host_set_drive('C', (dir / "c").c_str());
        fs::create_directories(dir / "c");
        ASSERT_EQ(host_set_drive('D', image.c_str()), 0);
        // Drives are numbered from A: as 1, so 4 is D: and 3 is C:. Making D: current lets the
        // tests use paths without a drive letter.
        ASSERT_EQ(host_set_current_drive(4), 0);
    }
    // Runs before the members are destroyed, so the host layer is reset while the temporary
    // directory still exists.
    void TearDown() override { host_init(); }
};

TEST_P(ImageDriveTest, ReadsEveryFileAsTheFolderHoldsIt) {
    EXPECT_TRUE(host_drive_is_image(4));
    EXPECT_TRUE(host_drive_read_only(4));
    EXPECT_EQ(host_drive_check(4), 0);
    EXPECT_TRUE(host_drive_problems(4).empty());
    int rc = -1;
    // Compared inside EXPECT_TRUE, so a mismatch does not print ten kilobytes of random bytes.
    EXPECT_TRUE(ReadAllRaw("D:\\INSTALL\\FILES.DAT", &rc) == big);
    EXPECT_EQ(rc, 0);
    // names without regard to case, slashes, relative to the current directory
    EXPECT_EQ(ReadAllRaw("d:/games/sub/deep.txt", &rc), "deep");
    // A trailing dot stands for an empty extension, so this has to find NOEXT. The path starts
    // from the root, which is still the current directory of D:.
    EXPECT_EQ(ReadAllRaw("games\\noext.", &rc), "no extension");
    EXPECT_EQ(ReadAllRaw("GAMES\\EMPTY.DAT", &rc), "");
    // Shows that the empty string above came from a file that opened and held nothing, not from an
    // error.
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(host_change_dir("D:\\GAMES\\SUB"), 0);
    EXPECT_EQ(ReadAllRaw("..\\README.TXT", &rc), "hello\r\n");
    std::string cwd;
    host_get_current_dir(4, &cwd);
    // The current directory is given without drive letter or leading backslash.
    EXPECT_EQ(cwd, "GAMES\\SUB");
    ASSERT_EQ(host_change_dir("D:\\"), 0);
    // a read at any offset, across sector ends, and past the end
    HostFile f;
    ASSERT_EQ(host_file_open("\\install\\files.dat", HOST_READ, true, &f), 0);
    uint64_t size = 0;
    EXPECT_EQ(host_file_size(f, &size), 0);
    EXPECT_EQ(size, big.size());
    // Each read asks for 2100 bytes, more than a sector. From 2047 it takes the last byte of one
    // sector, all of the next and the start of a third. From 10239 only 78 bytes are left, so the
    // count has to come back short, as substr does.
    for (uint64_t at : {uint64_t(0), uint64_t(2047), uint64_t(2048), uint64_t(4000), uint64_t(10239)}) {
        char buf[2100];
        size_t got = 0;
        ASSERT_EQ(host_file_read_at(f, at, buf, sizeof buf, &got), 0);
        EXPECT_EQ(std::string(buf, got), big.substr(at, sizeof buf)) << at;
    }
    char one;
    // Starts at a wrong value, so the 0 expected below must have been written by the call. Reading
    // past the end is a success with no bytes, not an error.
    size_t got = 5;
    EXPECT_EQ(host_file_read_at(f, big.size() + 10, &one, 1, &got), 0);
    EXPECT_EQ(got, 0u);
    // Locking and unlocking succeed on an image file too, so a program that locks what it reads
    // does not fail here.
    EXPECT_EQ(host_file_lock(f, 0, 10, true, false), 0);
    EXPECT_EQ(host_file_unlock(f, 0, 10), 0);
    EXPECT_EQ(host_file_close(&f), 0);
    // streams: text mode reads CR LF as one line end and stops at 1Ah; binary
    // mode gives every byte; seeks
    EXPECT_EQ(ReadAllStream("D:\\INSTALL\\INSTALL.DOC", "rt"), "line one\nline two\n");
    EXPECT_TRUE(ReadAllStream("D:\\INSTALL\\FILES.DAT", "rb") == big);
    HostStream* s = host_stream_open("D:\\INSTALL\\FILES.DAT", "rb", nullptr);
    ASSERT_NE(s, nullptr);
    // Offset 4097 is the second byte of the third sector, so the seek has to land inside a sector
    // and not only at its start.
    EXPECT_EQ(host_stream_seek(s, 4097, SEEK_SET), 0);
    // The stream returns bytes as 0 to 255, while a plain char may be negative; without the cast,
    // values from 80h up would not match.
    EXPECT_EQ(host_stream_getc(s), static_cast<unsigned char>(big[4097]));
    EXPECT_EQ(host_stream_seek(s, -1, SEEK_END), 0);
    // A seek relative to the end still leaves an absolute position: 10317 - 1 = 10316. One more
    // byte can be read there, then the end is reported.
    EXPECT_EQ(host_stream_tell(s), static_cast<int64_t>(big.size() - 1));
    EXPECT_EQ(host_stream_getc(s), static_cast<unsigned char>(big.back()));
    EXPECT_EQ(host_stream_getc(s), -1);
    host_stream_close(s);
}

TEST_P(ImageDriveTest, FindsAndStatsEntriesAsOnAFolder) {
    const std::string arch = std::to_string(DOS_ATTR_ARCHIVE), dir_attr = std::to_string(DOS_ATTR_DIRECTORY);
    // An attribute mask of 0 still returns files that have the archive attribute; directories
    // appear only when they are asked for, as in the next check.
    EXPECT_EQ(Find("D:\\GAMES\\*.*", 0),
              (std::vector<std::string>{"EMPTY.DAT:0:" + arch, "NOEXT:12:" + arch, "README.TXT:7:" + arch}));
    EXPECT_EQ(Find("D:\\GAMES\\*.*", DOS_ATTR_DIRECTORY),
              (std::vector<std::string>{".:0:" + dir_attr, "..:0:" + dir_attr, "EMPTY.DAT:0:" + arch,
                                        "NOEXT:12:" + arch, "README.TXT:7:" + arch, "SUB:0:" + dir_attr}));
    // A pattern without a dot matches only names without an extension, unlike "*.*", which matches
    // all of them.
    EXPECT_EQ(Find("D:\\GAMES\\*", 0), (std::vector<std::string>{"NOEXT:12:" + arch}));
    EXPECT_EQ(Find("d:\\games\\read?e.t*", 0), (std::vector<std::string>{"README.TXT:7:" + arch}));
    // names as the folder spells them, but for a plain ISO 9660 image (upper case)
    const std::string install = GetParam().kind == Kind::ISO_PLAIN ? "INSTALL" : "install";
    // The root lists no "." and "..", unlike the subdirectory above.
    EXPECT_EQ(Find("D:\\*.*", DOS_ATTR_DIRECTORY),
              (std::vector<std::string>{"GAMES:0:" + dir_attr, install + ":0:" + dir_attr}));
    HostFind f;
    // An existing directory without a match and a missing directory give different codes, which
    // Find would hide.
    EXPECT_EQ(host_find_first("D:\\GAMES\\*.ZIP", 0, &f), DOS_NO_MORE_FILES);
    EXPECT_EQ(host_find_first("D:\\NOPE\\*.*", 0, &f), DOS_PATH_NOT_FOUND);
    HostStat st;
    ASSERT_EQ(host_stat("D:\\GAMES\\SUB", &st), 0);
    EXPECT_EQ(st.attr, DOS_ATTR_DIRECTORY);
    // Nonzero on purpose: the two checks for 0 below hold only if host_stat writes these fields
    // itself.
    st.device = st.inode = 7;  // left by an earlier look-up
    ASSERT_EQ(host_stat("D:\\install\\FILES.DAT", &st), 0);
    EXPECT_EQ(st.size, big.size());
    EXPECT_EQ(st.attr, DOS_ATTR_ARCHIVE);
    EXPECT_NE(st.mtime, 0);
    EXPECT_EQ(st.device, 0u);  // no host file: host_same_file tells image entries apart
    EXPECT_EQ(st.inode, 0u);
    // Only a missing last component is "file not found". A missing directory on the way, or a file
    // used as one as in README.TXT\X, is "path not found".
    EXPECT_EQ(host_stat("D:\\GAMES\\MISSING.TXT", &st), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(host_stat("D:\\MISSING\\X.TXT", &st), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(host_stat("D:\\GAMES\\README.TXT\\X", &st), DOS_PATH_NOT_FOUND);
    // The second path differs in case and goes through SUB and back, so it must be resolved before
    // the two are compared.
    EXPECT_TRUE(host_same_file("D:\\GAMES\\README.TXT", "d:\\games\\SUB\\..\\readme.txt"));
    EXPECT_FALSE(host_same_file("D:\\GAMES\\README.TXT", "D:\\GAMES\\NOEXT"));
    // Starts at 1 so that the 0 below has to come from the call.
    uint64_t free_bytes = 1;
    EXPECT_EQ(host_free_space(4, &free_bytes), 0);
    EXPECT_EQ(free_bytes, 0u);
}

TEST_P(ImageDriveTest, RefusesEveryChangeAsWriteProtected) {
    HostFile f;
    // Creating is refused alike for a name that does not exist and for one that does.
    EXPECT_EQ(host_file_create("D:\\NEW.TXT", &f), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_file_create("D:\\GAMES\\README.TXT", &f), DOS_WRITE_PROTECTED);
    for (int access : {HOST_WRITE, HOST_READ_WRITE})
        EXPECT_EQ(host_file_open("D:\\GAMES\\README.TXT", access, false, &f), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_file_open_share("D:\\GAMES\\README.TXT", HOST_READ_WRITE, HOST_DENY_ALL, &f, nullptr),
              DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_file_create_new("D:\\GAMES\\README.TXT", &f), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_file_create_new("D:\\GAMES\\NEW.TXT", &f), DOS_WRITE_PROTECTED);
    std::string made;
    EXPECT_EQ(host_file_create_unique("D:\\GAMES\\", "TMP", &f, &made), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_replace_file("D:\\GAMES\\NOEXT", "D:\\GAMES\\README.TXT"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_file_delete("D:\\GAMES\\README.TXT"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_rename("D:\\GAMES\\README.TXT", "D:\\GAMES\\R.TXT"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_make_dir("D:\\NEWDIR"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_remove_dir("D:\\GAMES\\SUB"), DOS_WRITE_PROTECTED);
    // "r+" is among them because it allows writing, although it neither creates nor truncates the
    // file.
    for (const char* mode : {"w", "a", "r+", "wb"}) {
        int err = 0;
        EXPECT_EQ(host_stream_open("D:\\GAMES\\README.TXT", mode, &err), nullptr) << mode;
        EXPECT_EQ(err, DOS_WRITE_PROTECTED) << mode;
    }
    // There is no FILES.DAT in the root of the disc, so the refusal comes from the drive and not
    // from a look-up of the file.
    EXPECT_EQ(host_run_file("D:\\FILES.DAT"), DOS_WRITE_PROTECTED);
    const char* argv[] = {"true", nullptr};
    int status = 0;
    // An image has no directory a host program could run in, so D: is refused as the working
    // directory; the next call is refused for its output file on D:, though its directory is on
    // C:.
    EXPECT_EQ(host_run_program(argv, nullptr, "D:\\GAMES", &status), DOS_WRITE_PROTECTED);
    EXPECT_EQ(host_run_program(argv, "D:\\OUT.TXT", "C:\\", &status), DOS_WRITE_PROTECTED);
    std::string path;
    // An entry of an image has no path of its own on the host, hence "access denied" and not
    // "write protected". host_program_file is the call that hands such a file to another program.
    EXPECT_EQ(host_absolute_path("D:\\GAMES\\README.TXT", &path), DOS_ACCESS_DENIED);
    // a read handle does not write either, and the image is unchanged
    ASSERT_EQ(host_file_open("D:\\GAMES\\README.TXT", HOST_READ, false, &f), 0);
    // Preset so that the 0 below shows the failed write reporting that nothing was written.
    size_t put = 9;
    EXPECT_EQ(host_file_write_at(f, 0, "x", 1, &put), DOS_ACCESS_DENIED);
    EXPECT_EQ(put, 0u);
    host_file_close(&f);
    int rc = 0;
    EXPECT_EQ(ReadAllRaw("D:\\GAMES\\README.TXT", &rc), "hello\r\n");
    // a mapping that asks for a writable drive gets a read-only one all the same
    setenv("BMC_DRIVES", ("D=" + image.string() + ":rw").c_str(), 1);
    // Reads the mapping just set, replacing the one from SetUp. The variable is removed straight
    // afterwards, so that the host_init in TearDown and those of later tests do not pick it up.
    host_init();
    unsetenv("BMC_DRIVES");
    EXPECT_TRUE(host_drive_is_image(4));
    EXPECT_EQ(host_file_delete("D:\\GAMES\\README.TXT"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(ReadAllRaw("D:\\GAMES\\README.TXT", &rc), "hello\r\n");
}

TEST_P(ImageDriveTest, GivesAnotherProgramACopyMadeForTheRun) {
    std::string path, other;
    bool copied = false, copied2 = false;
    // Argument 3 is the work drive, C:. `copied` tells the caller whether the path is a copy,
    // which is then given back with host_program_file_done, or the file itself.
    ASSERT_EQ(host_program_file("D:\\INSTALL\\FILES.DAT", 3, &path, &copied), 0);
    EXPECT_TRUE(copied);
    EXPECT_TRUE(slurp(path) == big);
    // in the run's own directory on the work drive, readable by its owner only
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), dir / "c");
    // The copy keeps the name recorded in the image, which a plain ISO 9660 image holds in upper
    // case.
    EXPECT_EQ(fs::path(path).filename(), GetParam().kind == Kind::ISO_PLAIN ? "FILES.DAT" : "files.dat");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // While the first copy is still out, a second request is refused; once host_program_file_done
    // has removed the first, the same request on C: succeeds below.
    EXPECT_EQ(host_program_file("D:\\GAMES\\README.TXT", 3, &other, &copied2), DOS_TOO_MANY_OPEN_FILES);
    host_program_file_done(path);
    EXPECT_FALSE(fs::exists(path));
    // a read-only work drive takes no copy; a copy goes at the end of the run too
    EXPECT_EQ(host_program_file("D:\\GAMES\\README.TXT", 4, &other, &copied2), DOS_WRITE_PROTECTED);
    ASSERT_EQ(host_program_file("D:\\GAMES\\README.TXT", 3, &other, &copied2), 0);
    EXPECT_EQ(slurp(other), "hello\r\n");
    // This copy is not given back by hand: host_init has to remove both it and the directory made
    // for the run.
    host_init();
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(fs::path(other).parent_path()));
    // a file of a folder drive is given as it is
    host_set_drive('C', (dir / "c").c_str());
    spit(dir / "c" / "A.ZIP", "zip");
    // The name is matched without regard to case, and the result is the real host path, spelled as
    // on disk.
    ASSERT_EQ(host_program_file("C:\\a.zip", 3, &other, &copied2), 0);
    EXPECT_FALSE(copied2);
    EXPECT_EQ(other, (dir / "c" / "A.ZIP").string());
    EXPECT_EQ(host_program_file("C:\\none.zip", 3, &other, &copied2), DOS_FILE_NOT_FOUND);
}

// Runs each of the four tests above once for each of the six kinds of image.
INSTANTIATE_TEST_SUITE_P(Kinds, ImageDriveTest,
                         ::testing::Values(ImageCase{"IsoRockRidge", Kind::ISO_ROCK_RIDGE},
                                           ImageCase{"IsoJoliet", Kind::ISO_JOLIET},
                                           ImageCase{"IsoPlain", Kind::ISO_PLAIN},
                                           ImageCase{"CueMode1", Kind::CUE_MODE1},
                                           ImageCase{"CueMode2", Kind::CUE_MODE2},
                                           ImageCase{"BinAlone", Kind::BIN_ALONE}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace

// ---------------------------------------------------------------------------
// Hostile images: damaged, cut short, looping, pointing past their end, with
// names that would climb out of a directory. Each gives a clear problem and
// a DOS error where it is used, never a crash, and the rest of the image
// stays readable.
// ---------------------------------------------------------------------------

namespace {

// A directory record of an image, found by walking its directories.
struct Record {
    size_t at = 0;  // offset of the record in the image
    // Sector number where the entry's data starts; times 2048 it is the byte offset in the image.
    uint32_t lsn = 0;
    uint32_t size = 0;
    std::string name;  // the ISO 9660 name, version included
};

// The casts to unsigned char matter: a byte such as F0h in a signed char would otherwise widen to
// FFFFFFF0h and spoil the upper bytes. The caller makes sure that four bytes follow `at`.
uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// Writes `v` both-endian (as ISO 9660 stores its numbers) at `at`.
void put_both(std::string& s, size_t at, uint32_t v) {
    // Fills eight bytes, the little-endian copy first and the big-endian one mirrored behind it.
    // For 00FFFFF0h they are F0 FF FF 00 and then 00 FF FF F0. Both copies change together, so the
    // damage is in the value and not in a disagreement of the two.
    for (int i = 0; i < 4; ++i) {
        s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
        s[at + 7 - static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    }
}

// Lists the records of one directory in stored order, stopping at its size or at the end of the
// image. The entries for the directory itself and its parent are included; their names are the
// single bytes 0 and 1, so they match no path. It trusts the record lengths, so call it before the
// directory is damaged.
std::vector<Record> records(const std::string& img, uint32_t lsn, uint32_t size) {
    std::vector<Record> out;
    size_t p = static_cast<size_t>(lsn) * 2048;
    const size_t end = p + size;
    while (p < end && p < img.size()) {
        const auto len = static_cast<unsigned char>(img[p]);
        if (len == 0) {  // the rest of the sector is empty
            // A record does not cross a sector end, so a length of 0 means going on at the next
            // sector: from offset 37000, in sector 18, to 19 * 2048 = 38912.
            p = (p / 2048 + 1) * 2048;
            continue;
        }
        Record r;
        r.at = p;
        // Only the little-endian halves are read, at 2 for the location and at 10 for the size.
        // The length of the name is at 32 and the name itself starts at 33.
        r.lsn = le32(img, p + 2);
        r.size = le32(img, p + 10);
        r.name = img.substr(p + 33, static_cast<unsigned char>(img[p + 32]));
        out.push_back(r);
        p += len;
    }
    return out;
}

// The record of `path` ("GAMES/SUB") in the primary tree.
Record find_record(const std::string& img, const std::string& path) {
    // The primary volume descriptor is in sector 16 and holds the record of the root directory at
    // offset 156, so the walk starts without a search.
    const size_t root = 16 * 2048 + 156;
    Record cur{root, le32(img, root + 2), le32(img, root + 10), ""};
    size_t at = 0;
    // Takes one component each round. For "GAMES/SUB" the first round finds GAMES and sets `at` to
    // 6, the second finds SUB and sets it to 10, past the length of 9, which ends the loop.
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string want = path.substr(at, slash - at);
        at = slash + 1;
        bool found = false;
        // Files are recorded with a version, as in "BIG.DAT;1", and directories without one, so
        // both forms are accepted.
        for (const Record& r : records(img, cur.lsn, cur.size))
            if (r.name == want || r.name == want + ";1") {
                cur = r;
                found = true;
                break;
            }
        if (!found) {
            ADD_FAILURE() << "no record " << path;
            return {};
        }
    }
    return cur;
}

// Overwrites the Rock Ridge name of the record at `at` with `name` (of the
// same length).
void put_rock_ridge_name(std::string& img, size_t at, const std::string& name) {
    const auto len = static_cast<unsigned char>(img[at]);
    // Starts behind the fixed 33 bytes of the record. If the record has no NM entry, the search
    // returns npos or a hit in a later record, and the check that follows catches both.
    const size_t nm = img.find("NM", at + 33);
    ASSERT_LT(nm, at + len);
    // An NM entry has five bytes before its name: the two letters, length, version and flags. With
    // an equal length, no other byte of the directory has to move.
    ASSERT_EQ(static_cast<size_t>(static_cast<unsigned char>(img[nm + 2])) - 5, name.size());
    img.replace(nm + 5, name.size(), name);
}

struct HostileCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they work on
    // the image alone.
    void (*damage)(std::string& img);
    int drive;               // host_drive_check's answer
    const char* path;        // a path to open ...
    int open;                // ... and what that gives
    const char* problem;     // a part of what host_drive_problems says
    bool rest_readable;      // GAMES\README.TXT still reads
};

// Damage to the volume descriptor or the root makes the whole drive unusable. Damage further down
// leaves host_drive_check at 0 and shows only at the path concerned. In a record, offset 2 is the
// location and offset 10 the size; `16 * 2048 + 156 + 2` is the location of the root.
const HostileCase HOSTILE[] = {
    {"CutBeforeTheVolumeDescriptor", [](std::string& img) { img.resize(10 * 2048); }, DOS_UNKNOWN_MEDIA,
     "D:\\GAMES\\README.TXT", DOS_UNKNOWN_MEDIA, "not an ISO 9660 image", false},
    {"DamagedVolumeDescriptor", [](std::string& img) { img.replace(16 * 2048 + 1, 5, "XXXXX"); },
     DOS_UNKNOWN_MEDIA, "D:\\GAMES\\README.TXT", DOS_UNKNOWN_MEDIA, "not an ISO 9660 image", false},
    {"RootPastTheEnd", [](std::string& img) { put_both(img, 16 * 2048 + 156 + 2, 0x00FFFFFF); },
     DOS_UNKNOWN_MEDIA, "D:\\GAMES\\README.TXT", DOS_UNKNOWN_MEDIA, "root directory", false},
    {"CutBeforeTheFilesData",
     [](std::string& img) { img.resize(static_cast<size_t>(find_record(img, "GAMES/BIG.DAT").lsn) * 2048 + 100); },
     0, "D:\\GAMES\\BIG.DAT", DOS_SECTOR_NOT_FOUND, "\\GAMES\\BIG.DAT lies past the end of the image", false},
    {"FilePastTheEnd", [](std::string& img) { put_both(img, find_record(img, "GAMES/BIG.DAT").at + 2, 0x7FFFFFF0); },
     0, "D:\\GAMES\\BIG.DAT", DOS_SECTOR_NOT_FOUND, "\\GAMES\\BIG.DAT lies past the end of the image", true},
    {"FourGigabyteFile", [](std::string& img) { put_both(img, find_record(img, "GAMES/BIG.DAT").at + 10, 0xFFFFFFFF); },
     0, "D:\\GAMES\\BIG.DAT", DOS_SECTOR_NOT_FOUND, "\\GAMES\\BIG.DAT lies past the end of the image", true},
    {"FileInTwoExtents",
     [](std::string& img) {
         // a second record of the name, as a file of 4 GB or more is recorded
         const Record a = find_record(img, "GAMES/BIG.DAX");
         // Both names of the record have to change, the Rock Ridge one here and the ISO 9660 one
         // on the next line, whose seven characters leave the ";1" behind them alone. `a` was
         // looked up first, while the old name could still be found.
         put_rock_ridge_name(img, a.at, "BIG.DAT");
         img.replace(a.at + 33, 7, "BIG.DAT");
     },
     0, "D:\\GAMES\\BIG.DAT", DOS_SECTOR_NOT_FOUND, "\\GAMES\\BIG.DAT occurs more than once", true},
    {"DirectoryLoop",
     [](std::string& img) {
         const Record games = find_record(img, "GAMES");
         // SUB now points at the sector of its parent, so GAMES\SUB would contain SUB again
         // without end.
         put_both(img, find_record(img, "GAMES/SUB").at + 2, games.lsn);
     },
     0, "D:\\GAMES\\SUB\\DEEP.TXT", DOS_SECTOR_NOT_FOUND, "\\GAMES\\SUB is a directory loop", true},
    {"DirectoryPastTheEnd", [](std::string& img) { put_both(img, find_record(img, "GAMES/SUB").at + 2, 0x00FFFFF0); },
     0, "D:\\GAMES\\SUB\\DEEP.TXT", DOS_SECTOR_NOT_FOUND, "\\GAMES\\SUB lies past the end of the image", true},
    {"HugeDirectory", [](std::string& img) { put_both(img, find_record(img, "GAMES/SUB").at + 10, 0xFFFFF800); },
     0, "D:\\GAMES\\SUB\\DEEP.TXT", DOS_SECTOR_NOT_FOUND, "\\GAMES\\SUB", true},
    {"NameClimbingOut", [](std::string& img) { put_rock_ridge_name(img, find_record(img, "GAMES/EVIL.TXT").at, "../../.."); },
     0, "D:\\GAMES\\EVIL.TXT", DOS_FILE_NOT_FOUND, "is not a usable name", true},
    {"NameWithSeparators", [](std::string& img) { put_rock_ridge_name(img, find_record(img, "GAMES/EVIL.TXT").at, "A/B\\C.TX"); },
     0, "D:\\GAMES\\EVIL.TXT", DOS_FILE_NOT_FOUND, "is not a usable name", true},
    {"NameLongerThanItsRecord",
     [](std::string& img) { img[find_record(img, "GAMES/README.TXT").at + 32] = static_cast<char>(200); }, 0,
     "D:\\GAMES\\README.TXT", DOS_SECTOR_NOT_FOUND, "\\GAMES: a damaged directory (a name of 200 bytes", false},
    {"RockRidgeNameShorterThanItsHeader",
     [](std::string& img) {
         const Record r = find_record(img, "GAMES/EVIL.TXT");
         // The length counts the entry's own five-byte header, so 3 would mean a name of minus two
         // bytes.
         img[img.find("NM", r.at + 33) + 2] = 3;
     },
     0, "D:\\GAMES\\EVIL.TXT", DOS_SECTOR_NOT_FOUND, "a damaged Rock Ridge entry NM", false},
    {"GarbageDirectory",
     [](std::string& img) {
         const Record games = find_record(img, "GAMES");
         std::mt19937 rng(7);
         // Keeps the first 68 bytes of the directory and fills the rest of its sector with the
         // same noise on each run. The 2048ull makes the product 64 bits wide. The install
         // directory has its own sector, so its file must still open.
         for (size_t i = 34 * 2; i < 2048; ++i) img[games.lsn * 2048ull + i] = static_cast<char>(rng());
     },
     0, "D:\\INSTALL\\FILES.DAT", 0, "", false},
};

class HostileImage : public ::testing::TestWithParam<HostileCase> {
  protected:
    TempDir dir{"hostile_image"};
};

TEST_P(HostileImage, GivesAClearProblemAndNoCrash) {
    const HostileCase& c = GetParam();
    const fs::path folder = dir / "disc";
    spit(folder / "install" / "files.dat", "catalogue");
    spit(folder / "GAMES" / "README.TXT", "hello\r\n");
    // 6149 bytes, so the file takes four sectors, and cutting the image 100 bytes into it leaves
    // the data incomplete.
    spit(folder / "GAMES" / "BIG.DAT", std::string(3 * 2048 + 5, 'b'));
    // Present for FileInTwoExtents, which renames its record to BIG.DAT.
    spit(folder / "GAMES" / "BIG.DAX", "second extent");
    spit(folder / "GAMES" / "EVIL.TXT", "evil");
    spit(folder / "GAMES" / "SUB" / "DEEP.TXT", "deep");
    IsoOptions opts;
    opts.joliet = false;  // the primary tree, with its Rock Ridge names, is the one read
    ASSERT_EQ(iso_write_image(folder.string(), {}, (dir / "disc.iso").string(), opts), "");
    std::string img = slurp(dir / "disc.iso");
    c.damage(img);
    // A failed ASSERT in put_rock_ridge_name leaves only that function, so the test has to stop
    // here itself instead of going on with an image that was not damaged as planned.
    if (HasFatalFailure()) return;
    spit(dir / "disc.iso", img);
    host_init();
    // Mapping succeeds even for an unusable image; the trouble is reported by host_drive_check and
    // by the calls that use the drive.
    ASSERT_EQ(host_set_drive('D', (dir / "disc.iso").c_str()), 0);
    EXPECT_EQ(host_drive_check(4), c.drive);
    HostFile f;
    const int rc = host_file_open(c.path, HOST_READ, false, &f);
    EXPECT_EQ(rc, c.open);
    if (rc == 0) host_file_close(&f);
    // whatever the directories hold, every listing and look-up ends
    std::vector<std::string> seen;
    // A std::function, because the lambda has to call itself. The depth limit of 8 ends the walk
    // even if a directory loop were followed.
    std::function<void(const std::string&, int)> walk = [&](const std::string& d, int depth) {
        HostFind ff;
        for (int r = host_find_first((d + "\\*.*").c_str(), DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN, &ff); r == 0;
             r = host_find_next(&ff)) {
            // Following these would walk the same directories again.
            if (ff.name == "." || ff.name == "..") continue;
            seen.push_back(d + "\\" + ff.name);
            if ((ff.attr & DOS_ATTR_DIRECTORY) && depth < 8) walk(d + "\\" + ff.name, depth + 1);
        }
    };
    walk("D:", 0);
    for (const std::string& name : seen) {
        // No listed name may bring in a separator or a step to the parent, since callers join
        // these names into paths.
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find("\\..\\"), std::string::npos) << name;
    }
    std::string all;
    for (const std::string& p : host_drive_problems(4)) all += p + "\n";
    // An empty text means the case does not fix a message, as for the random directory.
    if (*c.problem) {
        EXPECT_NE(all.find(c.problem), std::string::npos) << all;
        // rfind with position 0 matches only at the beginning, so the problems have to start with
        // the path of the image.
        EXPECT_EQ(all.rfind((dir / "disc.iso").string(), 0), 0u) << all;
    }
    if (c.rest_readable) {
        int got = -1;
        EXPECT_EQ(ReadAllRaw("D:\\GAMES\\README.TXT", &got), "hello\r\n");
        EXPECT_EQ(got, 0);
    }
    // This fixture has no TearDown, so the drive is let go here, before the temporary directory is
    // destroyed.
    host_init();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileImage, ::testing::ValuesIn(HOSTILE),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(HostileCueSheet, ABadSheetOrAMissingImageIsToldAndTheDriveNotReady) {
    TempDir dir{"hostile_cue"};
    // A missing image file means "drive not ready"; a sheet that cannot be used, or an image
    // without a file system, means "unknown media". INDEX times are minutes, seconds and frames,
    // so 00:02:00 starts the track two seconds, or 150 sectors, into the file.
    const struct {
        const char* sheet;
        int drive;
        const char* problem;
    } cases[] = {
        {"FILE \"missing.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n", DOS_DRIVE_NOT_READY,
         "missing.bin: No such file"},
        {"FILE \"../disc.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n", DOS_UNKNOWN_MEDIA,
         "not a file beside it"},
        {"FILE \"disc.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:02:00\r\n", DOS_UNKNOWN_MEDIA,
         "does not begin at the start"},
        {"FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n", DOS_UNKNOWN_MEDIA,
         "not a data track"},
        {"this is no cue sheet\r\n", DOS_UNKNOWN_MEDIA, "not a cue sheet"},
        {"FILE \"disc.bin\r\n", DOS_UNKNOWN_MEDIA, "no closing quote"},
        {"FILE \"disc.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n", DOS_UNKNOWN_MEDIA,
         "not an ISO 9660 image"},
    };
    // Forty raw sectors reach past sector 16, where the volume descriptor would be, so the last
    // sheet, itself well formed, fails for its content and not for its length.
    spit(dir / "disc.bin", std::string(40 * 2352, '\0'));  // no volume descriptor anywhere
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        spit(dir / "disc.cue", c.sheet);
        // Resets the drives before each case, so that nothing known from the previous sheet of the
        // same name is used.
        host_init();
        ASSERT_EQ(host_set_drive('D', (dir / "disc.cue").c_str()), 0);
        EXPECT_EQ(host_drive_check(4), c.drive);
        const std::vector<std::string> problems = host_drive_problems(4);
        // Exactly one message is expected for each sheet, even though host_drive_check has already
        // looked at the drive.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
        HostFile f;
        // Opening a file gives the same code as the drive check, whatever the path.
        EXPECT_EQ(host_file_open("D:\\INSTALL\\FILES.DAT", HOST_READ, false, &f), c.drive);
    }
    host_init();
}

}  // namespace
