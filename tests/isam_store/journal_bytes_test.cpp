// Journal records byte for byte, and journals left on disk: replayed, ignored or refused.
#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"
#include "support.h"

namespace {

class JournalBytesTest : public StoreTest {
  protected:
    // The DIA file as it stands at the first commit of the next operation.
    static void capture_at_first_commit(Bytes* out, const std::string* path) {
        struct Ctx {
            Bytes* out;
            const std::string* path;
            bool done = false;
        };
        static Ctx ctx{nullptr, nullptr};
        ctx = Ctx{out, path};
        host_fault_hook(
            HOST_OP_COMMIT,
            [](unsigned, long, void* c) {
                auto* x = static_cast<Ctx*>(c);
                if (!x->done) *x->out = read_host_file(*x->path);
                x->done = true;
            },
            &ctx);
    }
};

TEST_F(JournalBytesTest, HeaderRecordOfARecordAdd) {
    make("B", 22, {});
    IsamFile* f = open("B", true);
    ASSERT_NE(f, nullptr);
    Bytes dia;
    const std::string path = host("B.DIA");
    capture_at_first_commit(&dia, &path);
    Bytes r(22, 'x');
    int32_t n = 0;
    ASSERT_EQ(isam_add_record(f, &n, r.data()), 0);
    host_fault_clear();
    ASSERT_EQ(dia.size(), 1u + 34u);
    const uint8_t want[34] = {
        0xE8, 0x03, 0,    0,                             // 1000, region 0
        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,  // head, count, used
        22,   0,    0,    0,    0, 0, 0, 0,              // R, keys
        0,    0,    0,    0,    0, 0,  // update byte, padding, 4 bytes not interpreted
        0xFE, 0xFF, 0xFF, 0xFF};       // no link to restore
    EXPECT_EQ(0, std::memcmp(dia.data() + 1, want, sizeof want));
    EXPECT_EQ(read_host_file(path).size(), 1u);  // reset after the operation
    EXPECT_EQ(isam_close_file(&f), 0);
}

TEST_F(JournalBytesTest, PageRecordOfAKeyAdd) {
    make("P", 22, {{2, 0}});
    IsamFile* f = open("P", true);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(isam_add_key(f, 1, 7, "bb"), 0);  // the root page, 1 item
    Bytes dia;
    const std::string path = host("P.DIA");
    capture_at_first_commit(&dia, &path);
    ASSERT_EQ(isam_add_key(f, 1, 9, "aa"), 0);
    host_fault_clear();
    // The root's before-image (1 item of 2 + 9 bytes), then the key header.
    ASSERT_EQ(dia.size(), 1u + (11 + 14) + 34u);
    const uint8_t page[25] = {1, 0, 1, 0, 0, 0,                     // count 1, key 1, high half
                              7, 0, 0, 0, 0, 0, 0, 0, 2, 'b', 'b',  // item: ref 7, child 0
                              1, 0, 0, 0,                           // page number
                              0, 0, 0, 0};                          // leftmost child
    EXPECT_EQ(0, std::memcmp(dia.data() + 1, page, sizeof page));
    EXPECT_EQ(get_word(dia.data() + 26), JOURNAL_HEADER_MARK);
    EXPECT_EQ(get_word(dia.data() + 28), 1);
    EXPECT_EQ(get_long(dia.data() + 30 + 16), 1);  // the image's root: page 1
    EXPECT_EQ(get_long(dia.data() + 30 + 22), 1);  // and its entry count before the add
    EXPECT_EQ(isam_close_file(&f), 0);
}

class LeftJournalTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        make("L", 22, {{2, 0}});
        IsamFile* f = open("L");
        ASSERT_NE(f, nullptr);
        Bytes r(22, 'l');
        int32_t n = 0;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(isam_add_record(f, &n, r.data()), 0);
        ASSERT_EQ(isam_add_key(f, 1, 1, "aa"), 0);
        ASSERT_EQ(isam_close_file(&f), 0);
        dat_ = read_host_file(host("L.DAT"));
        ix_ = read_host_file(host("L.IX"));
    }
    Bytes header_record(uint16_t region, int32_t head, int32_t count, int32_t used,
                        int32_t slot_size, int32_t link) {
        Bytes rec(34, 0);
        put_word(rec.data(), JOURNAL_HEADER_MARK);
        put_word(rec.data() + 2, region);
        put_long(rec.data() + 4, head);
        put_long(rec.data() + 8, count);
        put_long(rec.data() + 12, used);
        put_long(rec.data() + 16, slot_size);
        put_long(rec.data() + 20, region == 0 ? 1 : 0);
        put_long(rec.data() + 30, link);
        return rec;
    }
    Bytes journal(std::initializer_list<Bytes> records) {
        Bytes j(1, 0x5A);  // the placeholder's value is not significant
        for (const Bytes& r : records) j.insert(j.end(), r.begin(), r.end());
        return j;
    }
    uint16_t open_plain() {
        IsamFile* f = nullptr;
        uint16_t st = isam_open_file(&f, dos("L").c_str());
        if (f) isam_close_file(&f);
        return st;
    }
    Bytes dat_, ix_;
};

