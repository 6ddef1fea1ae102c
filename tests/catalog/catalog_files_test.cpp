// Catalogue header, record reads, number fields and the category list.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disc_fixture.h"
#include "dos/far_heap.h"

namespace {

std::vector<TestRecord> three_records() {
    return {{"GAMES", "CHESS.ZIP", "12345", "03-04-93", "Chess against the machine"},
            {"UTILS", "PKZ.EXE", "999", "05-06-94", "Packer"},
            {"GAMES", "GO.ZIP", "1,024", "07-08-95", "The game of go"}};
}

// Record fields are fixed-width, filled with blanks and have no terminator, so the width must be
// given. Blanks and NUL bytes take part in the comparison.
std::string field(const char* p, size_t n) {
    return std::string(p, n);
}

// The stride is the header's stride word plus one, and must cover the 97 bytes of a record: word
// 96 gives 97 and passes, word 95 would give 96 and is refused. Word FFFF gives 65536, one more
// than 16 bits can hold.
TEST(CatalogHeader, VersionLengthAndStrideRules) {
    struct Case {
        const char* what;
        int version;
        int stride_word;
        size_t len;
        int expected;
        uint32_t stride;
    } cases[] = {
        {"version 3", 3, 96, 13, CAT_ERR_BAD_VERSION, 0},
        {"version 5", 5, 96, 13, CAT_ERR_BAD_VERSION, 0},
        {"12 bytes", 4, 96, 12, CAT_ERR_SHORT_HEADER, 0},
        {"empty", 4, 96, 0, CAT_ERR_SHORT_HEADER, 0},
        {"stride word 96", 4, 96, 13, 0, 97},
        {"stride word 98", 4, 98, 13, 0, 99},
        {"stride word 95 would overlap records", 4, 95, 13, CAT_ERR_BAD_VERSION, 0},
        {"stride word 0", 4, 0, 13, CAT_ERR_BAD_VERSION, 0},
        {"stride word FFFF held in 32 bits", 4, 0xFFFF, 13, 0, 65536},
    };
    for (const Case& c : cases) {
        // Header numbers are little-endian: bytes 0 and 1 (34 12) are the count 1234 hex, bytes 11
        // and 12 (20 01) the first record's offset 120 hex. Byte 8 holds the version and bytes 9
        // and 10 the stride word, filled in from each case.
        unsigned char h[13] = {0x34, 0x12, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0x20, 0x01};
        h[8] = static_cast<unsigned char>(c.version);
        h[9] = static_cast<unsigned char>(c.stride_word & 0xFF);
        h[10] = static_cast<unsigned char>(c.stride_word >> 8);
        CatalogHeader out{};
        EXPECT_EQ(cat_parse_header(h, c.len, &out), c.expected) << c.what;
        if (c.expected == 0) {
            EXPECT_EQ(out.stride, c.stride) << c.what;
            EXPECT_EQ(out.count, 0x1234) << c.what;
            EXPECT_EQ(out.first_offset, 0x120) << c.what;
        }
    }
}

// The parser looks at width characters, gathers the digits and passes over the rest: "12a3" gives
// 123, and "123456" with width 4 gives 1234. A field without digits gives 0.
TEST(CatalogNumbers, DigitsAnywhereInTheField) {
    struct Case {
        const char* text;
        int width;
        int32_t value;
    } cases[] = {
        {"  12,345", 8, 12345}, {"        ", 8, 0},        {"12345   ", 8, 12345},
        {"1 2 3 4 ", 8, 1234},  {"99999999", 8, 99999999}, {"0123", 4, 123},
        {"12a3", 4, 123},       {"123456", 4, 1234},       {"--/--/--", 8, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cat_parse_number(c.text, c.width), c.value) << c.text;
}

TEST(CatalogNumbers, UpcaseTouchesOnlyLetters) {
    char b[] = "chess 9-z{a}\xe4";
    // The 12 characters end at the closing brace, so byte E4, the thirteenth, must stay as it is.
    // The opening brace directly follows z in ASCII and checks the upper end of the letter range.
    cat_upcase(b, 12);
    EXPECT_STREQ(b, "CHESS 9-Z{A}\xe4");
}

class CatalogFiles : public DiscTest {};

TEST_F(CatalogFiles, OpensCopyOnceAndReadsRecords) {
    write_catalog(three_records());
    ASSERT_EQ(cat_open_catalog(screen, session), 0);
    EXPECT_TRUE(cat_is_open(session));
    EXPECT_TRUE(std::filesystem::exists(cdrive / "FILES.DAT"));
    EXPECT_EQ(session.header.count, 3);

    // The second open finds the copy open and does not copy again, even
    // when the disc's file has gone.
    std::filesystem::remove(disc / "install" / "files.dat");
    EXPECT_EQ(cat_open_catalog(screen, session), 0);

    ASSERT_EQ(cat_read_entry(session, 3, &record), 0);
    EXPECT_EQ(field(record.name, 12), "GO.ZIP      ");
    EXPECT_EQ(field(record.category, 8), "GAMES   ");
    ASSERT_EQ(cat_read_entry(session, 1, &record), 0);
    EXPECT_EQ(field(record.description, 5), "Chess");

    cat_close_catalog(session);
    EXPECT_FALSE(cat_is_open(session));
    EXPECT_FALSE(std::filesystem::exists(cdrive / "FILES.DAT"));
}

// Record n starts at the first offset plus (n - 1) times the stride. With offset 20 and stride
// 200, record 3 starts at 20 + 400 = 420. Code that took records as packed would pass for 97 and
// fail for 99 and 200.
TEST_F(CatalogFiles, StrideDecidesWhereRecordsStart) {
    for (int stride : {97, 99, 200}) {
        spit(disc / "install" / "files.dat", catalog_bytes(three_records(), 4, stride, 20));
        ASSERT_EQ(cat_open_catalog(screen, session), 0) << stride;
        EXPECT_EQ(session.header.stride, static_cast<uint32_t>(stride));
        ASSERT_EQ(cat_read_entry(session, 2, &record), 0);
        EXPECT_EQ(field(record.name, 12), "PKZ.EXE     ") << stride;
        ASSERT_EQ(cat_read_entry(session, 3, &record), 0);
        EXPECT_EQ(field(record.name, 12), "GO.ZIP      ") << stride;
        // Without this close the next round's open would find the copy still open and keep the old
        // stride.
        cat_close_catalog(session);
    }
}

// A refused header must leave the session closed. Otherwise the next open would take the bad copy
// as already open, and the good file written last would not be read.
TEST_F(CatalogFiles, BadHeaderClosesAndNextOpenCopiesAgain) {
    spit(disc / "install" / "files.dat", catalog_bytes(three_records(), 5));
    EXPECT_EQ(cat_open_catalog(screen, session), CAT_ERR_BAD_VERSION);
    EXPECT_FALSE(cat_is_open(session));
    spit(disc / "install" / "files.dat", catalog_bytes(three_records()).substr(0, 12));
    EXPECT_EQ(cat_open_catalog(screen, session), CAT_ERR_SHORT_HEADER);
    EXPECT_FALSE(cat_is_open(session));
    write_catalog(three_records());
    EXPECT_EQ(cat_open_catalog(screen, session), 0);
}

TEST_F(CatalogFiles, MissingCatalogueReportsTheCopyFailure) {
    EXPECT_NE(cat_open_catalog(screen, session), 0);
    EXPECT_FALSE(cat_is_open(session));
}

TEST_F(CatalogFiles, RecordPastTheEndIsBlankNotThePreviousOne) {
    std::string bytes = catalog_bytes(three_records());
    bytes.resize(bytes.size() - 10);  // the third record is cut short
    spit(disc / "install" / "files.dat", bytes);
    ASSERT_EQ(cat_open_catalog(screen, session), 0);
    // Puts real data in the shared record first, so the blanks expected below can only come from
    // the failed read, which overwrites all 97 bytes.
    ASSERT_EQ(cat_read_entry(session, 2, &record), 0);
    EXPECT_EQ(cat_read_entry(session, 3, &record), -1);
    EXPECT_EQ(field(reinterpret_cast<const char*>(&record), 97), std::string(97, ' '));
    EXPECT_EQ(cat_read_entry(session, 0, &record), -1);
    EXPECT_EQ(cat_read_entry(session, 4, &record), -1);
    EXPECT_EQ(field(record.name, 12), std::string(12, ' '));
}

// A dir.dat line holds the code from column 0 and the number in the 4 columns from 10, so "123 "
// reads as 123. An entry puts two blanks before the 50 characters of text, 52 bytes in all.
TEST_F(CatalogFiles, CategoryLineLayout) {
    write_dir_dat(
        "GAMES     123 Games of all kinds\r\n"
        "UTILS     0042 Utilities\r\n");
    ASSERT_EQ(cat_load_categories(session), 0);
    ASSERT_EQ(session.category_count, 2);
    const CategoryEntry* e = session.categories[0];
    std::string display(reinterpret_cast<const char*>(e), 52);
    EXPECT_EQ(display, pad("  GAMES     123 Games of all kinds", 52));
    EXPECT_EQ(e->terminator, '\0');
    EXPECT_EQ(e->area, -1);
    EXPECT_EQ(field(e->text, 8), "GAMES   ");
    EXPECT_EQ(cat_parse_number(e->text + 10, 4), 123);
    EXPECT_EQ(cat_parse_number(session.categories[1]->text + 10, 4), 42);
    EXPECT_EQ(cat_find_category(session, "UTILS   "), 1);
    // The lookup compares the whole code with its blanks, so a code that is merely the start of
    // another does not match.
    EXPECT_EQ(cat_find_category(session, "UTIL    "), -1);
}

// The file has more lines than a session takes; the surplus is dropped and the load still returns
// 0. Each line has 10 + 5 + 45 = 60 characters, of which 10 + 5 + 35 = 50 are kept.
TEST_F(CatalogFiles, CategoryLinesCutAndCounted) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += pad("C" + std::to_string(i), 10) + "0001 " + std::string(45, 'x') + "\n";
    write_dir_dat(text);
    ASSERT_EQ(cat_load_categories(session), 0);
    EXPECT_EQ(session.category_count, MAX_CATEGORIES);
    // 60-character lines keep their first 50 characters.
    EXPECT_EQ(field(session.categories[0]->text, 50),
              (pad("C0", 10) + "0001 " + std::string(35, 'x')));
    EXPECT_EQ(field(session.categories[249]->text, 4), "C249");
    // Loaded once: a second call does not read the file again.
    write_dir_dat("NEW       0001 x\n");
    EXPECT_EQ(cat_load_categories(session), 0);
    EXPECT_EQ(session.category_count, MAX_CATEGORIES);
}

// TAIL stands inside the first line, which has no line end before it. What does not fit must be
// read and dropped up to the line end, or the rest would come back as further categories.
TEST_F(CatalogFiles, OverlongCategoryLineLosesItsRest) {
    write_dir_dat("LONG      0001 " + std::string(200, 'y') +
                  "TAIL      0002 z\r\nNEXT      0003 n\r\n");
    ASSERT_EQ(cat_load_categories(session), 0);
    ASSERT_EQ(session.category_count, 2);
    EXPECT_EQ(field(session.categories[0]->text, 4), "LONG");
    EXPECT_EQ(field(session.categories[1]->text, 4), "NEXT");
}

// A NUL ends the text of its line but not the line itself: " hidden" is dropped and UTIL is read
// from its first column. A line holding just a NUL still counts as a blank entry, and the last
// line counts without a line end.
TEST_F(CatalogFiles, NulByteInCategoryLineKeepsTheNextLine) {
    // The length is given because a std::string made from the plain literal would stop at the NUL:
    // 20 characters, the NUL, 7 more and CR LF make 30.
    write_dir_dat(std::string("GAMES     0003 Games\0 hidden\r\n", 30) +
                  "UTIL      0003 Utilities\r\n" + std::string("\0\r\n", 3) +
                  "BBS       0002 Boards");
    ASSERT_EQ(cat_load_categories(session), 0);
    ASSERT_EQ(session.category_count, 4);
    EXPECT_EQ(field(session.categories[0]->text, 50), pad("GAMES     0003 Games", 50));
    EXPECT_EQ(field(session.categories[1]->text, 4), "UTIL");
    EXPECT_EQ(field(session.categories[2]->text, 50), std::string(50, ' '));
    EXPECT_EQ(field(session.categories[3]->text, 50), pad("BBS       0002 Boards", 50));
}

// The catalogue is opened while its files are still in place, so the failures below come from the
// category list and the SORT_FILE_NAME index. Both must give error 5, the DOS code for access
// denied, and the child reports the joint result as its exit code.
TEST_F(CatalogFiles, FifoInPlaceOfCategoryListOrIndexIsRefusedNotWaitedOn) {
    write_catalog(three_records());
    ASSERT_EQ(cat_open_catalog(screen, session), 0);
    for (const char* name : {"dir.dat", "files.k1"}) {
        // mkfifo fails when the name is taken, so an existing file goes first; remove just returns
        // false when there is none.
        std::filesystem::remove(disc / "install" / name);
        ASSERT_EQ(mkfifo((disc / "install" / name).c_str(), 0600), 0);
    }
    // In a child with an alarm, so that a reader that opens the FIFO (and
    // waits for a writer for ever) fails the test instead of hanging it.
    EXPECT_EXIT(
        {
            alarm(10);
            const bool categories = cat_load_categories(session) == 1 &&
                                    cat_last_message == "Error 5 opening install\\dir.dat\n";
            session.search.sort_key = SORT_FILE_NAME;
            const bool index =
                cat_search(session) == 1 && cat_last_message == "Error 5 opening install\\files.k1";
            std::_Exit(categories && index ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A missing list returns 1 and an empty one 0, both without entries. What stops a later read is
// having entries, not having opened the file, so a list that appears afterwards is still picked
// up.
TEST_F(CatalogFiles, EmptyOrMissingCategoryList) {
    EXPECT_EQ(cat_load_categories(session), 1);  // no dir.dat
    EXPECT_EQ(session.category_count, 0);
    write_dir_dat("");
    EXPECT_EQ(cat_load_categories(session), 0);
    EXPECT_EQ(session.category_count, 0);
    write_dir_dat("LATER     0001 now there\n");  // read again: nothing was loaded
    EXPECT_EQ(cat_load_categories(session), 0);
    EXPECT_EQ(session.category_count, 1);
}

}  // namespace

namespace {

// ---- the catalogue read without a screen, as the install run reads it

class CatalogWithoutScreen : public DiscTest {};

// cat_open takes a path and reads the file where it lies, while cat_open_catalog works on a copy.
// That is why cat_close must not delete anything. The session and the record buffers belong to the
// caller, so two sessions can exist side by side.
TEST_F(CatalogWithoutScreen, OpensTheDiscFileInPlaceAndReadsRecordByRecord) {
    write_catalog(three_records());
    const std::string shown = kit_headless_dump();
    CatalogSession s;  // a session of its own, beside the fixture's
    ASSERT_EQ(cat_open(s, "D:\\INSTALL\\FILES.DAT"), 0);
    EXPECT_TRUE(cat_is_open(s));
    EXPECT_EQ(s.header.count, 3);
    EXPECT_FALSE(std::filesystem::exists(cdrive / "FILES.DAT"));  // no working copy
    CatalogEntry a, b;
    ASSERT_EQ(cat_read_entry(s, 3, &a), 0);
    ASSERT_EQ(cat_read_entry(s, 1, &b), 0);
    EXPECT_EQ(field(a.name, 12), "GO.ZIP      ");  // each reader keeps its own record
    EXPECT_EQ(field(b.description, 5), "Chess");
    EXPECT_EQ(cat_read_entry(s, 4, &a), -1);
    EXPECT_EQ(field(reinterpret_cast<const char*>(&a), 97), std::string(97, ' '));
    EXPECT_FALSE(cat_is_open(session));  // the fixture's session is untouched
    cat_close(s);
    EXPECT_FALSE(cat_is_open(s));
    EXPECT_TRUE(std::filesystem::exists(disc / "install" / "files.dat"));  // nothing deleted
    EXPECT_EQ(cat_read_entry(s, 1, &a), -1);
    EXPECT_EQ(cat_message_count, 0);
    EXPECT_EQ(kit_headless_dump(), shown);
}

// Failures come back as one number: DOS codes when a file cannot be opened or memory runs out,
// CAT_ERR codes when the header is refused. Showing a message is left to the caller.
TEST_F(CatalogWithoutScreen, FailuresAreResultsOnly) {
    const std::string shown = kit_headless_dump();
    CatalogSession s;
    EXPECT_EQ(cat_open(s, "install\\files.dat"), DOS_FILE_NOT_FOUND);
    spit(disc / "install" / "files.dat", catalog_bytes(three_records(), 5));
    EXPECT_EQ(cat_open(s, "install\\files.dat"), CAT_ERR_BAD_VERSION);
    EXPECT_FALSE(cat_is_open(s));
    ASSERT_EQ(mkfifo((disc / "install" / "fifo.dat").c_str(), 0600), 0);
    EXPECT_EQ(cat_open(s, "install\\fifo.dat"), DOS_ACCESS_DENIED);
    EXPECT_EQ(cat_read_categories(s, "install\\dir.dat"), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(cat_read_categories(s, "install\\fifo.dat"), DOS_ACCESS_DENIED);
    write_dir_dat("GAMES     0003 Games\r\nUTILS     0004 Utilities\r\n");
    far_set_budget(sizeof(CategoryEntry));  // room for one entry only
    EXPECT_EQ(cat_read_categories(s, "install\\dir.dat"), DOS_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(s.category_count, 1);  // what was read stays
    far_set_budget(400 * 1024);
    // The entry kept from the failed read is released first, so the 2 below counts one complete
    // fresh read.
    cat_free_categories(s);
    EXPECT_EQ(cat_read_categories(s, "install\\dir.dat"), 0);
    EXPECT_EQ(s.category_count, 2);
    EXPECT_EQ(cat_find_category(s, "UTILS   "), 1);
    cat_free_categories(s);
    EXPECT_EQ(cat_message_count, 0);
    EXPECT_EQ(kit_headless_dump(), shown);
}

}  // namespace

namespace {

// ---- a catalogue cut short: what can be read is used, the rest left out of
// every list alike, and the damage is told once

class CutShortCatalogue : public DiscTest {
  protected:
    static constexpr int RECORDS = 27;
    std::vector<TestRecord> recs;

    // 27 records, the file cut in the middle of record 20 (19 can be read).
    void SetUp() override {
        DiscTest::SetUp();
        // Names rise with the record number, F01.ZIP to F27.ZIP, while the descriptions count down
        // from 99 to 73. Both keep two digits, so text order and number order agree.
        for (int i = 1; i <= RECORDS; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%02d.ZIP", i);
            // the name order is the reverse of the file order
            recs.push_back({"GAMES", name, std::to_string(1000 + i), "01-02-93",
                            "Game number " + std::to_string(100 - i)});
        }
        // Written whole first; then files.dat alone is replaced by the cut version. Anything else
        // write_catalog puts on the disc still stands for all 27 records.
        write_catalog(recs);
        std::string bytes = catalog_bytes(recs);
        // The 13 header bytes, 19 whole records and 40 of record 20's 97 bytes make 1896 bytes.
        // The header still claims 27.
        bytes.resize(13 + 19 * 97 + 40);
        spit(disc / "install" / "files.dat", bytes);
        write_dir_dat("GAMES     0027 Games\r\n");
    }

    // Gives the highest record number in the results, or 0 when there are none. Together with a
    // count of 19 it shows that no number above 19 got in.
    static int result_max(const CatalogSession& s) {
        int m = 0;
        for (int i = 0; i < s.results.count; ++i) m = std::max<int>(m, s.results.items[i]);
        return m;
    }
};

// A cut file still opens with result 0. header.count keeps the 27 the file claims and readable
// holds the 19 that lie wholly inside it, so code that walks the records must stop at readable.
TEST_F(CutShortCatalogue, IsToldOnceAndOpensWithWhatCanBeRead) {
    ASSERT_EQ(cat_open_catalog(screen, session), 0);
    EXPECT_EQ(cat_message_count, 1);
    EXPECT_EQ(cat_last_message, "install\\files.dat is damaged: 19 of 27 records can be read");
    EXPECT_TRUE(cat_damaged(session));
    EXPECT_EQ(session.readable, 19);
    EXPECT_EQ(session.header.count, RECORDS);
    ASSERT_EQ(cat_read_entry(session, 19, &record), 0);
    EXPECT_EQ(field(record.name, 7), "F19.ZIP");
    EXPECT_EQ(cat_read_entry(session, 20, &record), -1);
    EXPECT_EQ(cat_open_catalog(screen, session), 0);  // open already: nothing told again
    EXPECT_EQ(cat_message_count, 1);
}

// A filter has to read records and so can notice a missing one. The plain ascending list reads
// none, and must leave out 20 to 27 by number alone.
TEST_F(CutShortCatalogue, EveryListLeavesTheSameRecordsOut) {
    ASSERT_EQ(cat_open_catalog(screen, session), 0);
    struct Case {
        const char* what;
        const char* keyword;
        int order;
        bool category;
    } cases[] = {
        {"no filter, ascending (no record read)", "", ORDER_ASCENDING, false},
        {"no filter, descending", "", ORDER_DESCENDING, false},
        {"keyword in every record", "game number", ORDER_ASCENDING, false},
        {"category filter", "", ORDER_DESCENDING, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The keyword is a blank-filled field without a terminator. Filling all of it first
        // removes the keyword of the case before.
        std::fill(session.search.keyword, session.search.keyword + CAT_KEYWORD_SIZE, ' ');
        std::memcpy(session.search.keyword, c.keyword, std::strlen(c.keyword));
        session.search.sort_order = c.order;
        session.search.selected_count = c.category ? 1 : 0;
        std::memcpy(session.search.selected_codes[0], "GAMES   ", 8);
        ASSERT_EQ(cat_search(session), 0);
        EXPECT_EQ(session.results.count, 19);
        EXPECT_EQ(result_max(session), 19);
        // the browser's rows and the printed listing show the same 19
        EXPECT_EQ(result_names().size(), 19u);
        const std::string listing = cat_listing_bytes(session);
        int lines = 0;
        // The name field is padded with blanks, so a hit stands for one file line. The ++at steps
        // past the hit, or find would return the same place for ever.
        for (size_t at = 0; (at = listing.find("ZIP    ", at)) != std::string::npos; ++at) ++lines;
        EXPECT_EQ(lines, 19);
        EXPECT_EQ(listing.find("F20.ZIP"), std::string::npos);
        EXPECT_NE(listing.find("F19.ZIP"), std::string::npos);
    }
    EXPECT_EQ(cat_message_count, 1);  // the damage, once
}

// Record n can be read when first + (n - 1) * stride + 97 is within the file size. With stride 200
// and offset 13 the third ends at 13 + 400 + 97 = 510 of 613 bytes, so cutting 103 leaves three
// and cutting 104 leaves two. Bytes added at the end make no fourth record.
TEST_F(CutShortCatalogue, OnlyRecordsOutsideTheFileCount) {
    // The last record needs its 97 bytes, not the padding to the stride.
    struct Case {
        int stride;
        int first;
        long cut;  // bytes removed from the end (negative: added)
        int readable;
    } cases[] = {
        {97, 13, 0, 3},    {97, 13, 1, 2},  {97, 13, -50, 3},        {200, 13, 103, 3},
        {200, 13, 104, 2}, {200, 40, 0, 3}, {97, 13, 2 * 97 + 1, 0}, {97, 300, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stride << " " << c.first << " " << c.cut);
        std::string bytes = catalog_bytes(three_records(), 4, c.stride, c.first);
        if (c.cut >= 0)
            bytes.resize(bytes.size() - static_cast<size_t>(c.cut));
        else
            bytes += std::string(static_cast<size_t>(-c.cut), ' ');
        CatalogHeader h{};
        ASSERT_EQ(cat_parse_header(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size(), &h),
                  0);
        EXPECT_EQ(cat_readable_records(h, bytes.size()), c.readable);
        spit(disc / "install" / "files.dat", bytes);
        CatalogSession s;
        ASSERT_EQ(cat_open(s, "D:\\INSTALL\\FILES.DAT"), 0);
        EXPECT_EQ(s.readable, c.readable);
        // Damaged means fewer readable records than the 3 in the header. Even with none readable
        // the open above succeeds.
        EXPECT_EQ(cat_damaged(s), c.readable < 3);
        cat_close(s);
    }
}

TEST_F(CutShortCatalogue, ACopyWhoseHeaderFailsIsNotLeftBehind) {
    // A header too short, then a wrong version: the working copy was made
    // each time; neither is left on drive C, before or after the end.
    for (const std::string& bytes : {catalog_bytes(recs).substr(0, 12), catalog_bytes(recs, 5)}) {
        spit(disc / "install" / "files.dat", bytes);
        EXPECT_NE(cat_open_catalog(screen, session), 0);
        EXPECT_FALSE(std::filesystem::exists(cdrive / "FILES.DAT"));
        cat_close_catalog(session);  // the program's normal end
        EXPECT_FALSE(std::filesystem::exists(cdrive / "FILES.DAT"));
    }
    EXPECT_EQ(cat_message_count, 2);
}

}  // namespace
