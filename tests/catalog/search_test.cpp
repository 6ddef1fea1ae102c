// Building result lists: index order, category filter, keyword scan,
// descending order and the 10,000 cap.
#include <cstring>

#include "disc_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Checks how cat_search and cat_build_results turn an index of record numbers into
// session.results. The fixture writes five records and opens the catalogue; the helpers then fill
// the keyword, category codes and sort fields of session.search, and search() runs the query and
// returns the names in display order. Keyword and codes stay set between searches of one test, so
// a later step has to clear what it does not want. Other tests replace an index file, or pass an
// index array directly, to reach bad entries, progress calls and the result limit.
class Search : public DiscTest {
  protected:
    // Position matters: index entries are 1-based record numbers, so CHESS.ZIP is 1 and ARC.EXE is
    // 5.
    std::vector<TestRecord> recs = {
        {"GAMES", "CHESS.ZIP", "100", "01-01-93", "Play chess"},
        {"UTILS", "ZIP.EXE", "200", "02-01-93", "Packer for chess players too"},
        {"GAMES", "GO.ZIP", "100", "03-01-93", "The game of go"},
        {"TEXT", "chessdoc.txt", "300", "04-01-93", "About a board game"},
        {"UTILS", "ARC.EXE", "100", "05-01-93", "Old endgame archiver"},
    };

    void SetUp() override {
        DiscTest::SetUp();
        write_catalog(recs);
        ASSERT_EQ(cat_open_catalog(screen, session), 0);
    }

    void keyword(const char* k) {
        // Blanking the whole field first removes the tail of a longer earlier keyword, and
        // keyword("") thus clears the filter. The text may have at most CAT_KEYWORD_SIZE
        // characters.
        std::memset(session.search.keyword, ' ', CAT_KEYWORD_SIZE);
        std::memcpy(session.search.keyword, k, std::strlen(k));
    }

    void select(std::initializer_list<const char*> codes) {
        session.search.selected_count = 0;
        for (const char* c : codes) {
            // Each slot is blanked to its 8 bytes before the copy, so "TEXT" is stored as "TEXT
            // ". A code must not be longer than 8 characters.
            std::memset(session.search.selected_codes[session.search.selected_count], ' ', 8);
            std::memcpy(session.search.selected_codes[session.search.selected_count], c,
                        std::strlen(c));
            ++session.search.selected_count;
        }
    }

    Names search(int key, int order = 0) {
        session.search.sort_key = key;
        session.search.sort_order = order;
        EXPECT_EQ(cat_search(session), 0);
        return result_names();
    }
};

TEST_F(Search, NoFilterCopiesTheIndexInEitherOrder) {
    // Names sort by byte value, which puts lower-case chessdoc.txt after every upper-case name.
    EXPECT_EQ(search(SORT_FILE_NAME),
              (Names{"ARC.EXE", "CHESS.ZIP", "GO.ZIP", "ZIP.EXE", "chessdoc.txt"}));
    EXPECT_EQ(search(SORT_FILE_NAME, 1),
              (Names{"chessdoc.txt", "ZIP.EXE", "GO.ZIP", "CHESS.ZIP", "ARC.EXE"}));
    // Within a category the record order stays: 1 and 3 for GAMES, 4 for TEXT, 2 and 5 for UTILS.
    EXPECT_EQ(search(SORT_CATEGORY),
              (Names{"CHESS.ZIP", "GO.ZIP", "chessdoc.txt", "ZIP.EXE", "ARC.EXE"}));
}

TEST_F(Search, SizeDescendingReversesEqualSizes) {
    // Index order of the three 100-byte files is 1, 3, 5.
    EXPECT_EQ(search(SORT_FILE_SIZE),
              (Names{"CHESS.ZIP", "GO.ZIP", "ARC.EXE", "ZIP.EXE", "chessdoc.txt"}));
    // Descending order reads the index backwards instead of sorting again: 1, 3, 5, 2, 4 becomes
    // 4, 2, 5, 3, 1.
    EXPECT_EQ(search(SORT_FILE_SIZE, 1),
              (Names{"chessdoc.txt", "ZIP.EXE", "ARC.EXE", "GO.ZIP", "CHESS.ZIP"}));
}

