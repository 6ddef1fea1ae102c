// The printed listing's byte stream against expected byte files (written by
// data/make_listing_cases.py from the printed layout), and the printer device.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "disc_fixture.h"

namespace {

// The number is padded to five digits, so names have the same length. The description comes to 26
// + 36 = 62 characters, two more than the 60 a record holds, so the field is full to its last
// column.
TestRecord numbered(int i, const char* category) {
    char name[16], size[16], desc[40];
    std::snprintf(name, sizeof name, "F%05d.ZIP", i);
    std::snprintf(size, sizeof size, "%8d", i * 7);
    std::snprintf(desc, sizeof desc, "Description of file %05d ", i);
    return {category, name, size, "01-02-93",
            std::string(desc) + "abcdefghijklmnopqrstuvwxyz0123456789"};
}

std::string expected(const char* file) {
    return slurp(std::filesystem::path(CATALOG_TEST_DATA) / file);
}

class Listing : public DiscTest {
  protected:
    // The results are filled by hand with record numbers 1 to n instead of by cat_search. The
    // listing therefore follows the file order, and sort_key decides just whether category
    // headings appear.
    void load(const std::vector<TestRecord>& recs, int sort_key) {
        write_catalog(recs);
        write_dir_dat("AAA       0051 First category\r\nBBB       0002 Second category\r\n");
        ASSERT_EQ(cat_open_catalog(screen, session), 0);
        ASSERT_EQ(cat_load_categories(session), 0);
        session.results.count = static_cast<int>(recs.size());
        for (int i = 0; i < session.results.count; ++i)
            session.results.items[i] = static_cast<uint16_t>(i + 1);
        session.search.sort_key = sort_key;
    }

    static std::vector<TestRecord> run(int from, int to, const char* category) {
        std::vector<TestRecord> v;
        for (int i = from; i <= to; ++i) v.push_back(numbered(i, category));
        return v;
    }
};

// A page holds 57 lines, so 57 files fill one page and the 58th starts another. With 51 files of
// AAA before it, the BBB heading falls near the foot of the page. ZZZ is not in dir.dat, and the
// mixed case shows that another sort key prints no headings.
TEST_F(Listing, MatchesTheExpectedByteFiles) {
    struct Case {
        const char* file;
        std::vector<TestRecord> recs;
        int sort_key;
    };
    std::vector<TestRecord> heading_at_55 = run(1, 51, "AAA");
    for (auto& r : run(52, 53, "BBB")) heading_at_55.push_back(r);
    std::vector<TestRecord> unknown = run(1, 2, "AAA");
    unknown.push_back(numbered(3, "ZZZ"));
    std::vector<TestRecord> mixed = {numbered(1, "AAA"), numbered(2, "BBB")};
    const Case cases[] = {
        {"listing_empty.bin", {}, SORT_FILE_NAME},
        {"listing_57.bin", run(1, 57, "AAA"), SORT_FILE_NAME},
        {"listing_58.bin", run(1, 58, "AAA"), SORT_FILE_NAME},
        {"listing_heading_at_55.bin", heading_at_55, SORT_CATEGORY},
        {"listing_unknown_category.bin", unknown, SORT_CATEGORY},
        {"listing_other_key_no_headings.bin", mixed, SORT_DESCRIPTION},
    };
    for (const Case& c : cases) {
        load(c.recs, c.sort_key);
        EXPECT_EQ(cat_listing_bytes(session), expected(c.file)) << c.file;
        // Closing and freeing makes the next load read its own files; otherwise the open copy and
        // the loaded categories would be kept from this case.
        cat_close_catalog(session);
        cat_free_categories(session);
    }
}

// 57 * 119 + 1 = 6784 records fill 119 pages and put one line on page 120. A one-digit page number
// is padded to three columns, hence the two blanks before the 7.
TEST_F(Listing, PageNumbersInThreeColumns) {
    load(run(1, 57 * 119 + 1, "AAA"), SORT_FILE_NAME);
    const std::string bytes = cat_listing_bytes(session);
    EXPECT_NE(bytes.find("Page  7\r\n\n"), std::string::npos);
    // The last byte is the closing form feed. Searching from the byte before it finds the one that
    // starts the last page.
    const size_t last_page = bytes.rfind('\f', bytes.size() - 2);
    ASSERT_NE(last_page, std::string::npos);
    EXPECT_EQ(bytes.substr(last_page + 1), expected("listing_page120_tail.bin"));
}

TEST_F(Listing, UnreadableRecordsAreSkipped) {
    load(run(1, 2, "AAA"), SORT_FILE_NAME);
    session.results.items[0] = 9;  // past the end of the catalogue
    const std::string bytes = cat_listing_bytes(session);
    EXPECT_EQ(bytes.find("F00001"), std::string::npos);
    EXPECT_NE(bytes.find("F00002"), std::string::npos);
    // One file line takes 82 bytes with its line end. The skipped record must add nothing, not
    // even an empty line.
    EXPECT_EQ(bytes.size(), expected("listing_empty.bin").size() + 82);
}

// Each control byte becomes one blank, so columns keep their places: CR LF turns into two. A form
// feed or escape sent through would make the printer change page or mode.
TEST_F(Listing, ControlBytesInRecordsPrintAsBlanks) {
    std::vector<TestRecord> recs = run(1, 2, "AAA");
    recs[0].description = "Two\r\nlines\fand a page \x1b[0m";
    recs[0].name = "A\tB.ZIP";
    recs[1].category = std::string("B\x0c\x1b", 3);
    load(recs, SORT_CATEGORY);
    const std::string bytes = cat_listing_bytes(session);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\f'), 1);  // only the closing eject
    EXPECT_EQ(bytes.find('\x1b'), std::string::npos);
    EXPECT_EQ(bytes.find('\t'), std::string::npos);
    EXPECT_NE(bytes.find("A B.ZIP  "), std::string::npos);
    EXPECT_NE(bytes.find("Two  lines and a page  [0m"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n\r\nB       \r\n"), std::string::npos);  // bare code heading
    // Header, two headings, an empty line between them, two file lines.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3 + 2 + 1 + 2);
}

TEST_F(Listing, PrinterGetsTheStreamAndAFailureIsShownOnce) {
    load(run(1, 130, "AAA"), SORT_FILE_NAME);
    const auto spool = root / "printer.out";
    setenv("BMC_PRINTER", spool.c_str(), 1);
    print_listing(session);
    EXPECT_EQ(slurp(spool), cat_listing_bytes(session));
    EXPECT_EQ(cat_message_count, 0);

    // The directory does not exist, so the output file cannot be created and the print fails at
    // once.
    setenv("BMC_PRINTER", (root / "missing" / "printer.out").c_str(), 1);
    print_listing(session);
    EXPECT_EQ(cat_message_count, 1);
    EXPECT_EQ(cat_last_message.rfind("Error ", 0), 0u) << cat_last_message;
    EXPECT_NE(cat_last_message.find("writing to printer"), std::string::npos);
    // The environment belongs to the whole process, so it is cleared for the tests that follow.
    unsetenv("BMC_PRINTER");
}

}  // namespace
