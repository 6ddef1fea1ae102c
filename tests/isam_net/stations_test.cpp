// Stations as separate processes on one file pair in network mode 2: each adds, deletes and
// finds its own and others' keys under the exclusive state and reads under the shared state,
// and logs what it did; afterwards the checker finds the pair clean and every logged change is
// there exactly once. A second test kills journalling stations (SIGKILL) at random moments,
// often while they hold the exclusive state; the survivors' refresh takes over and rolls the
// interrupted operation back. A journalling station makes each of its changes (a record and
// its two keys, or the keys and their record) one batch, which holds the exclusive state: a
// kill inside it leaves the whole batch to be undone, so no record is ever left without its
// keys (the check holds every live record to key 1).
//
// BMC_STATIONS_SECONDS sets how long the first test's stations run (default 3);
// BMC_STATIONS_KILLS how many stations the kill test kills (default 12). The kill test's
// stations run until they are killed, however slowly a loaded machine lets the test get
// through its kills; no station outlives the test.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "isam/check.h"
#include "net_support.h"

namespace {

constexpr int RECORD_LENGTH = 40;
constexpr int KEY1 = 14;  // "S<station>-<serial>": unique
constexpr int KEY2 = 4;   // "S<station>": duplicates

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 ? std::atoi(v) : fallback;
}

std::string padded(const std::string& s, size_t n) {
    std::string k = s;
    k.resize(n, '\0');
    return k;
}

// A station's log of committed changes: one line per event, written with O_APPEND so that
// nothing of a line written before a kill is lost.
struct Log {
    int fd = -1;
    void line(const std::string& s) {
        const std::string l = s + "\n";
        if (::write(fd, l.data(), l.size()) != ssize_t(l.size())) _exit(90);
    }
};

// Lines: "X" exclusive state entered, "U" about to leave it, "I key" about to add,
// "A key" added (all three parts), "R key" about to delete, "D key" deleted, "T n" takeovers
// this station made so far, "E text" a fault the station saw.
// A record read takes the record's first 4 bytes for itself with a single attempt, so two
// stations reading one record at the same moment may refuse each other (10397): read again.
uint16_t read_record(IsamFile* f, int32_t n, char* rec, bool no_auto_lock) {
    for (int tries = 0;; ++tries) {
        const uint16_t st = isam_get_record(f, n, rec, no_auto_lock);
        if (st != ISAM_SHARED_DOS_FAILURE || tries == 1000) return st;
        usleep(100);
    }
}