TEST_F(LeftJournalTest, RecordsAreReplayedAndTheJournalDiscarded) {
    // The journal of an add that appended record 3: the header before it held 2 records.
    write_host_file(host("L.DIA"), journal({header_record(0, -1, 0, 2, 22, JOURNAL_NO_LINK)}));
    EXPECT_EQ(open_plain(), 0);
    EXPECT_FALSE(host_file_exists(host("L.DIA")));
    Bytes dat = read_host_file(host("L.DAT"));
    EXPECT_EQ(long_at(dat, 8), 2);
    EXPECT_EQ(dat.size(), 3u * 22u);  // the rolled-back append is cut off
}

TEST_F(LeftJournalTest, AnAreaMarkOrAnEmptyJournalReplaysNothing) {
    Bytes area = journal({});
    area.push_back(0xD0);  // 2000
    area.push_back(0x07);
    Bytes rest = header_record(0, -1, 0, 1, 22, JOURNAL_NO_LINK);
    area.insert(area.end(), rest.begin(), rest.end());
    for (const Bytes& dia : {Bytes(1, 0), area}) {
        write_host_file(host("L.DIA"), dia);
        EXPECT_EQ(open_plain(), 0);
        EXPECT_EQ(read_host_file(host("L.DAT")), dat_);
        EXPECT_EQ(read_host_file(host("L.IX")), ix_);
        EXPECT_FALSE(host_file_exists(host("L.DIA")));
    }
    // A journalling open that finds an area mark starts from an empty journal, so that the
    // records it appends are never hidden behind the mark.
    write_host_file(host("L.DIA"), area);
    IsamFile* f = open("L", true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_host_file(host("L.DIA")).size(), 1u);
    EXPECT_EQ(isam_close_file(&f), 0);
}

