// Station coordination within one process: two opens of one pair are two stations (their
// region locks conflict as between two programs). The lock regions, the station area and its
// bit maps, the readers/writer states, record locks and station numbers.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "net_support.h"
#include "run_command.h"

namespace {

class CoordTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        start(2);
        // K = 2: slot size g = 1; bits 0 (data), 1, 2 (keys), 3 (changed at all).
        make("BASE", 32, {{8, 0}, {8, 1}});
    }
    // A region of the DIA: can a third open lock it right now (one attempt)?
    bool dia_region_free(uint64_t offset, uint32_t length) {
        FileRef probe;
        io_file_init(&probe, dos("BASE.DIA"));
        EXPECT_TRUE(io_open(&probe, true, false));
        const bool free = g_net.lock(offset, length, probe.handle, 0, 0);
        if (free) g_net.unlock(offset, length, probe.handle);
        io_close(&probe);
        return free;
    }
    // Adds a record and its two keys under the exclusive state.
    int32_t add(IsamFile* f, const std::string& k1, const std::string& k2) {
        EXPECT_EQ(isam_write_lock(f), 0);
        std::string rec = key(k1, 32);
        int32_t n = 0;
        EXPECT_EQ(isam_add_record(f, &n, rec.data()), 0);
        EXPECT_EQ(isam_add_key(f, 1, n, key(k1, 8).c_str()), 0);
        EXPECT_EQ(isam_add_key(f, 2, n, key(k2, 8).c_str()), 0);
        EXPECT_EQ(isam_unlock(f), 0);
        return n;
    }
    int buffers_of(IsamFile* f, int k) {
        int n = 0;
        PageBuffer* head = page_pool_head();
        PageBuffer* b = head;
        do {
            if (b->owner == f && b->key == k) ++n;
            b = b->next;
        } while (b != head);
        return n;
    }
    Bytes dia() { return read_bytes(host("BASE.DIA")); }
};

TEST_F(CoordTest, StationsHoldTheirNumberBytesAndTheAreaHasItsSize) {
    IsamFile* a = station("BASE");
    IsamFile* b = station("BASE");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const int sa = isam_station_number(a), sb = isam_station_number(b);
    EXPECT_GE(sa, 1);
    EXPECT_LE(sa, 250);
    EXPECT_GE(sb, 1);
    EXPECT_NE(sa, sb);
    // The station number byte 2^31 - 1 - s is held from open to close.
    EXPECT_FALSE(dia_region_free(2147483647u - sa, 1));
    EXPECT_FALSE(dia_region_free(2147483647u - sb, 1));
    const Bytes area = dia();
    ASSERT_EQ(area.size(), 3u + 251u * 1u);
    EXPECT_EQ(get_word(area.data() + 1), 2000);
    ASSERT_EQ(isam_close_file(&a), 0);
    EXPECT_TRUE(dia_region_free(2147483647u - sa, 1));
    EXPECT_FALSE(dia_region_free(2147483647u - sb, 1));
}

TEST_F(CoordTest, StatesLockTheirRegions) {
    IsamFile* a = station("BASE");
    ASSERT_NE(a, nullptr);
    const int s = isam_station_number(a);
    EXPECT_TRUE(dia_region_free(3, 251));
    ASSERT_EQ(isam_read_lock(a), 0);
    EXPECT_TRUE(isam_is_read_locked(a));
    EXPECT_FALSE(dia_region_free(3 + s, 1));  // own slot
    EXPECT_TRUE(dia_region_free(3 + s + 1, 250 - s));
    EXPECT_TRUE(dia_region_free(3, s));
    ASSERT_EQ(isam_write_lock(a), 0);  // from shared: the own slot goes, the whole area comes
    EXPECT_TRUE(isam_is_write_locked(a));
    EXPECT_FALSE(isam_is_read_locked(a));
    EXPECT_FALSE(dia_region_free(3, 1));
    EXPECT_FALSE(dia_region_free(3 + 250, 1));
    EXPECT_TRUE(dia_region_free(3 + 251, 1));  // nothing beyond the area
    ASSERT_EQ(isam_unlock(a), 0);
    EXPECT_TRUE(dia_region_free(3, 251));
}