[[noreturn]] void run_station(const std::string& base, const std::string& log_path, int id,
                              int seconds, bool journal) {
    Log log;
    log.fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log.fd < 0) _exit(91);
    g_net.hooks = NetHooks{};  // real sleeps in the stations
    isam_close_all();
    isam_exit();
    if (isam_init(2, 64) == 0) {
        log.line("E init " + std::to_string(IsamStatus));
        _exit(92);
    }
    IsamFile* f = nullptr;
    // An open waits for the open lock while another station is exclusive, and is refused
    // (10355) when that takes long: try again.
    for (int tries = 0;
         isam_open_file(&f, base.c_str(), {.journal = journal, .multi_user = true}) != 0; ++tries) {
        if (IsamStatus != ISAM_OPEN_LOCKED || tries > 500) {
            log.line("E open " + std::to_string(IsamStatus));
            _exit(93);
        }
        usleep(20000);
    }
    std::mt19937 rng(unsigned(id * 7919 + getpid()));
    if (g_net.hooks.takeovers != 0) log.line("T " + std::to_string(g_net.hooks.takeovers));
    std::vector<std::string> mine;  // keys of this station that are live
    int serial = 0;
    long takeovers = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto fault = [&](const std::string& what) {
        log.line("E " + what + " " + std::to_string(IsamStatus));
        _exit(94);
    };
    auto note_takeovers = [&] {
        if (g_net.hooks.takeovers != takeovers) {
            takeovers = g_net.hooks.takeovers;
            log.line("T " + std::to_string(takeovers));
        }
    };
    while (std::chrono::steady_clock::now() < end) {
        const int choice = int(rng() % 10);
        if (choice < 4 || mine.empty()) {
            // Add one to three records with their two keys under the exclusive state: a
            // journalling station's batch takes it itself.
            if ((journal ? isam_begin_batch(f) : isam_write_lock(f)) != 0) {
                if (IsamStatus == ISAM_WRITE_LOCK_REFUSED) continue;  // busy: try again
                fault("write_lock");
            }
            note_takeovers();
            log.line("X");
            std::vector<std::string> added;
            for (int i = int(rng() % 3); i >= 0; --i) {
                char k1[32];
                std::snprintf(k1, sizeof k1, "S%d-%06d", id, ++serial);
                log.line(std::string("I ") + k1);
                const std::string rec = padded(k1, RECORD_LENGTH);
                int32_t n = 0;
                if (isam_add_record(f, &n, rec.data()) != 0) fault("add_record");
                if (isam_add_key(f, 1, n, padded(k1, KEY1).c_str()) != 0) fault("add_key1");
                if (isam_add_key(f, 2, n, padded("S" + std::to_string(id), KEY2).c_str()) != 0)
                    fault("add_key2");
                added.push_back(k1);
            }
            log.line("U");
            if ((journal ? isam_end_batch(f) : isam_unlock(f)) != 0) fault("unlock");
            if (isam_is_write_locked(f)) fault("the batch's exclusive state outlived it");
            for (const std::string& k1 : added) {
                log.line("A " + k1);
                mine.push_back(k1);
            }
        } else if (choice < 6) {
            // Delete one of its own keys with its record.
            if (isam_write_lock(f) != 0) {
                if (IsamStatus == ISAM_WRITE_LOCK_REFUSED) continue;
                fault("write_lock");
            }
            note_takeovers();
            log.line("X");
            if (journal && isam_begin_batch(f) != 0) fault("begin_batch");  // held already
            const size_t at = rng() % mine.size();
            const std::string k1 = mine[at];
            log.line("R " + k1);
            int32_t n = 0;
            if (isam_find_key(f, 1, &n, padded(k1, KEY1).c_str()) != 0) fault("find own " + k1);
            if (isam_delete_key(f, 1, n, padded(k1, KEY1).c_str()) != 0) fault("delete_key1");
            if (isam_delete_key(f, 2, n, padded("S" + std::to_string(id), KEY2).c_str()) != 0)
                fault("delete_key2");
            if (isam_delete_record(f, n) != 0) fault("delete_record");
            if (journal && isam_end_batch(f) != 0) fault("end_batch");
            if (journal && !isam_is_write_locked(f)) fault("a batch left a state it did not take");
            log.line("U");
            if (isam_unlock(f) != 0) fault("unlock");
            log.line("D " + k1);
            mine.erase(mine.begin() + long(at));
        } else if (choice < 8) {
            // Read others' keys under the shared state: every entry of key 1 from a random
            // station's first key on names a record that holds that key.
            if (isam_read_lock(f) != 0) {
                if (IsamStatus == ISAM_REFRESH_CONFLICT) continue;
                fault("read_lock");
            }
            note_takeovers();
            char from[32];
            std::snprintf(from, sizeof from, "S%d-", int(rng() % 8) + 1);
            std::string k = padded(from, KEY1 + 1);
            int32_t n = 0;
            int16_t st = int16_t(isam_search_key(f, 1, &n, k.data()));
            for (int steps = 0; st == 0 && steps < 20; ++steps) {
                char rec[RECORD_LENGTH];
                if (read_record(f, n, rec, true) != 0) fault("get_record");
                if (std::string(rec, strnlen(rec, KEY1)) != std::string(k.c_str()))
                    fault("record " + std::to_string(n) + " does not hold " + k.c_str());
                st = int16_t(isam_next_key(f, 1, &n, k.data()));
            }
            if (st != 0 && st != ISAM_AT_LAST && st != ISAM_NO_KEY_AT_OR_ABOVE) fault("scan");
            if (isam_unlock(f) != 0) fault("unlock shared");
        } else {
            // Find one of its own live keys without any lock held (the automatic shared
            // lock of the call): a committed change is always seen.
            const std::string& k1 = mine[rng() % mine.size()];
            int32_t n = 0;
            if (isam_find_key(f, 1, &n, padded(k1, KEY1).c_str()) != 0) {
                if (IsamStatus == ISAM_AUTO_LOCK_REFUSED) continue;
                fault("find own " + k1);
            }
            note_takeovers();
            char rec[RECORD_LENGTH];
            if (read_record(f, n, rec, false) != 0) {
                if (IsamStatus == ISAM_AUTO_LOCK_REFUSED) continue;
                fault("get own");
            }
            if (std::string(rec) != k1) fault("own record " + k1);
        }
    }
    if (isam_close_file(&f) != 0) fault("close");
    isam_exit();
    log.line("END");
    _exit(0);
}

