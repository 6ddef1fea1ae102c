// FILEAREA.DAT and MAKEWILD.DAT of an installation, the location text, the
// names taken from the catalogue, BADKEYS.LST from the location.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bbsinstall/wildcat.h"
#include "host/host.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// One FILEAREA.DAT record: name and up to four directories.
std::string area(const std::string& name, std::vector<std::string> dirs, int name_len = -1) {
    // A record is 303 bytes: a count byte and 30 characters of name, then four slots of 68 bytes,
    // each a count byte and 67 characters (31 + 4 * 68 = 303).
    std::string r(303, '\0');
    r[0] = char(name_len >= 0 ? name_len : int(name.size()));
    r.replace(1, name.size(), name);
    for (size_t d = 0; d < dirs.size() && d < 4; d++) {
        // The count byte keeps the full length even when the text is cut: a directory of 80
        // characters is stored as count 80 with 67 characters behind it.
        r[31 + 68 * d] = char(dirs[d].size());
        r.replace(31 + 68 * d + 1, std::min<size_t>(dirs[d].size(), 67), dirs[d].substr(0, 67));
    }
    return r;
}

std::vector<FileAreaTarget> parse(const std::string& bytes) {
    std::vector<FileAreaTarget> t;
    wc_parse_file_areas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &t);
    return t;
}

// A record without a name gives no target, and an empty slot ends a record's directories, so the
// one after the gap is not listed. The 100 bytes at the end are less than a record and are
// ignored: 2 + 0 + 1 targets remain.
TEST(FileAreas, RecordsBecomeTargetsInOrder) {
    std::string f = area("Utilities", {"C:\\WC\\UTIL\\", "C:\\WC\\UTIL2\\"});
    std::string empty = area("", {"C:\\HIDDEN\\"});
    std::string gap = area("Games", {"C:\\WC\\GAMES\\", "", "C:\\WC\\NEVER\\"});
    const auto t = parse(f + empty + gap + std::string(100, 'x'));
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].path, "C:\\WC\\UTIL\\");
    EXPECT_EQ(t[1].path, "C:\\WC\\UTIL2\\");
    EXPECT_EQ(t[2].path, "C:\\WC\\GAMES\\");
    // The display text is two blanks, 20 columns of directory, a blank and 30 columns of name: 53
    // in all, with the name at offset 23.
    EXPECT_EQ(std::string(t[0].display), "  C:\\WC\\UTIL\\          Utilities                     ");
    EXPECT_EQ(std::strlen(t[0].display), 53u);
    EXPECT_EQ(std::string(t[1].display + 23, 9), "Utilities");
}

TEST(FileAreas, LongPathsAndNamesAndCounts) {
    const std::string long_dir = "C:\\A\\VERY\\LONG\\DIRECTORY\\PATH\\FOR\\FILES\\";
    const std::string too_long(80, 'D');
    std::string name31(31, 'N');
    // The name's 31st character lands on byte 31 and is then overwritten by the first directory's
    // count. The name count of 200 must be held to the field's 30 characters.
    const auto t = parse(area(name31, {long_dir, too_long}, 200));
    ASSERT_EQ(t.size(), 2u);
    // A directory too long for its 20 columns shows its end, not its start.
    EXPECT_EQ(std::string(t[0].display + 2, 20), long_dir.substr(long_dir.size() - 20));
    EXPECT_EQ(std::string(t[0].display + 23, 30), std::string(30, 'N'));
    EXPECT_EQ(t[1].path, std::string(67, 'D') + "\\") << "cut to 67, then closed by a back-slash";
    std::string many;
    // 130 records of four directories would make 520 targets; the list stops at 500.
    for (int i = 0; i < 130; i++) many += area("A", {"C:\\1\\", "C:\\2\\", "C:\\3\\", "C:\\4\\"});
    EXPECT_EQ(parse(many).size(), 500u);
}

// One closing back-slash is dropped, except where it is the root itself, as in a drive with its
// colon or a back-slash alone. The result is the length left.
TEST(Location, TrimmedAsThePromptDoes) {
    struct Case {
        const char* typed;
        const char* trimmed;
    } cases[] = {{"C:\\", "C:\\"}, {"C:\\WC\\", "C:\\WC"}, {"C:\\WC", "C:\\WC"}, {"", ""}, {"\\", "\\"},
                 {"WC\\", "WC"}};
    for (const Case& c : cases) {
        char buf[31];
        std::memset(buf, ' ', 30);
        buf[30] = 0;
        // Copied without its NUL, so the typed text stays padded with blanks up to 30, as a prompt
        // field is.
        std::memcpy(buf, c.typed, std::strlen(c.typed));
        EXPECT_EQ(wc_trim_location(buf), int(std::strlen(c.trimmed)));
        EXPECT_STREQ(buf, c.trimmed);
    }
}