TEST_F(Search, LowerCaseKeywordMatchesAnyFieldButLowerCaseNames) {
    keyword("chess");
    // ZIP.EXE matches through "chess" in its description, while the lower-case name chessdoc.txt
    // is not found.
    EXPECT_EQ(search(SORT_FILE_NAME), (Names{"CHESS.ZIP", "ZIP.EXE"}));
    // The search leaves the keyword upper-cased in the session.
    EXPECT_EQ(std::string(session.search.keyword, 16), pad("CHESS", 16));
}

TEST_F(Search, LeadingBlankNeedsABlankBeforeTheWord) {
    keyword("GAME");
    // ARC.EXE is here because of "endgame"; with the leading blank below it drops out, while
    // "board game" still matches.
    EXPECT_EQ(search(SORT_FILE_NAME), (Names{"ARC.EXE", "CHESS.ZIP", "GO.ZIP", "chessdoc.txt"}));
    // " GAMES" also stands at offset 0: the unused byte 0 is a blank there.
    keyword(" GAME");
    EXPECT_EQ(search(SORT_FILE_NAME), (Names{"CHESS.ZIP", "GO.ZIP", "chessdoc.txt"}));
}

TEST_F(Search, KeywordAcrossAFieldBoundary) {
    keyword("93PLAY");  // end of the date, start of the description
    EXPECT_EQ(search(SORT_FILE_NAME), (Names{"CHESS.ZIP"}));
}

TEST_F(Search, CategoryFilterAndAllMarkedEqualsNone) {
    select({"UTILS"});
    EXPECT_EQ(search(SORT_FILE_NAME), (Names{"ARC.EXE", "ZIP.EXE"}));
    select({"UTILS", "TEXT"});
    keyword("chess");
    // Both filters must hold: the categories admit records 2, 4 and 5, and the keyword keeps only
    // 2.
    EXPECT_EQ(search(SORT_FILE_NAME), (Names{"ZIP.EXE"}));
    // A category code that differs only after the first byte is not a match.
    select({"GAMEX"});
    // Without this the old keyword could empty the list by itself, and the category check would
    // prove nothing.
    keyword("");
    EXPECT_EQ(search(SORT_FILE_NAME), Names{});
}

TEST_F(Search, SixteenCharacterKeywordAtBothEndsOfTheRecord) {
    // SetUp opened the five-record catalogue; it is closed before its files are replaced.
    cat_close_catalog(session);
    std::vector<TestRecord> r(2);
    // The last member fills byte 0 of the record, so the keyword spans that byte, the 8 of the
    // category and the first 7 of the name.
    r[0] = {"ABCDEFGH", "IJKLMNO.PQR", "1", "01-01-93", "x", 'Z'};
    // The 44 filler characters push the 16-character word to the end of a 60-character
    // description, offsets 81 to 96.
    r[1] = {"OTHER", "B.ZIP", "1", "01-01-93", std::string(44, 'x') + "ENDOFTHERECORD16", ' '};
    write_catalog(r);
    ASSERT_EQ(cat_open_catalog(screen, session), 0);
    keyword("ZABCDEFGHIJKLMNO");  // offset 0
    EXPECT_EQ(search(SORT_FILE_NAME), (Names{"IJKLMNO.PQR"}));
    keyword("ENDOFTHERECORD16");  // offset 81
    EXPECT_EQ(search(SORT_FILE_NAME), (Names{"B.ZIP"}));
}

TEST_F(Search, IndexEntriesOutsideTheCatalogueAreSkipped) {
    // Valid entries are 1 to 5, so 0, 6 and 65535 are dropped and 2 and 1 keep their order.
    spit(disc / "install" / "files.k1", index_bytes({0, 2, 6, 65535, 1}));
    EXPECT_EQ(search(SORT_FILE_NAME), (Names{"ZIP.EXE", "CHESS.ZIP"}));
    // Both remaining records contain an E, so the filtered search must skip the same entries and
    // give the same list.
    keyword("E");
    EXPECT_EQ(search(SORT_FILE_NAME), (Names{"ZIP.EXE", "CHESS.ZIP"}));
}

TEST_F(Search, ShortOrMissingIndexFileFails) {
    // Three entries for five records make the index too short.
    spit(disc / "install" / "files.k2", index_bytes({1, 2, 3}));
    // Set directly because search() expects cat_search to succeed.
    session.search.sort_key = SORT_DESCRIPTION;
    EXPECT_EQ(cat_search(session), 1);
    std::filesystem::remove(disc / "install" / "files.k4");
    session.search.sort_key = SORT_FILE_DATE;
    EXPECT_EQ(cat_search(session), 1);
}