struct StationLog {
    std::vector<std::vector<std::string>> lines;  // split words
    bool ended = false;
};

StationLog read_log(const std::string& path) {
    StationLog out;
    std::ifstream in(path);
    std::string l;
    while (std::getline(in, l)) {
        std::istringstream w(l);
        std::vector<std::string> words;
        std::string x;
        while (w >> x) words.push_back(x);
        if (words.empty()) continue;
        if (words[0] == "END") out.ended = true;
        out.lines.push_back(words);
    }
    return out;
}

// The first word of the last line of a log (read from its end only).
std::string last_word(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size <= 0) return "";
    const std::streamoff from = std::max<std::streamoff>(0, size - 64);
    in.seekg(from);
    std::string tail(size_t(size - from), '\0');
    in.read(tail.data(), std::streamsize(tail.size()));
    if (!tail.empty() && tail.back() == '\n') tail.pop_back();
    const size_t nl = tail.rfind('\n');
    const std::string line = nl == std::string::npos ? tail : tail.substr(nl + 1);
    return line.substr(0, line.find(' '));
}

class StationsTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        start(0);
        make("SHARED", RECORD_LENGTH, {{KEY1, 0}, {KEY2, 1}});
        base_ = dos("SHARED");
    }
    pid_t spawn(int id, bool journal, int seconds) {
        const std::string log = host("station" + std::to_string(id) + ".log");
        logs_[id] = log;
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // Killed with the test, should it end before it kills the station.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(96);
            run_station(base_, log, id, seconds, journal);
        }
        return pid;
    }
    // Every key the logs say is committed is in index 1 exactly once and names its record;
    // a key whose change was interrupted is there at most once; nothing else is there.
    void verify(const std::map<int, StationLog>& logs) {
        restart(2);  // the area has the size of 250 stations
        IsamFile* f = nullptr;
        // A reader without coordination, beside the station area the stations left.
        ASSERT_EQ(isam_open_file(&f, base_.c_str(),
                                 {.read_only = true, .no_coordination = true, .multi_user = true}),
                  0);
        std::map<std::string, int> present;
        int32_t n = 0;
        std::string k(KEY1 + 1, '\0');
        isam_clear_key(f, 1);
        while (isam_next_key(f, 1, &n, k.data()) == 0) {
            const std::string text(k.c_str());
            ++present[text];
            char rec[RECORD_LENGTH];
            ASSERT_EQ(isam_get_record(f, n, rec, false), 0);
            EXPECT_EQ(std::string(rec, strnlen(rec, KEY1)), text);
        }
        std::set<std::string> must, may;
        for (const auto& [id, log] : logs) {
            std::set<std::string> live, pending;
            for (const auto& w : log.lines) {
                if (w[0] == "E")
                    ADD_FAILURE() << "station " << id << ": " << w[1] << " "
                                  << (w.size() > 2 ? w[2] : "");
                if (w[0] == "I" || w[0] == "R") pending.insert(w[1]);
                if (w[0] == "A") live.insert(w[1]), pending.erase(w[1]);
                if (w[0] == "D") live.erase(w[1]), pending.erase(w[1]);
            }
            // The changes a killed station began in its last exclusive state: those it
            // finished stand, the one it was in the middle of was rolled back.
            for (const std::string& begun : pending) {
                live.erase(begun);
                may.insert(begun);
            }
            must.insert(live.begin(), live.end());
        }
        for (const std::string& key : must) EXPECT_EQ(present[key], 1) << key;
        for (const auto& [key, count] : present) {
            EXPECT_EQ(count, 1) << key;
            if (!must.count(key)) {
                EXPECT_TRUE(may.count(key)) << "not logged: " << key;
            }
        }
        EXPECT_EQ(isam_used_keys(f, 1), int32_t(present.size()));
        ASSERT_EQ(isam_close_file(&f), 0);
        // Every live record named by key 1: no kill left a record without its keys.
        IsamCheckReport report;
        EXPECT_TRUE(isam_check_files(host("SHARED"), &report, 20, 1));
        for (const auto& p : report.problems) ADD_FAILURE() << p;
        std::string out;
        const std::string cmd =
            std::string(ISAMTOOL) + " check --keyed 1 " + host("SHARED") + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    std::string base_;
    std::map<int, std::string> logs_;
};

