// A small disc built by hand on the test's drive D (disc_drives.h):
// install\files.dat, the five index files and install\dir.dat.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_ui.h"
#include "disc_drives.h"
#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "test_files.h"

// Builds the bytes of a small catalogue disc from plain records and gives the tests a session to
// read them with. A test fills TestRecord values; write_catalog turns them into files.dat through
// record_bytes and catalog_bytes, and into index files through order_by and index_bytes. DiscTest
// holds the session and the last record read, and clears both session and message state around
// each test. The catalogue must be written before the session opens it.
struct TestRecord {
    std::string category;
    std::string name;
    std::string size;
    std::string date = "01-02-93";
    std::string description;
    // Stands in front of the category, so the named fields begin at offset 1.
    char byte0 = ' ';
};

// Cuts as well as fills, so a field has exactly its width whatever the test passes in.
inline std::string pad(const std::string& s, size_t width) {
    std::string r = s.substr(0, width);
    r.resize(width, ' ');
    return r;
}

// The widths add up to 1 + 8 + 12 + 8 + 8 + 60 = 97 bytes. Category starts at offset 1, name at 9,
// size at 21, date at 29 and description at 37; tests that damage single bytes rely on these
// offsets.
inline std::string record_bytes(const TestRecord& r) {
    std::string b;
    b += r.byte0;
    b += pad(r.category, 8);
    b += pad(r.name, 12);
    b += pad(r.size, 8);
    b += pad(r.date, 8);
    b += pad(r.description, 60);
    return b;
}

// Header (13 bytes) and records `stride` bytes apart, the first at `first`.
inline std::string catalog_bytes(const std::vector<TestRecord>& recs, int version = 4,
                                 int stride = 97, int first = 13) {
    // The first offset must be at least 13, since the header bytes up to index 12 are written into
    // this string. Bytes between header and first record keep the value 1.
    std::string b(static_cast<size_t>(first), '\x01');
    const unsigned n = static_cast<unsigned>(recs.size());
    b[0] = static_cast<char>(n & 0xFF);
    b[1] = static_cast<char>(n >> 8);
    for (int i = 2; i < 8; ++i) b[static_cast<size_t>(i)] = ' ';
    b[8] = static_cast<char>(version);
    // The header holds the stride less one, so 97 is written as 96.
    const unsigned word = static_cast<unsigned>(stride - 1);
    b[9] = static_cast<char>(word & 0xFF);
    b[10] = static_cast<char>(word >> 8);
    b[11] = static_cast<char>(first & 0xFF);
    b[12] = static_cast<char>(first >> 8);
    for (const auto& r : recs) {
        std::string rec = record_bytes(r);
        // The gap up to the stride is filled with '~', which makes a read from a wrong offset
        // visible. A stride below 97 cuts the record short instead.
        rec.resize(static_cast<size_t>(std::max(stride, 97)), '~');
        b += rec.substr(0, static_cast<size_t>(stride));
    }
    return b;
}

// Two bytes per record number, low byte first, with no header.
inline std::string index_bytes(const std::vector<int>& numbers) {
    std::string b;
    for (int n : numbers) {
        b += static_cast<char>(n & 0xFF);
        b += static_cast<char>((n >> 8) & 0xFF);
    }
    return b;
}

// Record numbers 1..N ordered by one field (stable: ties in file order).
inline std::vector<int> order_by(const std::vector<TestRecord>& recs,
                                 std::string (*key)(const TestRecord&)) {
    std::vector<int> v(recs.size());
    // Record numbers start at 1, so the comparison takes 1 off to reach the vector.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(i) + 1;
    std::stable_sort(v.begin(), v.end(), [&](int a, int b) {
        return key(recs[static_cast<size_t>(a - 1)]) < key(recs[static_cast<size_t>(b - 1)]);
    });
    return v;
}

// n screen cells from (column, row), 0-based, as CP437 bytes.
inline std::string cells(int column, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(kit_headless_char(column + i, row));
    return s;
}

class DiscTest : public DiscDrivesTest {
  protected:
    CatalogSession session;
    CatalogEntry record{};  // the record a test read last

    void SetUp() override {
        DiscDrivesTest::SetUp();
        reset_catalog_state();
        cat_message_count = 0;
        cat_last_message.clear();
    }

    void TearDown() override {
        // The catalogue is closed while the drives still exist, because closing deletes the
        // working copy on drive C.
        cat_close_catalog(session);
        reset_catalog_state();
        DiscDrivesTest::TearDown();
    }

    // Runs before and after a test. The keyword is all blanks with a terminator behind it, which
    // is the state of no keyword.
    void reset_catalog_state() {
        cat_free_categories(session);
        session.search.selected_count = 0;
        session.results.count = 0;
        std::fill(session.search.keyword, session.search.keyword + CAT_KEYWORD_SIZE, ' ');
        session.search.keyword[CAT_KEYWORD_SIZE] = '\0';
        session.search.sort_key = 0;
        session.search.sort_order = 0;
    }

    // Writes files.dat and the five index files.
    void write_catalog(const std::vector<TestRecord>& recs) {
        spit(disc / "install" / "files.dat", catalog_bytes(recs));
        spit(disc / "install" / "files.k1",
             index_bytes(order_by(recs, [](const TestRecord& r) { return pad(r.name, 12); })));
        spit(disc / "install" / "files.k2",
             index_bytes(order_by(recs, [](const TestRecord& r) { return r.description; })));
        // Sizes are moved to the right edge so that text order follows the number: "999" becomes "
        // 999" and sorts before "   12345". The min keeps the subtraction from wrapping when a
        // size is longer than 8.
        spit(disc / "install" / "files.k3", index_bytes(order_by(recs, [](const TestRecord& r) {
                 return pad(std::string(8 - std::min<size_t>(8, r.size.size()), ' ') + r.size, 8);
             })));
        spit(disc / "install" / "files.k4",
             index_bytes(order_by(recs, [](const TestRecord& r) { return r.date; })));
        spit(disc / "install" / "files.k5",
             index_bytes(order_by(recs, [](const TestRecord& r) { return pad(r.category, 8); })));
    }

    void write_dir_dat(const std::string& text) { spit(disc / "install" / "dir.dat", text); }

    // Display order of the current result list as file names.
    std::vector<std::string> result_names() {
        std::vector<std::string> v;
        for (int i = 0; i < session.results.count; ++i) {
            // A function that returns a value cannot use ASSERT, so a failed read is recorded and
            // the blank name still goes into the list.
            EXPECT_EQ(cat_read_entry(session, session.results.items[i], &record), 0);
            std::string n(record.name, 12);
            // For an all-blank name the search gives npos, and npos + 1 is 0, so the whole text is
            // erased.
            n.erase(n.find_last_not_of(' ') + 1);
            v.push_back(n);
        }
        return v;
    }
};