TEST(Names, OnlyPlainNamesPass) {
    for (const char* ok : {"A.ZIP", "README", "X", "#GAME.ZIP", "A B.TXT", "ABCDEFGH.TXT"})
        EXPECT_TRUE(wc_plain_name(ok, 12)) << ok;
    for (const char* bad : {"", ".", "..", "A*.*", "A?.ZIP", "..\\X", "C:X", "A/B", "TAB\tX", "ABCDEFGHI.TXT"})
        EXPECT_FALSE(wc_plain_name(bad, 12)) << bad;
    // The second argument is the longest length allowed: nine characters do not pass a limit of 8.
    EXPECT_FALSE(wc_plain_name("ABCDEFGHI", 8));
}

// Maps drive W to a fresh temporary directory, so that W:\WC in a test is the WC directory under
// dir_.
class InstallFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "WC");
        host_init();
        host_set_drive('W', dir_.c_str());
    }
    void makewild(const std::string& data_dir, size_t size = 256) {
        // Byte 95 counts the data directory's characters, which start at byte 96. The text is
        // built long enough first and cut to size last, so a small size leaves a count that
        // promises more than the file holds.
        std::string m(std::max<size_t>(size, 96 + data_dir.size()), '\0');
        m[95] = char(data_dir.size());
        m.replace(96, data_dir.size(), data_dir);
        m.resize(size);
        spit(dir_ / "WC" / "MAKEWILD.DAT", m);
    }
    TempDir root_{"wcfiles"};
    // Must stay declared after root_, since members are initialised in order of declaration and
    // this one takes its path from root_.
    const fs::path dir_ = root_.path();
};

TEST_F(InstallFiles, ReadsAreasAndDataDirectory) {
    spit(dir_ / "WC" / "FILEAREA.DAT", area("Util", {"W:\\WC\\UTIL\\"}) + area("Games", {"W:\\WC\\G\\"}));
    makewild("W:\\WC\\DATA\\");
    WildcatInstall wc;
    std::string msg;
    ASSERT_EQ(wc_read_install("W:\\WC", &wc, &msg), 0) << msg;
    EXPECT_EQ(wc.data_dir, "W:\\WC\\DATA\\");
    ASSERT_EQ(wc.targets.size(), 2u);
    EXPECT_EQ(wc.targets[1].path, "W:\\WC\\G\\");
    // A drive root keeps its back-slash: the names then hold two in a row.
    fs::copy(dir_ / "WC" / "FILEAREA.DAT", dir_ / "FILEAREA.DAT");
    fs::copy(dir_ / "WC" / "MAKEWILD.DAT", dir_ / "MAKEWILD.DAT");
    EXPECT_EQ(wc_read_install("W:\\", &wc, &msg), 0) << msg;
}

TEST_F(InstallFiles, FailuresGiveThePromptsLine) {
    WildcatInstall wc;
    std::string msg;
    EXPECT_EQ(wc_read_install("W:\\WC", &wc, &msg), 2);
    EXPECT_EQ(msg, "Error: W:\\WC\\FILEAREA.DAT does not exist!    ");
    spit(dir_ / "WC" / "FILEAREA.DAT", area("Util", {"W:\\WC\\UTIL\\"}));
    EXPECT_EQ(wc_read_install("W:\\WC", &wc, &msg), 2);
    EXPECT_EQ(msg, "Error: W:\\WC\\MAKEWILD.DAT does not exist!    ");
    EXPECT_EQ(wc_read_install("W:\\NONE\\X", &wc, &msg), 3);
    EXPECT_EQ(msg, "Drive:Path does not exist!       ");
    // A directory under the file's name exists but cannot be read as a file, which gives 5 instead
    // of 2.
    fs::create_directories(dir_ / "WC" / "MAKEWILD.DAT");
    EXPECT_EQ(wc_read_install("W:\\WC", &wc, &msg), 5);
    EXPECT_EQ(msg, "Error 5 acessing W:\\WC\\MAKEWILD.DAT     ");
    // The directory has to go before makewild can write a file of the same name.
    fs::remove(dir_ / "WC" / "MAKEWILD.DAT");
    // Too short for its counted directory, or no directory at all.
    makewild("W:\\WC\\DATA\\", 100);
    // The directory would end at byte 96 + 11 = 107, but the file has only 100.
    EXPECT_EQ(wc_read_install("W:\\WC", &wc, &msg), 13);
    EXPECT_EQ(msg, "Error 13 acessing W:\\WC\\MAKEWILD.DAT     ");
    // The areas in FILEAREA.DAT are good, yet a failed read leaves no targets behind.
    EXPECT_TRUE(wc.targets.empty());
    makewild("", 256);
    EXPECT_EQ(wc_read_install("W:\\WC", &wc, &msg), 13);
    makewild("W:\\WC\\MY DATA\\");
    EXPECT_EQ(wc_read_install("W:\\WC", &wc, &msg), 13);
    EXPECT_NE(msg.find("Blanks in the data path of W:\\WC\\MAKEWILD.DAT"), std::string::npos) << msg;
    // 107 bytes hold a directory of 11 characters exactly.
    makewild("W:\\WC\\DATA\\", 107);
    EXPECT_EQ(wc_read_install("W:\\WC", &wc, &msg), 0) << msg;
}