TEST_F(StationsTest, EightStationsInModeTwoLoseNothing) {
    const int seconds = env_int("BMC_STATIONS_SECONDS", 3);
    std::map<int, pid_t> pids;
    for (int id = 1; id <= 8; ++id) pids[id] = spawn(id, id % 2 == 0, seconds);
    std::map<int, StationLog> logs;
    long adds = 0;
    for (auto [id, pid] : pids) {
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        logs[id] = read_log(logs_[id]);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "station " << id << " status " << st;
        EXPECT_TRUE(logs[id].ended) << "station " << id;
        for (const auto& w : logs[id].lines) adds += w[0] == "A";
    }
    std::printf("8 stations: %ld records added\n", adds);
    EXPECT_GT(adds, 8);  // every station got work done
    verify(logs);
}

TEST_F(StationsTest, StationKilledWhileExclusiveIsTakenOverByTheNext) {
    const int kills = env_int("BMC_STATIONS_KILLS", 12);
    const int until_killed = 3600;  // a station's run time: longer than any run of the test
    std::mt19937 rng(std::random_device{}());
    std::map<int, pid_t> running;
    std::map<int, StationLog> logs;
    int next_id = 1;
    // Four journalling stations at a time; one of them is killed at a random moment and a
    // new one takes its place.
    for (int i = 0; i < 4; ++i) running[next_id] = spawn(next_id, true, until_killed), ++next_id;
    int killed_exclusive = 0;
    for (int k = 0; k < kills; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 200));
        auto victim = running.begin();
        std::advance(victim, long(rng() % running.size()));
        // Most kills fall into the exclusive state: wait (up to a second) until the victim
        // logs that it entered it or is adding, then kill it within 100 us.
        if (rng() % 4 != 0) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < give_up) {
                const std::string w = last_word(logs_[victim->first]);
                if (w == "X" || w == "I") break;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 100));
        }
        kill(victim->second, SIGKILL);
        int st = 0;
        waitpid(victim->second, &st, 0);
        EXPECT_TRUE(WIFSIGNALED(st)) << "station " << victim->first
                                     << " ended before the kill, exit code " << WEXITSTATUS(st);
        StationLog log = read_log(logs_[victim->first]);
        // Between "X" and "U" the station certainly held the exclusive state (its journal
        // cut the area): the next refresh of a survivor must take over.
        for (auto it = log.lines.rbegin(); it != log.lines.rend(); ++it) {
            if ((*it)[0] == "U" || (*it)[0] == "A" || (*it)[0] == "D") break;
            if ((*it)[0] == "X") {
                ++killed_exclusive;
                break;
            }
        }
        logs[victim->first] = log;
        running.erase(victim);
        running[next_id] = spawn(next_id, true, until_killed);
        ++next_id;
    }
    // The survivors go on; then they are stopped cleanly (SIGTERM is not handled: they are
    // killed as well, but outside the exclusive state is just as good for the check).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto [id, pid] : running) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        logs[id] = read_log(logs_[id]);
    }
    long takeovers = 0, adds = 0;
    for (const auto& [id, log] : logs) {
        long last = 0;  // "T n": the station's takeovers so far
        for (const auto& w : log.lines) {
            if (w[0] == "T") last = std::atol(w[1].c_str());
            if (w[0] == "A") ++adds;
        }
        takeovers += last;
    }
    EXPECT_GT(adds, 0);
    // The survivors' takeovers, plus the last one made by the check's own open below (the
    // last station may have been killed while exclusive).
    std::printf("%d kills, %d while exclusive, %ld takeovers, %ld records added\n", kills,
                killed_exclusive, takeovers, adds);
    EXPECT_GE(takeovers + 1, killed_exclusive);
    // Recovery of what the last kills left: one more station opens and refreshes.
    restart(2);
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, base_.c_str(), {.journal = true, .multi_user = true}), 0);
    ASSERT_EQ(isam_read_lock(f), 0);
    ASSERT_EQ(isam_unlock(f), 0);
    ASSERT_EQ(isam_close_file(&f), 0);
    verify(logs);
}

}  // namespace