TEST_F(Search, ProgressShownForFilteredSearches) {
    struct Log {
        std::vector<int> calls;
    } log;
    auto hook = [](int k, int, void* u) { static_cast<Log*>(u)->calls.push_back(k); };
    std::vector<uint16_t> index(250);
    // Repeats records 1 to 5 fifty times each.
    for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<uint16_t>(i % 5 + 1);
    cat_build_results(session, index.data(), 250, hook, &log);
    EXPECT_TRUE(log.calls.empty());  // nothing to read without a filter
    keyword("ZIP");
    cat_build_results(session, index.data(), 250, hook, &log);
    // -1 comes before the scan and -2 after it; between them the hook is called at every hundredth
    // entry.
    EXPECT_EQ(log.calls, (std::vector<int>{-1, 0, 100, 200, -2}));
    // Three of the five records contain ZIP, each 50 times.
    EXPECT_EQ(session.results.count, 150);
}

TEST_F(Search, ProgressWindowKeepsFiveDigitCountsOnItsRow) {
    // The same variable goes to every call, so the window opened at -1 can be found again for the
    // updates and for closing at -2.
    int window = 0;
    cat_show_progress(-1, 65535, &window);
    cat_show_progress(0, 65535, &window);
    EXPECT_EQ(cells(30, 10, 21), "Scaning 0 of 65535   ");
    cat_show_progress(65500, 65535, &window);
    // 22 characters in the 23 columns of the window's one row: nothing wraps
    // into a second row (which would scroll the line away).
    EXPECT_NE(cells(28, 10, 25).find("Scaning 65500 of 65535"), std::string::npos)
        << cells(28, 10, 25);
    EXPECT_EQ(kit_headless_attr(50, 10), 0x4F);
    cat_show_progress(-2, 65535, &window);
}

// Derives from DiscTest directly, so the five-record SetUp above does not run.
class ManyMatches : public DiscTest {};

TEST_F(ManyMatches, ResultListStopsAtTenThousandInDisplayOrder) {
    std::vector<TestRecord> recs;
    const int n = MAX_RESULTS + 5;
    // Starting at 100000 keeps all names equally long, so text order equals record order.
    for (int i = 0; i < n; ++i)
        recs.push_back({"ALL", "F" + std::to_string(100000 + i), "1", "01-01-93", "Same"});
    write_catalog(recs);
    ASSERT_EQ(cat_open_catalog(screen, session), 0);
    std::vector<uint16_t> index(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) index[static_cast<size_t>(i)] = static_cast<uint16_t>(i + 1);

    // 1 reports that matches were cut off.
    EXPECT_EQ(cat_build_results(session, index.data(), n, nullptr, nullptr), 1);
    EXPECT_EQ(session.results.count, MAX_RESULTS);
    EXPECT_EQ(session.results.items[0], 1);
    EXPECT_EQ(session.results.items[MAX_RESULTS - 1], MAX_RESULTS);

    session.search.sort_order = ORDER_DESCENDING;
    EXPECT_EQ(cat_build_results(session, index.data(), n, nullptr, nullptr), 1);
    EXPECT_EQ(session.results.count, MAX_RESULTS);
    EXPECT_EQ(session.results.items[0], n);
    // The limit counts in display order: from 10005 downwards, the 10,000th entry is 10005 - 9999
    // = 6.
    EXPECT_EQ(session.results.items[MAX_RESULTS - 1], 6);

    std::memcpy(session.search.keyword, "SAME", 4);  // filtered: same cap
    EXPECT_EQ(cat_build_results(session, index.data(), n, nullptr, nullptr), 1);
    EXPECT_EQ(session.results.count, MAX_RESULTS);
    EXPECT_EQ(session.results.items[0], n);

    // Through the index file the user is told once.
    cat_message_count = 0;
    session.search.sort_order = ORDER_ASCENDING;
    // A cut list is still a success for cat_search; it only adds the message.
    EXPECT_EQ(cat_search(session), 0);
    EXPECT_EQ(session.results.count, MAX_RESULTS);
    EXPECT_EQ(cat_message_count, 1);
    EXPECT_NE(cat_last_message.find("10000"), std::string::npos) << cat_last_message;

    // Exactly 10,000 matches fit without a cut.
    EXPECT_EQ(cat_build_results(session, index.data(), MAX_RESULTS, nullptr, nullptr), 0);
    EXPECT_EQ(session.results.count, MAX_RESULTS);
}

}  // namespace
