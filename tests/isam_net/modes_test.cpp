// The lock modes: which modes start, how often a refused lock is tried and how long it waits
// between attempts, and what a refusal leaves in the status triple.
#include <fcntl.h>

#include "net_support.h"

namespace {

class ModesTest : public NetTest {
  protected:
    // Two opens of one file: one holds a region, the other asks for it (open-file-description
    // locks conflict between two opens in one process as between two programs).
    void open_pair() {
        FileRef made;
        io_file_init(&made, dos("LOCKS.DAT"));
        ASSERT_TRUE(io_create(&made));
        ASSERT_TRUE(io_close(&made));
        io_file_init(&holder_, dos("LOCKS.DAT"));
        io_file_init(&asker_, dos("LOCKS.DAT"));
        ASSERT_TRUE(io_open(&holder_, true, false));
        ASSERT_TRUE(io_open(&asker_, true, false));
    }
    void TearDown() override {
        if (holder_.handle >= 0) io_close(&holder_);
        if (asker_.handle >= 0) io_close(&asker_);
        NetTest::TearDown();
    }
    FileRef holder_, asker_;
};

TEST_F(ModesTest, OnlyModesZeroToTwoStart) {
    struct Case {
        int mode;
        bool starts;
        uint16_t stations;
    };
    for (const Case& c :
         {Case{0, true, 0}, Case{1, true, 250}, Case{2, true, 250}, Case{3, false, 0},
          Case{4, false, 0}, Case{-1, false, 0}, Case{255, false, 0}}) {
        SCOPED_TRACE(c.mode);
        const uint32_t r = isam_init(c.mode, 64);
        if (c.starts) {
            EXPECT_NE(r, 0u);
            EXPECT_EQ(IsamStatus, 0);
            EXPECT_EQ(isam_network_mode(), c.mode);
            EXPECT_EQ(g_net.station_count, c.stations);
            EXPECT_EQ(isam_exit(), 0);
        } else {
            EXPECT_EQ(r, 0u);
            EXPECT_EQ(IsamStatus, ISAM_NET_START_FAILED);
            isam_probe();
            EXPECT_EQ(IsamStatus, ISAM_NOT_STARTED);  // the engine did not start
        }
    }
}

TEST_F(ModesTest, StationCountFollowsTheMaximumStationsSetting) {
    g_net.settings.max_stations = 7;
    start(2);
    EXPECT_EQ(g_net.station_count, 7);
    restart(0);
    EXPECT_EQ(g_net.station_count, 0);
}

TEST_F(ModesTest, PresenceTestLocksAProbeFileAndLeavesNothingBehind) {
    // The presence test runs in the current directory of the current drive.
    const int was = host_current_drive();
    ASSERT_EQ(host_set_current_drive('T' - 'A' + 1), 0);
    EXPECT_TRUE(net_locks_present());
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    host_set_current_drive(was);
}

// A lock that stays refused: attempts and pauses of each mode, for the waits the engine uses.
TEST_F(ModesTest, RefusedLockAttemptsAndPauses) {
    struct Case {
        int mode;
        uint32_t wait, interval;
        long attempts;
        std::vector<uint32_t> delays;  // in order
    };
    auto repeat = [](std::vector<uint32_t> v, size_t n, uint32_t ms) {
        v.insert(v.end(), n, ms);
        return v;
    };
    const std::vector<Case> cases = {
        // Mode 2: wait / interval attempts, a pause between two of them.
        {2, 768, 64, 12, repeat({}, 11, 64)},
        {2, 3072, 64, 48, repeat({}, 47, 64)},
        {2, 0, 0, 1, {}},
        {2, 64, 64, 1, {}},
        // Mode 1: the timed attempt tries once per 55 ms tick (768 ms = 13 ticks), then the
        // retries follow at once and then every interval while the wait lasts.
        {1, 768, 64, 14 + 11, repeat(repeat({}, 13, 55), 10, 64)},
        {1, 3072, 64, 56 + 47, repeat(repeat({}, 55, 55), 46, 64)},
        {1, 0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " wait " << c.wait);
        start(c.mode);
        open_pair();
        ASSERT_TRUE(g_net.lock(100, 4, holder_.handle, 0, 0));
        g_recorded_delays.clear();
        g_net.hooks.attempts = 0;
        isam_clear_status();
        EXPECT_FALSE(g_net.lock(100, 4, asker_.handle, c.wait, c.interval));
        EXPECT_EQ(g_net.hooks.attempts, c.attempts);
        EXPECT_EQ(g_recorded_delays, c.delays);
        // The call and its refusal are recorded as for every DOS call.
        if (c.mode == 2) {
            EXPECT_EQ(DosFailCall, DOS_CALL_LOCK);
            EXPECT_EQ(DosFailCode, DOS_LOCK_VIOLATION);
        } else {
            EXPECT_EQ(DosFailCall, NW_CALL_LOCK);
            EXPECT_EQ(DosFailCode, NW_LOCK_TIMEOUT);
        }
        io_close(&holder_);
        io_close(&asker_);
        isam_exit();
    }
}

TEST_F(ModesTest, LockFreedWhileWaitingIsTaken) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        start(mode);
        open_pair();
        ASSERT_TRUE(g_net.lock(0, 10, holder_.handle, 0, 0));
        static FileRef* holder;
        holder = &holder_;
        g_delay_action = [](size_t nth) {
            if (nth == 3) g_net.unlock(0, 10, holder->handle);
        };
        g_net.hooks.attempts = 0;
        g_recorded_delays.clear();
        EXPECT_TRUE(g_net.lock(5, 1, asker_.handle, 768, 64));
        EXPECT_EQ(g_net.hooks.attempts, 4);
        g_delay_action = nullptr;
        // Now held by the asker: the holder is refused in turn, at once.
        EXPECT_FALSE(g_net.lock(0, 10, holder_.handle, 0, 0));
        EXPECT_TRUE(g_net.unlock(5, 1, asker_.handle));
        EXPECT_TRUE(g_net.lock(0, 10, holder_.handle, 0, 0));
        io_close(&holder_);
        io_close(&asker_);
        isam_exit();
    }
}