TEST_F(InstallFiles, BadkeysFromTheLocationOnce) {
    spit(dir_ / "WC" / "BADKEYS.LST", "the\r\nshare*\r\n");
    NoiseList n;
    noise_list_load(&n, "W:\\WC");
    EXPECT_TRUE(n.from_file);
    EXPECT_TRUE(noise_list_match(n, "SHAREWARE", 9));
    EXPECT_FALSE(noise_list_match(n, "FOR", 3));
    // Loaded once: another location later changes nothing.
    noise_list_load(&n, "W:\\ELSEWHERE");
    EXPECT_TRUE(n.from_file);
    NoiseList missing;
    // Without a file the built-in words apply, and FOR is one of them.
    noise_list_load(&missing, "W:\\ELSEWHERE");
    EXPECT_FALSE(missing.from_file);
    EXPECT_TRUE(noise_list_match(missing, "FOR", 3));
    // An empty file still counts as the location's list: it replaces the built-in words, so FOR no
    // longer matches.
    spit(dir_ / "WC" / "BADKEYS.LST", "");
    NoiseList empty;
    noise_list_load(&empty, "W:\\WC");
    EXPECT_TRUE(empty.from_file);
    EXPECT_FALSE(noise_list_match(empty, "FOR", 3));
}

}  // namespace

namespace {

// Arbitrary bytes in FILEAREA.DAT, BADKEYS.LST and descriptions: nothing is
// read or written outside its buffers (the sanitizer build watches), and
// what comes out keeps its shape.
TEST(ArbitraryBytes, ReadersKeepTheirShape) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. It must not be
    // 0, from which the shifts and exclusive ors would only yield 0.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int round = 0; round < 300; round++) {
        std::string bytes(size_t(next() % 2000), '\0');
        for (char& c : bytes) c = char(next() % 4 == 0 ? next() % 0x60 : next());
        std::vector<FileAreaTarget> t;
        wc_parse_file_areas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &t);
        // Only whole records count, with four directories at most: 2000 bytes hold 6 records, so
        // no more than 24 targets.
        ASSERT_LE(t.size(), bytes.size() / 303 * 4);
        for (const FileAreaTarget& x : t) {
            EXPECT_EQ(std::strlen(x.display), 53u);
            // 67 characters from the slot and the back-slash that may be added.
            EXPECT_LE(x.path.size(), 68u);
            EXPECT_TRUE(x.path.back() == '\\' || x.path.back() == '/') << x.path;
            EXPECT_EQ(x.path.find('\0'), std::string::npos);
        }
        NoiseList n = noise_list_from_text(bytes);
        ASSERT_FALSE(n.data.empty());
        EXPECT_EQ(n.data.back(), 0);
        // Each entry is a count byte followed by that many characters. Stepping from count to
        // count must arrive at the closing zero, not beyond it.
        size_t at = 0;
        while (at < n.data.size() && n.data[at] != 0) at += 1 + n.data[at];
        EXPECT_EQ(at, n.data.size() - 1) << "entries end exactly at the closing zero";
        std::string d = bytes.substr(0, 60);
        d.resize(60, ' ');
        // Six keyword slots of 11 bytes, each a count byte and up to 10 characters; a count of 0
        // marks an unused slot.
        uint8_t out[66];
        extract_keywords(d.c_str(), out, true, &n, "W:\\");
        for (int k = 0; k < 6; k++) {
            const int len = out[11 * k];
            EXPECT_TRUE(len == 0 || (len >= 2 && len <= 10)) << len;
            for (int i = 1; i <= len; i++) {
                const unsigned char c = out[11 * k + i];
                EXPECT_FALSE(c >= 'a' && c <= 'z');
                EXPECT_FALSE(c == ' ' || c == '.' || c == '?' || c == ',' || c >= 0x80);
            }
        }
        char loc[31];
        std::memcpy(loc, bytes.data(), std::min<size_t>(30, bytes.size()));
        // Short input is filled up with blanks, so that no byte of loc is left unset.
        if (bytes.size() < 30) std::memset(loc + bytes.size(), ' ', 30 - bytes.size());
        loc[30] = 0;
        EXPECT_LE(wc_trim_location(loc), 30);
    }
}

}  // namespace