TEST_F(CoordTest, ExclusiveStateRefusedAfterTheFileWaitWhileAnotherIsShared) {
    IsamFile* a = station("BASE");
    IsamFile* b = station("BASE");
    ASSERT_EQ(isam_read_lock(b), 0);
    g_recorded_delays.clear();
    g_net.hooks.attempts = 0;
    EXPECT_EQ(isam_write_lock(a), ISAM_WRITE_LOCK_REFUSED);
    // 3,072 ms in steps of 64: 48 attempts, 47 pauses between them.
    EXPECT_EQ(g_net.hooks.attempts, 48);
    EXPECT_EQ(g_recorded_delays, std::vector<uint32_t>(47, 64));
    EXPECT_FALSE(isam_is_write_locked(a));
    // A write without the exclusive state is refused by the entry check.
    int32_t n = 0;
    EXPECT_EQ(isam_add_record(a, &n, key("x", 32).data()), ISAM_NEEDS_WRITE_LOCK);
    ASSERT_EQ(isam_unlock(b), 0);
    EXPECT_EQ(isam_write_lock(a), 0);
    // And the other way round: shared refused while the other is exclusive.
    EXPECT_EQ(isam_read_lock(b), ISAM_REFRESH_CONFLICT);
    ASSERT_EQ(isam_unlock(a), 0);
    EXPECT_EQ(isam_read_lock(b), 0);
}

TEST_F(CoordTest, SeveralStationsShareAtOnce) {
    std::vector<IsamFile*> s;
    for (int i = 0; i < 4; ++i) {
        s.push_back(station("BASE"));
        ASSERT_NE(s.back(), nullptr);
        ASSERT_EQ(isam_read_lock(s.back()), 0);
    }
    for (IsamFile* f : s) EXPECT_TRUE(isam_is_read_locked(f));
}

TEST_F(CoordTest, ChangesArePostedToTheOtherSlotsAndTakenInByTheirRefresh) {
    IsamFile* a = station("BASE");
    IsamFile* b = station("BASE");
    IsamFile* c = station("BASE");
    const int sa = isam_station_number(a), sb = isam_station_number(b), sc = isam_station_number(c);
    const int32_t n = add(a, "one", "k2a");
    // Every station takes it in; the own slots are clear afterwards.
    int32_t got = 0;
    EXPECT_EQ(isam_find_key(b, 2, &got, key("k2a", 8).c_str()), 0);
    EXPECT_EQ(got, n);
    EXPECT_EQ(isam_find_key(c, 1, &got, key("one", 8).c_str()), 0);
    EXPECT_EQ(dia()[3 + sb], 0);
    EXPECT_EQ(dia()[3 + sc], 0);
    EXPECT_GT(buffers_of(b, 2), 0);  // b holds key 2 pages in its cache

    // Only key 2 changes now.
    ASSERT_EQ(isam_write_lock(a), 0);
    ASSERT_EQ(isam_add_key(a, 2, n, key("k2b", 8).c_str()), 0);
    ASSERT_EQ(isam_unlock(a), 0);
    const Bytes area = dia();
    for (int s = 0; s <= 250; ++s) {
        SCOPED_TRACE(s);
        // Bits 2 (key 2) and K + 1 = 3 in every other slot (slots nobody uses keep what was
        // posted before as well); nothing in the poster's.
        if (s == sa)
            EXPECT_EQ(area[size_t(3 + s)], 0);
        else if (s == sb || s == sc)
            EXPECT_EQ(area[size_t(3 + s)], 1 << 2 | 1 << 3);
        else
            EXPECT_EQ(area[size_t(3 + s)] & 0x0C, 0x0C);
    }
    // b's next refresh re-reads key 2, drops its key 2 pages and clears its own slot.
    const int key1_pages = buffers_of(b, 1);
    ASSERT_EQ(isam_read_lock(b), 0);
    EXPECT_EQ(buffers_of(b, 2), 0);
    EXPECT_EQ(buffers_of(b, 1), key1_pages);
    EXPECT_EQ(dia()[3 + sb], 0);
    EXPECT_EQ(isam_used_keys(b, 2), 2);
    EXPECT_EQ(isam_unlock(b), 0);
    EXPECT_EQ(dia()[3 + sc], 1 << 2 | 1 << 3);  // c has not looked yet
}