TEST_F(ModesTest, FailureOtherThanAConflictIsNotRetried) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        start(mode);
        open_pair();
        const int32_t gone = asker_.handle;
        io_close(&asker_);
        g_net.hooks.attempts = 0;
        g_recorded_delays.clear();
        isam_clear_status();
        if (mode == 1) {
            EXPECT_FALSE(g_net.lock(0, 4, gone, 768, 64));
            EXPECT_EQ(g_net.hooks.attempts, 1);  // a code other than FFh: false at once
            EXPECT_TRUE(g_recorded_delays.empty());
        } else {
            EXPECT_FALSE(g_net.lock(0, 4, gone, 0, 0));
            EXPECT_EQ(g_net.hooks.attempts, 1);
        }
        EXPECT_EQ(DosFailCode, DOS_INVALID_HANDLE);
        EXPECT_TRUE(net_lock_unsupported());
        io_close(&holder_);
        isam_exit();
    }
}

TEST_F(ModesTest, ModeZeroGrantsEverythingWithoutTouchingTheFile) {
    start(0);
    open_pair();
    g_net.hooks.attempts = 0;
    EXPECT_TRUE(g_net.lock(0, 4, holder_.handle, 0, 0));
    EXPECT_TRUE(g_net.lock(0, 4, asker_.handle, 768, 64));
    EXPECT_TRUE(g_net.unlock(0, 4, asker_.handle));
    EXPECT_EQ(g_net.hooks.attempts, 0);
    // isam_lock_region is the same primitive.
    EXPECT_TRUE(isam_lock_region(0, 4, holder_.handle, 0, 0));
}

TEST_F(ModesTest, RegionLockThroughTheInterfaceConflictsBetweenOpens) {
    start(2);
    open_pair();
    EXPECT_TRUE(isam_lock_region(2147483646u, 1, holder_.handle, 0, 0));
    EXPECT_FALSE(isam_lock_region(2147483646u, 1, asker_.handle, 0, 0));
    EXPECT_TRUE(isam_lock_region(2147483645u, 1, asker_.handle, 0, 0));  // the byte beside it
    EXPECT_TRUE(isam_unlock_region(2147483646u, 1, holder_.handle));
    EXPECT_TRUE(isam_lock_region(2147483646u, 1, asker_.handle, 0, 0));
}

}  // namespace