// Damaged and hostile journals: each is checked whole before anything is replayed, and
// refused (10180) with the journal and the pair byte for byte as they were; the checker names
// the rule it breaks, and a read-only open refuses it (10440).
TEST_F(LeftJournalTest, DamagedJournalsAreRefusedAndNothingIsWritten) {
    const int32_t P = 62 * (2 + 9) + 6;  // key 1's pages (key length 2)
    const Bytes good = header_record(0, -1, 0, 1, 22, JOURNAL_NO_LINK);
    Bytes page(6 + 11 + 8, 0);
    put_word(page.data(), 1);
    put_word(page.data() + 2, 1);
    page[6 + 8] = 2;
    put_long(page.data() + 6 + 11, 9);  // page 9: outside the index file
    Bytes bad_length = page;
    put_long(bad_length.data() + 6 + 11, 1);
    bad_length[6 + 8] = 3;  // key length byte other than the key's
    Bytes bad_key = page;
    put_word(bad_key.data() + 2, 2);
    Bytes key_root = header_record(1, -1, 0, 1, P, JOURNAL_NO_LINK);
    put_long(key_root.data() + 20, 2);  // root page 2 of 1 page
    Bytes other_keys = good;
    put_long(other_keys.data() + 20, 3);  // the data header image names 3 keys
    Bytes image(6 + 22, 'r');             // a record image
    put_word(image.data(), JOURNAL_RECORD_MARK);
    put_long(image.data() + 2, 4);  // record 4: past the data file's 3
    Bytes noise(4096);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    struct Case {
        const char* what;
        Bytes dia;
        const char* rule;
    } cases[] = {
        {"unknown record word", journal({good, Bytes{77, 0, 1, 2}}), "J13"},
        {"4 KB of random bytes", noise, "J13"},
        {"region above the key count", journal({good, header_record(2, -1, 0, 0, 626, -2)}), "J13"},
        {"another slot size", journal({header_record(0, -1, 0, 1, 30, JOURNAL_NO_LINK)}), "J13"},
        {"another key count", journal({other_keys}), "J13"},
        {"head outside its slots", journal({header_record(0, 5, 1, 2, 22, JOURNAL_NO_LINK)}), "R3"},
        {"slots far beyond the data file",
         journal({header_record(0, -1, 0, 0x7FFFFFF0, 22, JOURNAL_NO_LINK)}), "R2"},
        {"one slot beyond the data file",
         journal({header_record(0, -1, 0, 4, 22, JOURNAL_NO_LINK)}), "R2"},
        {"key pages beyond the index file",
         journal({header_record(1, -1, 0, 2, P, JOURNAL_NO_LINK)}), "R5"},
        {"a key's root beyond its pages", journal({key_root}), "B3"},
        {"a chain link given back to no slot", journal({header_record(0, -1, 0, 2, 22, 7)}), "J13"},
        {"a record image past the data file", journal({good, image}), "J13"},
        {"a last image with a chain head and no free slot",
         journal({header_record(0, 2, 0, 3, 22, JOURNAL_NO_LINK)}), "R3"},
        {"page outside the file", journal({good, page}), "J13"},
        {"key length byte", journal({good, bad_length}), "J13"},
        {"key number", journal({good, bad_key}), "J13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_host_file(host("L.DIA"), c.dia);
        IsamCheckReport report;
        EXPECT_FALSE(isam_check_files(host("L"), &report));
        ASSERT_FALSE(report.problems.empty());
        EXPECT_NE(report.problems[0].find("can never be replayed"), std::string::npos)
            << report.problems[0];
        EXPECT_NE(report.problems[0].find(std::string("[rule ") + c.rule + "]"), std::string::npos)
            << report.problems[0];
        IsamFile* f = nullptr;
        EXPECT_EQ(isam_open_file(&f, dos("L").c_str(), {.read_only = true}), ISAM_DIA_UNUSABLE);
        EXPECT_EQ(open_plain(), ISAM_JOURNAL_INVALID);
        EXPECT_EQ(read_host_file(host("L.DAT")), dat_);
        EXPECT_EQ(read_host_file(host("L.IX")), ix_);
        EXPECT_TRUE(host_file_exists(host("L.DIA")));
        EXPECT_EQ(read_host_file(host("L.DIA")), c.dia);  // its placeholder too
    }
    // A journal that can be replayed is a note of the checker, not a problem.
    write_host_file(host("L.DIA"), journal({good}));
    IsamCheckReport report;
    EXPECT_TRUE(isam_check_files(host("L"), &report)) << report.problems[0];
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_NE(report.notes[0].find("1 record, 35 bytes), which can be replayed"), std::string::npos)
        << report.notes[0];
}

TEST_F(LeftJournalTest, ATornLastRecordEndsTheJournal) {
    Bytes torn = header_record(0, -1, 0, 1, 22, JOURNAL_NO_LINK);
    torn.resize(20);
    write_host_file(host("L.DIA"),
                    journal({header_record(0, -1, 0, 2, 22, JOURNAL_NO_LINK), torn}));
    EXPECT_EQ(open_plain(), 0);
    EXPECT_EQ(long_at(read_host_file(host("L.DAT")), 8), 2);
}

}  // namespace