TEST_F(CoordTest, ReaderSeesAnotherStationsCommittedChangeOnItsNextOperation) {
    IsamFile* w = station("BASE");
    IsamFile* r = station("BASE");
    for (int i = 0; i < 200; ++i) add(w, "k" + std::to_string(1000 + i), "d");
    int32_t got = 0;
    // The reader caches the pages it searched.
    ASSERT_EQ(isam_find_key(r, 1, &got, key("k1100", 8).c_str()), 0);
    for (int i = 0; i < 50; ++i) {
        const std::string k = "n" + std::to_string(2000 + i);
        const int32_t n = add(w, k, "e");
        EXPECT_EQ(isam_find_key(r, 1, &got, key(k, 8).c_str()), 0) << k;
        EXPECT_EQ(got, n);
        EXPECT_EQ(isam_used_keys(r, 1), 201 + i);
        char rec[32];
        EXPECT_EQ(isam_get_record(r, n, rec, false), 0);
        EXPECT_EQ(std::string(rec), k);
    }
    // A deletion is seen as well.
    ASSERT_EQ(isam_write_lock(w), 0);
    ASSERT_EQ(isam_find_key(w, 1, &got, key("k1100", 8).c_str()), 0);
    ASSERT_EQ(isam_delete_key(w, 1, got, key("k1100", 8).c_str()), 0);
    ASSERT_EQ(isam_unlock(w), 0);
    EXPECT_EQ(isam_find_key(r, 1, &got, key("k1100", 8).c_str()), ISAM_KEY_NOT_FOUND);
}

