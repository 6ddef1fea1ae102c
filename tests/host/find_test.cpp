// The host layer: find first / find next: wildcards and attributes.
#include "host_fixture.h"

namespace {

// Name and extension are matched as separate fields: "*.*" takes README with its empty extension,
// while "*" asks for an empty extension and so refuses README.TXT.
TEST_F(HostTest, WildcardsFollowEightDotThreeRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},
        {"*.*", "FILES.DAT", true},
        {"*.DAT", "files.dat", true},
        {"*.DAT", "FILES.DA", false},
        {"FILES.*", "FILES", true},
        {"F?LES.DAT", "FILES.DAT", true},
        {"FILE?.DAT", "FILE.DAT", true},  // '?' also matches the end of a field
        {"FILE?.DAT", "FILEXY.DAT", false},
        {"*", "README", true},
        {"*", "README.TXT", false},    // no '.' = no extension
        {"F*X.DAT", "FOO.DAT", true},  // characters after '*' are ignored
        {"A.B", "A.B", true},
        {"A.B", "A.BC", false},
        {"*.BAK", "x.bak", true},
    };
    for (const auto& k : cases)
        EXPECT_EQ(host_wildcard_match(k.pattern, k.name), k.match) << k.pattern << " " << k.name;
}

// The attributes asked for add to the plain files and do not filter them: read-only entries come
// even with 0, hidden ones and directories only when their bit is given.
TEST_F(HostTest, FindFirstNextAttributeRules) {
    spit(d / "Games" / "b.zip", "zz");
    spit(d / "Games" / "A.TXT", "hello");
    spit(d / "Games" / ".hidden", "h");
    fs::create_directories(d / "Games" / "SUB");
    spit(d / "Games" / "ro.txt", "r");
    // Without write permission the entry reports 33, archive (32) plus read-only (1).
    chmod((d / "Games" / "ro.txt").c_str(), 0444);

    // Joins the matches as "name/attr " in the order found, so one comparison checks names,
    // attributes and order; rc keeps only the first call's code.
    auto collect = [](const char* pat, uint8_t attrs, int* rc) {
        HostFind f;
        std::string out;
        *rc = host_find_first(pat, attrs, &f);
        if (*rc) return out;
        do {
            out += f.name + "/" + std::to_string(f.attr) + " ";
        } while (host_find_next(&f) == 0);
        return out;
    };
    int rc;
    // Order is by byte value of the host's spelling, capitals before small letters.
    EXPECT_EQ(collect("D:\\GAMES\\*.*", 0, &rc), "A.TXT/32 b.zip/32 ro.txt/33 ");
    EXPECT_EQ(collect("D:\\GAMES\\*.*", DOS_ATTR_DIRECTORY, &rc),
              "./16 ../16 A.TXT/32 Arcade/16 SUB/16 b.zip/32 ro.txt/33 ");
    EXPECT_EQ(collect("D:\\GAMES\\*.*", DOS_ATTR_HIDDEN, &rc),
              ".hidden/34 A.TXT/32 b.zip/32 ro.txt/33 ");
    EXPECT_EQ(collect("D:\\*.*", DOS_ATTR_DIRECTORY, &rc),
              "Games/16 install/16 ");                 // no dots at root
    EXPECT_EQ(collect("D:\\GAMES\\SUB", 0, &rc), "");  // a directory is not a plain file
    EXPECT_EQ(rc, 18);
    // No match gives 18, a missing directory 3, an unmapped drive 15.
    collect("D:\\GAMES\\*.EXE", 0, &rc);
    EXPECT_EQ(rc, 18);
    collect("D:\\NOWHERE\\*.*", 0, &rc);
    EXPECT_EQ(rc, 3);
    collect("Q:\\*.*", 0, &rc);
    EXPECT_EQ(rc, 15);

    HostFind f;
    // Without a drive letter the path is taken on D, which the fixture made current.
    ASSERT_EQ(host_find_first("\\games\\a.txt", 0, &f), 0);
    EXPECT_EQ(f.size, 5u);
    // The bits from 9 up count years from 1980, so 40 is 2020.
    EXPECT_GE(f.dos_date >> 9, 40);  // after 2020
}

}  // namespace