TEST_F(CoordTest, JournallingStationsPostEverythingAndStayConsistent) {
    IsamFile* a = station("BASE", true);
    IsamFile* b = station("BASE", true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(isam_write_lock(a), 0);
    EXPECT_EQ(dia().size(), 1u);  // the exclusive state cuts the DIA back to a journal
    int32_t n = 0;
    ASSERT_EQ(isam_add_record(a, &n, key("j", 32).data()), 0);
    ASSERT_EQ(isam_add_key(a, 1, n, key("j", 8).c_str()), 0);
    ASSERT_EQ(isam_unlock(a), 0);
    const Bytes area = dia();
    ASSERT_EQ(area.size(), 3u + 251u);
    EXPECT_EQ(get_word(area.data() + 1), 2000);
    const int sb = isam_station_number(b);
    EXPECT_EQ(area[size_t(3 + sb)], 0xFF);
    int32_t got = 0;
    EXPECT_EQ(isam_find_key(b, 1, &got, key("j", 8).c_str()), 0);
    EXPECT_EQ(got, n);
}

TEST_F(CoordTest, AutomaticSharedLockHoldsTheOwnSlotForOneCall) {
    IsamFile* a = station("BASE");
    IsamFile* b = station("BASE");
    add(a, "x", "y");
    // While a is exclusive, b's call that needs the automatic lock is refused with 10399.
    ASSERT_EQ(isam_write_lock(a), 0);
    g_recorded_delays.clear();
    int32_t got = 0;
    EXPECT_EQ(isam_find_key(b, 1, &got, key("x", 8).c_str()), ISAM_AUTO_LOCK_REFUSED);
    EXPECT_EQ(g_recorded_delays, std::vector<uint32_t>(11, 64));  // 768 ms
    // A read without the automatic lock still goes through (the record's own short lock).
    char rec[32];
    EXPECT_EQ(isam_get_record(b, 1, rec, true), 0);
    ASSERT_EQ(isam_unlock(a), 0);
    EXPECT_EQ(isam_find_key(b, 1, &got, key("x", 8).c_str()), 0);
    // Released by the exit check: a can take the exclusive state again at once.
    g_recorded_delays.clear();
    EXPECT_EQ(isam_write_lock(a), 0);
    EXPECT_TRUE(g_recorded_delays.empty());
    ASSERT_EQ(isam_unlock(a), 0);
}

TEST_F(CoordTest, RecordLockedTwiceKeepsOneEntryAndOneRegionLock) {
    IsamFile* a = station("BASE");
    IsamFile* b = station("BASE");
    const int32_t n = add(a, "r", "s");
    ASSERT_EQ(isam_lock_record(a, n), 0);
    ASSERT_EQ(isam_lock_record(a, n), 0);
    EXPECT_EQ(a->multi->locks.count, 1);
    EXPECT_EQ(record_lock_blocks(a), 1);
    EXPECT_TRUE(isam_is_record_locked(a, n));
    // b is refused after the record wait (768 ms: 12 attempts) and keeps no entry.
    g_net.hooks.attempts = 0;
    EXPECT_EQ(isam_lock_record(b, n), ISAM_RECORD_LOCK_REFUSED);
    EXPECT_EQ(g_net.hooks.attempts, 12);
    EXPECT_FALSE(isam_has_record_locks(b));
    // b's read of the locked record is refused; without its first 4 bytes it goes through.
    char rec[32] = {};
    EXPECT_EQ(isam_get_record(b, n, rec, true), ISAM_SHARED_DOS_FAILURE);
    EXPECT_EQ(isam_get_record_unlocked(b, n, rec), ISAM_RECORD_HEAD_LOCKED);
    // a reads its own locked record.
    EXPECT_EQ(isam_get_record(a, n, rec, true), 0);
    // One unlock releases it.
    ASSERT_EQ(isam_unlock_record(a, n), 0);
    EXPECT_FALSE(isam_is_record_locked(a, n));
    EXPECT_EQ(isam_lock_record(b, n), 0);
    EXPECT_EQ(isam_unlock_record(b, n), 0);
}

TEST_F(CoordTest, RecordLockListGrowsByBlocksOfFourAndShrinks) {
    IsamFile* a = station("BASE");
    for (int i = 0; i < 9; ++i) add(a, "r" + std::to_string(i), "s");
    for (int32_t n = 1; n <= 9; ++n) ASSERT_EQ(isam_lock_record(a, n), 0);
    EXPECT_EQ(record_lock_blocks(a), 3);
    // Removing from the first block moves the last entry of the last block into its place.
    ASSERT_EQ(isam_unlock_record(a, 2), 0);
    EXPECT_EQ(record_lock_blocks(a), 2);
    EXPECT_EQ(a->multi->locks.records[1], 9);
    for (int32_t n : {1, 3, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE(isam_is_record_locked(a, n)) << n;
    EXPECT_FALSE(isam_is_record_locked(a, 2));
    ASSERT_EQ(isam_unlock_all_records(a), 0);
    EXPECT_FALSE(isam_has_record_locks(a));
    EXPECT_EQ(record_lock_blocks(a), 1);
    // Every region lock is gone: another station locks them all at once.
    IsamFile* b = station("BASE");
    for (int32_t n = 1; n <= 9; ++n) EXPECT_EQ(isam_lock_record(b, n), 0) << n;
}

TEST_F(CoordTest, CloseReleasesRecordLocksAndTheState) {
    IsamFile* a = station("BASE");
    IsamFile* b = station("BASE");
    const int32_t n = add(a, "r", "s");
    ASSERT_EQ(isam_lock_record(a, n), 0);
    ASSERT_EQ(isam_write_lock(a), 0);
    ASSERT_EQ(isam_close_file(&a), 0);
    EXPECT_EQ(isam_lock_record(b, n), 0);
    EXPECT_EQ(isam_write_lock(b), 0);
}

TEST_F(CoordTest, AllStationNumbersTakenGives10306) {
    g_net.settings.max_stations = 3;
    restart(2);
    std::vector<IsamFile*> s;
    std::set<int> numbers;
    for (int i = 0; i < 3; ++i) {
        s.push_back(station("BASE"));
        ASSERT_NE(s.back(), nullptr);
        numbers.insert(isam_station_number(s.back()));
    }
    EXPECT_EQ(numbers, (std::set<int>{1, 2, 3}));
    uint16_t st = 0;
    EXPECT_EQ(station("BASE", false, &st), nullptr);
    EXPECT_EQ(st, ISAM_NO_STATION);
    // Nothing of the refused open stays: the others go on, and a freed number is taken again.
    const int freed = isam_station_number(s[1]);
    ASSERT_EQ(isam_close_file(&s[1]), 0);
    IsamFile* again = station("BASE");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(isam_station_number(again), freed);
    EXPECT_EQ(isam_write_lock(s[0]), 0);
}

// Posting goes through the area in chunks of 513 div g slots, the first chunk written from
// offset 1 with the area mark; a map with every region bit set needs no read.
TEST_F(CoordTest, PostingReadsAndWritesTheAreaInChunks) {
    struct Case {
        uint16_t stations;
        int keys;  // g = (K + 1) div 8 + 1
        bool all;
        long reads, writes;
    };
    const std::vector<Case> cases = {
        {250, 7, false, 1, 1},  // g = 2: 256 slots per chunk, one chunk of 251
        {250, 7, true, 0, 1},  {250, 2, false, 1, 1},   // g = 1: 513 per chunk
        {600, 2, false, 2, 2},                          // 513 + 88
        {600, 2, true, 0, 2},  {1100, 7, false, 5, 5},  // 256 * 4 + 77
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stations << " stations, " << c.keys << " keys");
        g_net.settings.max_stations = c.stations;
        restart(2);
        std::vector<std::pair<int, int>> keys(size_t(c.keys), {4, 1});
        make("WIDE", 32, keys);
        IsamFile* f = nullptr;
        ASSERT_EQ(isam_open_file(&f, dos("WIDE").c_str(), {.multi_user = true}), 0);
        const uint16_t g = f->multi->slot_size;
        ASSERT_EQ(g, c.keys >= 7 ? 2 : 1);
        static long reads, writes;
        reads = writes = 0;
        host_fault_hook(
            HOST_OP_READ | HOST_OP_WRITE,
            [](unsigned op, long, void*) { (op == HOST_OP_READ ? reads : writes)++; }, nullptr);
        const uint16_t bits = c.all ? DIA_ALL_CHANGED : uint16_t(1u << 1 | 1u << (c.keys + 1));
        ASSERT_TRUE(stations_post_changes(f, bits));
        host_fault_clear();
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(writes, c.writes);
        const Bytes area = read_bytes(host("WIDE.DIA"));
        ASSERT_EQ(area.size(), 3u + (c.stations + 1u) * g);
        EXPECT_EQ(get_word(area.data() + 1), 2000);
        const int s = f->multi->station;
        for (uint32_t i = 0; i <= c.stations; ++i) {
            const uint16_t v = g == 1 ? area[3 + i] : get_word(area.data() + 3 + 2 * i);
            if (int(i) == s)
                ASSERT_EQ(v, 0) << i;
            else
                ASSERT_EQ(v & bits, bits & (g == 1 ? 0xFF : 0xFFFF)) << i;
        }
        ASSERT_EQ(isam_close_file(&f), 0);
    }
}

TEST_F(CoordTest, StationFlagTellsWhichIndexAnotherStationChanged) {
    IsamFile* a = station("BASE");
    IsamFile* b = station("BASE");
    add(a, "one", "two");
    int32_t got = 0;
    ASSERT_EQ(isam_find_key(b, 1, &got, key("one", 8).c_str()), 0);  // b takes it in
    EXPECT_FALSE(isam_station_flag(b, 1));
    EXPECT_FALSE(isam_station_flag(b, 2));
    ASSERT_EQ(isam_write_lock(a), 0);
    ASSERT_EQ(isam_add_key(a, 2, 1, key("three", 8).c_str()), 0);
    ASSERT_EQ(isam_unlock(a), 0);
    EXPECT_FALSE(isam_station_flag(b, 1));
    EXPECT_TRUE(isam_station_flag(b, 2));
}

TEST_F(CoordTest, ReleaseLocksMarksAFullRefresh) {
    IsamFile* a = station("BASE");
    add(a, "one", "two");
    int32_t got = 0;
    ASSERT_EQ(isam_find_key(a, 1, &got, key("one", 8).c_str()), 0);
    ASSERT_EQ(isam_lock_record(a, 1), 0);
    ASSERT_EQ(isam_read_lock(a), 0);
    ASSERT_EQ(isam_release_locks(a), 0);
    EXPECT_FALSE(isam_is_read_locked(a));
    EXPECT_FALSE(isam_has_record_locks(a));
    EXPECT_TRUE(a->multi->reload_all);
    ASSERT_EQ(isam_read_lock(a), 0);
    EXPECT_FALSE(a->multi->reload_all);
    EXPECT_EQ(buffers_of(a, 1), 0);  // everything was dropped
}

TEST_F(CoordTest, NoCoordinationReaderTakesNoLocks) {
    IsamFile* a = station("BASE");
    add(a, "one", "two");
    IsamFile* r = nullptr;
    ASSERT_EQ(isam_open_file(&r, dos("BASE").c_str(),
                             {.read_only = true, .no_coordination = true, .multi_user = true}),
              0);
    EXPECT_EQ(isam_station_number(r), 0);
    ASSERT_EQ(isam_write_lock(a), 0);  // a reader without coordination never waits for it
    int32_t got = 0;
    EXPECT_EQ(isam_find_key(r, 1, &got, key("one", 8).c_str()), 0);
    EXPECT_EQ(isam_read_lock(r), 0);
    EXPECT_FALSE(isam_is_read_locked(r));
}

}  // namespace

namespace {

int run(const std::string& args, std::string* out) {
    return run_command(std::string(ISAMTOOL) + " " + args, out);
}

TEST_F(CoordTest, IsamtoolStationsShowsTakenAndLockedSlots) {
    IsamFile* a = station("BASE");
    IsamFile* b = station("BASE");
    const int sa = isam_station_number(a), sb = isam_station_number(b);
    add(a, "one", "two");
    ASSERT_EQ(isam_read_lock(a), 0);
    std::string out;
    ASSERT_EQ(run("stations " + host("BASE"), &out), 0) << out;
    EXPECT_NE(out.find("station area of 250 stations, 1 byte per slot"), std::string::npos) << out;
    char line[64];
    std::snprintf(line, sizeof line, "%7d  taken   locked   00", sa);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line, "%7d  taken   -        0F", sb);  // b has not looked yet
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find("2 stations open, 1 slot locked"), std::string::npos) << out;
    ASSERT_EQ(isam_unlock(a), 0);
    ASSERT_EQ(isam_write_lock(b), 0);
    ASSERT_EQ(run("stations " + host("BASE"), &out), 0) << out;
    EXPECT_NE(out.find("exclusive state: held by a station"), std::string::npos) << out;
    // A station of isamtool itself waits for the exclusive state and gives up after 3 s.
    ASSERT_EQ(run("--network 2 find " + host("BASE") + " 1 one", &out), 1) << out;
    EXPECT_NE(out.find("another station holds the file"), std::string::npos) << out;
    ASSERT_EQ(isam_unlock(b), 0);
    ASSERT_EQ(run("--network 2 find " + host("BASE") + " 1 one", &out), 0) << out;
    EXPECT_NE(out.find("record 1: one"), std::string::npos) << out;
    // While a and b stay open, isamtool adds as a third station; both see it.
    ASSERT_EQ(run("--network 2 add " + host("BASE") + " three 1=three 2=x", &out), 0) << out;
    int32_t got = 0;
    EXPECT_EQ(isam_find_key(a, 1, &got, key("three", 8).c_str()), 0);
    EXPECT_EQ(isam_find_key(b, 2, &got, key("x", 8).c_str()), 0);
    EXPECT_EQ(got, 2);
    // Without --network the pair in use by stations is refused.
    EXPECT_EQ(run("add " + host("BASE") + " four 1=four", &out), 1) << out;
    ASSERT_EQ(run("--network 2 check " + host("BASE"), &out), 0) << out;
}

}  // namespace

namespace {

// Linux has no share modes: the engine's opens hold a share-mode byte far beyond the data
// (a read lock for a shared open, a write lock for an exclusive one).
TEST_F(CoordTest, ExclusiveOpenWaitsForSharingStationsThenIsRefused) {
    IsamFile* a = station("BASE");
    ASSERT_NE(a, nullptr);
    g_recorded_delays.clear();
    IsamFile* x = nullptr;
    EXPECT_EQ(isam_open_file(&x, dos("BASE").c_str()), ISAM_DOS_FAILURE);
    EXPECT_EQ(g_recorded_delays, std::vector<uint32_t>(47, 64));  // 3,072 ms
    // Given back within the wait: the exclusive open gets the pair.
    static IsamFile* closing;
    closing = a;
    g_delay_action = [](size_t nth) {
        if (nth == 5) isam_close_file(&closing);
    };
    g_recorded_delays.clear();
    ASSERT_EQ(isam_open_file(&x, dos("BASE").c_str()), 0);
    EXPECT_EQ(g_recorded_delays.size(), 5u);
    g_delay_action = nullptr;
    // Two exclusive opens: the second is refused at once; a station is refused (10355).
    g_recorded_delays.clear();
    IsamFile* y = nullptr;
    EXPECT_EQ(isam_open_file(&y, dos("BASE").c_str()), ISAM_DOS_FAILURE);
    EXPECT_TRUE(g_recorded_delays.empty());
    uint16_t st = 0;
    EXPECT_EQ(station("BASE", false, &st), nullptr);
    EXPECT_EQ(st, ISAM_OPEN_LOCKED);
    // Beside an exclusive open a read-only open is refused as well.
    EXPECT_EQ(isam_open_file(&y, dos("BASE").c_str(), {.read_only = true}), ISAM_DOS_FAILURE);
    ASSERT_EQ(isam_close_file(&x), 0);
}

// Stations opening a new pair at once: the second finds no DIA, and before its create the
// first has made one and works in it (a hook on the second's create runs the first). The
// second takes that DIA as it finds it: nothing the first wrote to it is cut, it is not
// deleted under the first when the second is refused, and the two exclude each other.
TEST_F(CoordTest, StationsOpeningANewPairAtOnceShareTheDiaTheFirstMade) {
    struct Case {
        const char* first_holds;
        bool exclusive;         // a batch with a record added, else the shared state
        uint16_t second_opens;  // what the second open gives meanwhile
    };
    const Case cases[] = {{"the shared state", false, 0},
                          {"a batch in its exclusive state", true, ISAM_OPEN_LOCKED}};
    int pair = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_holds);
        static struct {
            std::string base;
            bool exclusive;
            int opens;
            IsamFile* first;
        } s;
        s = {dos("NEW" + std::to_string(++pair)), c.exclusive, 0, nullptr};
        make("NEW" + std::to_string(pair), 32, {{8, 0}, {8, 1}});
        const std::string dia_path = host("NEW" + std::to_string(pair) + ".DIA");
        ASSERT_FALSE(std::filesystem::exists(dia_path));
        // The second open's first host open is its look-up of the DIA, the next its create.
        host_fault_hook(
            HOST_OP_OPEN,
            [](unsigned, long, void*) {
                if (++s.opens != 2) return;
                host_fault_clear();
                IsamStatusSave saved;
                isam_save_status(&saved);
                EXPECT_EQ(isam_open_file(&s.first, s.base.c_str(),
                                         {.journal = true, .multi_user = true}),
                          0);
                if (s.exclusive) {
                    EXPECT_EQ(isam_begin_batch(s.first), 0);
                    int32_t n = 0;
                    EXPECT_EQ(isam_add_record(s.first, &n, key("first", 32).data()), 0);
                } else {
                    EXPECT_EQ(isam_read_lock(s.first), 0);
                }
                isam_restore_status(saved);
            },
            nullptr);
        IsamFile* second = nullptr;
        const uint16_t st =
            isam_open_file(&second, s.base.c_str(), {.journal = true, .multi_user = true});
        host_fault_clear();
        ASSERT_NE(s.first, nullptr);
        EXPECT_EQ(st, c.second_opens);
        const Bytes left = read_bytes(dia_path);
        // The first station's area, or its journal (longer than the placeholder), stands.
        EXPECT_GT(left.size(), 1u);
        if (c.exclusive) {
            EXPECT_EQ(isam_end_batch(s.first), 0);
            ASSERT_EQ(isam_open_file(&second, s.base.c_str(), {.journal = true, .multi_user = true}),
                      0);
        } else {
            ASSERT_EQ(st, 0);
            EXPECT_EQ(isam_write_lock(second), ISAM_WRITE_LOCK_REFUSED);
            ASSERT_EQ(isam_unlock(s.first), 0);
        }
        // One DIA for both: each state still excludes the other's.
        ASSERT_EQ(isam_write_lock(second), 0);
        EXPECT_EQ(isam_read_lock(s.first), ISAM_REFRESH_CONFLICT);
        EXPECT_EQ(isam_used_records(second), c.exclusive ? 1 : 0);
        ASSERT_EQ(isam_unlock(second), 0);
        EXPECT_EQ(isam_used_records(s.first), c.exclusive ? 1 : 0);
        EXPECT_EQ(isam_close_file(&second), 0);
        EXPECT_EQ(isam_close_file(&s.first), 0);
    }
}

TEST_F(CoordTest, ShareModeByteIsHeldFarBeyondTheData) {
    IsamFile* a = station("BASE");
    FileRef probe;
    io_file_init(&probe, dos("BASE.DAT"));
    ASSERT_TRUE(io_open(&probe, true, false));
    // A shared open holds a read lock there: a write lock is refused, a read lock admitted.
    EXPECT_EQ(io_lock_region(probe.handle, HOST_SHARE_BYTE, 1, true), DOS_LOCK_VIOLATION);
    EXPECT_EQ(io_lock_region(probe.handle, HOST_SHARE_BYTE, 1, false), 0);
    io_unlock_region(probe.handle, HOST_SHARE_BYTE, 1);
    io_close(&probe);
    ASSERT_EQ(isam_close_file(&a), 0);
}

}  // namespace
