// kill_writer - the two halves of the kill campaign (tests/kill/campaign.sh) on a journalling
// engine file: `run` makes changes until it is killed, logging each step it completes; `verify`
// opens the file after the kill (the open replays the journal) and compares what it holds with
// the writer's log.
//
//   kill_writer run    BASE LOG SEED   changes BASE (made when missing) until killed; a step
//                                      a kill left under way is settled by its own open
//                                      (the journal replayed), as verify would
//   kill_writer verify BASE LOG        the state after the kill against the log
//   kill_writer recover BASE           opens BASE with its journal (a pending one is replayed)
//                                      and closes it: 0, or 2 with the status of the refusal
//   kill_writer prefix BASE REFERENCE  (the wcinstall mode) prints m when records 1..m of BASE
//                                      are those of the pair REFERENCE byte for byte, BASE has
//                                      no other record, and each index of BASE holds exactly
//                                      REFERENCE's entries of records 1..m; else 1
//   kill_writer mixed BASE REF_A REF_B (the overwrite mode) prints "a b" when BASE holds the
//                                      records of REF_A (and REF_B: the same files registered
//                                      in other areas) by number, each one byte for byte A's or
//                                      B's, and each index exactly the entries of the records as
//                                      they are; else 1
//   kill_writer files BASE LOCATION    (both wcinstall modes) prints the number of records when
//                                      each names a file that its area's directory holds (the
//                                      areas of LOCATION's FILEAREA.DAT, DOS paths as BMC_DRIVES
//                                      maps them); else 1, naming the records without their file
//
// The file: records of 64 bytes (bytes 4..11 a record's id, 12..15 its version, the rest bytes
// computed from both), index 1 unique keys "K" + 9 hex digits of the id, index 2 duplicate keys
// "G" + 5 digits of a group.  A step is one engine call (add, rewrite or delete a record, add or
// delete a key), a batch of several (isam_begin_batch .. isam_end_batch: a record with its
// keys, a record's removal with its keys, a move to another group, several of them), or a
// close and a new open.
//
// The log, one line each:  "S k OPS" before step k,  "D k" after it.  The state after a log is
// replayed from its completed steps.  verify finds the step under way when the kill came (an S
// line without its D), takes the file as right when it holds the state before that step or the
// state after it (the step is undone whole, or complete), and then cuts the log back to one
// line "B k OPS" that makes the state found, so that the next writer starts at once.  It prints
// "before k" or "after k", the counts of records and keys, and the steps completed since the
// last cut (and how many of them were batches), and exits 0; 1 with the differences when the
// file holds neither state; 2 when the open refused the file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bbsinstall/wildcat.h"
#include "host/host.h"
#include "isam/isam.h"

namespace {

constexpr int32_t R = 64;
constexpr int KEY1 = 10, KEY2 = 6, GROUPS = 40;

struct State {
    std::map<uint64_t, uint32_t> records;         // id -> version
    std::set<uint64_t> key1;                      // ids with their key 1
    std::set<std::pair<int, uint64_t>> key2;      // (group, id)
    bool operator==(const State& o) const {
        return records == o.records && key1 == o.key1 && key2 == o.key2;
    }
};

// One operation of a step, as logged: a<id>  p<id>.<ver>  d<id>  k1.<id>  x1.<id>
// k2.<g>.<id>  x2.<g>.<id>  c (close and open again).
struct Op {
    char kind = 0;  // a p d k x c
    int index = 0;  // k, x: 1 or 2
    int group = 0;
    uint64_t id = 0;
    uint32_t version = 0;
};

std::string text(const Op& o) {
    char b[64];
    switch (o.kind) {
        case 'a': std::snprintf(b, sizeof b, "a%" PRIu64, o.id); break;
        case 'd': std::snprintf(b, sizeof b, "d%" PRIu64, o.id); break;
        case 'p': std::snprintf(b, sizeof b, "p%" PRIu64 ".%u", o.id, o.version); break;
        case 'c': std::snprintf(b, sizeof b, "c"); break;
        default:
            if (o.index == 1)
                std::snprintf(b, sizeof b, "%c1.%" PRIu64, o.kind, o.id);
            else
                std::snprintf(b, sizeof b, "%c2.%d.%" PRIu64, o.kind, o.group, o.id);
    }
    return b;
}

bool parse(const std::string& t, Op* o) {
    *o = Op{};
    if (t.empty()) return false;
    o->kind = t[0];
    unsigned long long id = 0;
    unsigned ver = 0;
    int g = 0;
    switch (o->kind) {
        case 'a':
        case 'd':
            if (std::sscanf(t.c_str() + 1, "%llu", &id) != 1) return false;
            break;
        case 'p':
            if (std::sscanf(t.c_str() + 1, "%llu.%u", &id, &ver) != 2) return false;
            break;
        case 'c': return true;
        case 'k':
        case 'x':
            if (t.size() > 2 && t[1] == '1') {
                o->index = 1;
                if (std::sscanf(t.c_str() + 3, "%llu", &id) != 1) return false;
            } else if (t.size() > 2 && t[1] == '2') {
                o->index = 2;
                if (std::sscanf(t.c_str() + 3, "%d.%llu", &g, &id) != 2) return false;
            } else {
                return false;
            }
            break;
        default: return false;
    }
    o->id = id;
    o->version = ver;
    o->group = g;
    return true;
}

void apply(State* s, const Op& o) {
    switch (o.kind) {
        case 'a': s->records[o.id] = 0; break;
        case 'p': s->records[o.id] = o.version; break;
        case 'd': s->records.erase(o.id); break;
        case 'k':
            if (o.index == 1) s->key1.insert(o.id);
            else s->key2.insert({o.group, o.id});
            break;
        case 'x':
            if (o.index == 1) s->key1.erase(o.id);
            else s->key2.erase({o.group, o.id});
            break;
        default: break;
    }
}

void record_bytes(uint64_t id, uint32_t version, uint8_t* out) {
    std::memset(out, 0, R);
    std::memcpy(out + 4, &id, 8);
    std::memcpy(out + 12, &version, 4);
    for (int i = 16; i < R; ++i) out[i] = uint8_t(id * 31 + version * 7 + uint64_t(i));
}

void key1_bytes(uint64_t id, char* out) {  // KEY1 + 1 bytes
    std::snprintf(out, KEY1 + 1, "K%09" PRIx64, uint64_t(id & 0xFFFFFFFFFull));
}

void key2_bytes(int group, char* out) {  // KEY2 + 1 bytes
    std::snprintf(out, KEY2 + 1, "G%05d", group);
}

// The log: the steps, the completed ones, the one under way.
struct Log {
    std::map<long, std::vector<Op>> steps;
    std::set<long> completed;
    std::set<long> undone;
    long last = 0;  // highest step number seen
    long base = -1; // the "B" line: the state the log was cut back to
    bool read(const std::string& path) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string tag;
            long k = 0;
            if (!(ls >> tag >> k)) continue;  // a line cut short by the kill
            if (tag == "S" || tag == "B") {
                std::vector<Op> ops;
                std::string t;
                bool ok = true;
                while (ls >> t) {
                    Op o;
                    if (!parse(t, &o)) ok = false;
                    ops.push_back(o);
                }
                if (!ok || ops.empty()) continue;
                steps[k] = ops;
                if (k > last) last = k;
                if (tag == "B") {
                    completed.insert(k);
                    base = k;
                }
            } else if (tag == "D" || tag == "L") {
                completed.insert(k);
            } else if (tag == "U") {
                undone.insert(k);
            }
        }
        return true;
    }
    // The state after every completed step.
    State state() const {
        State s;
        for (const auto& [k, ops] : steps)
            if (completed.count(k))
                for (const Op& o : ops) apply(&s, o);
        return s;
    }
    // The step neither completed nor undone (0 when none).
    long pending() const {
        for (const auto& [k, ops] : steps)
            if (!completed.count(k) && !undone.count(k)) return k;
        return 0;
    }
};

void append_line(int fd, const std::string& line) {
    const std::string l = line + "\n";
    if (write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
        std::perror("log");
        std::exit(3);
    }
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "kill_writer: %s: status %d\n", what, int(IsamStatus));
    std::exit(3);
}

const IsamKeySpec KEYS[2] = {{KEY1, 0}, {KEY2, 1}};

// The file as it stands: records by id (with their record numbers) and both indexes.
struct Found {
    State state;
    std::map<uint64_t, int32_t> number;  // id -> record number
    std::vector<std::string> problems;
};

Found read_file(const std::string& base, IsamFile* f) {
    Found out;
    // Live slots: every slot that is not on the free chain.
    const int32_t slots = isam_file_length(f) - 1;
    std::set<int32_t> free_slots;
    {
        std::ifstream dat(base + ".DAT", std::ios::binary);
        int32_t head = -1;
        dat.read(reinterpret_cast<char*>(&head), 4);
        for (int guard = 0; head > 0 && guard <= slots; ++guard) {
            if (!free_slots.insert(head).second) {
                out.problems.push_back("the free chain runs in a circle");
                break;
            }
            dat.seekg(std::streamoff(head) * R);
            int32_t next = -1;
            dat.read(reinterpret_cast<char*>(&next), 4);
            head = dat ? next : -1;
        }
    }
    std::map<int32_t, uint64_t> id_of;
    uint8_t rec[R], want[R];
    for (int32_t n = 1; n <= slots; ++n) {
        if (free_slots.count(n)) continue;
        if (isam_get_record(f, n, rec, false) != 0) {
            out.problems.push_back("record " + std::to_string(n) + " cannot be read");
            continue;
        }
        uint64_t id;
        uint32_t ver;
        std::memcpy(&id, rec + 4, 8);
        std::memcpy(&ver, rec + 12, 4);
        record_bytes(id, ver, want);
        if (std::memcmp(rec + 4, want + 4, R - 4) != 0) {
            out.problems.push_back("record " + std::to_string(n) + " holds bytes of no record");
            continue;
        }
        if (out.state.records.count(id))
            out.problems.push_back("id " + std::to_string(id) + " twice");
        out.state.records[id] = ver;
        out.number[id] = n;
        id_of[n] = id;
    }
    for (int k = 1; k <= 2; ++k) {
        if (isam_clear_key(f, k) != 0) fail("clear key");
        char key[32] = {};
        int32_t n = 0;
        while (isam_next_key(f, k, &n, key) == 0) {
            auto it = id_of.find(n);
            if (it == id_of.end()) {
                out.problems.push_back("index " + std::to_string(k) + " names record " +
                                       std::to_string(n) + ", which is not live");
                continue;
            }
            char want_key[32] = {};
            if (k == 1) {
                key1_bytes(it->second, want_key);
                if (std::memcmp(key, want_key, KEY1) != 0)
                    out.problems.push_back("index 1 key " + std::string(key, KEY1) +
                                           " for id " + std::to_string(it->second));
                out.state.key1.insert(it->second);
            } else {
                const int g = std::atoi(key + 1);
                key2_bytes(g, want_key);
                if (std::memcmp(key, want_key, KEY2) != 0)
                    out.problems.push_back("index 2 key " + std::string(key, KEY2));
                out.state.key2.insert({g, it->second});
            }
        }
    }
    return out;
}

IsamFile* open_journalled(const std::string& base) {
    IsamFile* f = nullptr;
    isam_open_file(&f, base.c_str(), {.journal = true});
    return f;
}

std::string describe(const State& s) {
    return std::to_string(s.records.size()) + " records, " + std::to_string(s.key1.size()) +
           " + " + std::to_string(s.key2.size()) + " keys";
}

void differences(const State& file, const State& want, const char* name) {
    int shown = 0;
    for (const auto& [id, v] : want.records)
        if (!file.records.count(id) || file.records.at(id) != v)
            if (shown++ < 5) std::fprintf(stderr, "  %s: record %" PRIu64 " v%u missing or other\n", name, id, v);
    for (const auto& [id, v] : file.records)
        if (!want.records.count(id))
            if (shown++ < 5) std::fprintf(stderr, "  %s: record %" PRIu64 " should not be there\n", name, id);
    if (file.key1 != want.key1) std::fprintf(stderr, "  %s: index 1 differs\n", name);
    if (file.key2 != want.key2) std::fprintf(stderr, "  %s: index 2 differs\n", name);
}

int verify(const std::string& base, const std::string& log_path) {
    Log log;
    log.read(log_path);
    const long k = log.pending();
    const State before = log.state();
    State after = before;
    if (k)
        for (const Op& o : log.steps.at(k)) apply(&after, o);

    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) fail("start");
    IsamFile* f = open_journalled(base);
    if (f == nullptr) {
        std::fprintf(stderr, "kill_writer: the open after the kill refused the file: %d\n",
                     int(IsamStatus));
        return 2;
    }
    Found found = read_file(base, f);
    isam_close_file(&f);
    isam_exit();
    for (const std::string& p : found.problems) std::fprintf(stderr, "  %s\n", p.c_str());
    if (!found.problems.empty()) return 1;

    long steps = 0, batches = 0;
    for (const auto& [n, ops] : log.steps)
        if (n != log.base && log.completed.count(n)) {
            ++steps;
            if (ops.size() > 1) ++batches;
        }
    const char* found_as = nullptr;
    if (found.state == before) {
        found_as = "before";
    } else if (k && found.state == after) {
        found_as = "after";
        ++steps;
        if (log.steps.at(k).size() > 1) ++batches;
    } else {
        std::fprintf(stderr, "kill_writer: the file matches neither the state before step %ld nor after it\n", k);
        differences(found.state, before, "before");
        if (k) differences(found.state, after, "after");
        return 1;
    }
    std::printf("%s %ld (%s), %ld steps, %ld batches\n", found_as, k, describe(found.state).c_str(),
                steps, batches);
    // The log is cut back to one line holding the state found, so that the next writer starts
    // at once however long the campaign has run.
    std::string line = "B " + std::to_string(log.last);
    for (const auto& [id, ver] : found.state.records) {
        line += " " + text({'a', 0, 0, id, 0});
        if (ver) line += " " + text({'p', 0, 0, id, ver});
        if (found.state.key1.count(id)) line += " " + text({'k', 1, 0, id, 0});
    }
    for (const auto& [g, id] : found.state.key2) line += " " + text({'k', 2, g, id, 0});
    if (found.state.records.empty()) line += " c";
    const std::string tmp = log_path + ".new";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(tmp.c_str());
        return 3;
    }
    append_line(fd, line);
    close(fd);
    if (rename(tmp.c_str(), log_path.c_str()) != 0) {
        std::perror(log_path.c_str());
        return 3;
    }
    return 0;
}

// Ids to pick from at random, in constant time.
struct Bag {
    std::vector<uint64_t> ids;
    std::map<uint64_t, size_t> at;
    void insert(uint64_t id) {
        if (at.count(id)) return;
        at[id] = ids.size();
        ids.push_back(id);
    }
    void erase(uint64_t id) {
        auto it = at.find(id);
        if (it == at.end()) return;
        const size_t i = it->second;
        at.erase(it);
        if (i + 1 != ids.size()) {
            ids[i] = ids.back();
            at[ids[i]] = i;
        }
        ids.pop_back();
    }
    bool empty() const { return ids.empty(); }
    uint64_t pick(std::mt19937_64& rng) const { return ids[rng() % ids.size()]; }
};

// What the writer keeps: the model, where each record is, and the ids by what they lack, so
// that choosing a step costs next to nothing beside the engine's work.
struct Writer {
    std::string base;
    IsamFile* f = nullptr;
    State s;
    std::map<uint64_t, int32_t> number;
    std::map<uint64_t, int> group;  // ids with a key 2 -> its group
    Bag live, no1, no2, bare;       // all records; without key 1; without key 2; without keys
    uint64_t next_id = 1;
    std::mt19937_64 rng;

    uint64_t any_record() { return live.pick(rng); }
    void sort_in(uint64_t id) {
        const bool has1 = s.key1.count(id) != 0, has2 = group.count(id) != 0;
        if (!s.records.count(id)) {
            live.erase(id), no1.erase(id), no2.erase(id), bare.erase(id);
            return;
        }
        live.insert(id);
        if (has1) no1.erase(id); else no1.insert(id);
        if (has2) no2.erase(id); else no2.insert(id);
        if (!has1 && !has2) bare.insert(id); else bare.erase(id);
    }

    void exec(const Op& o) {
        uint8_t rec[R];
        char key[32] = {};
        switch (o.kind) {
            case 'a': {
                record_bytes(o.id, 0, rec);
                int32_t n = 0;
                if (isam_add_record(f, &n, rec) != 0) fail("add record");
                number[o.id] = n;
                break;
            }
            case 'p':
                record_bytes(o.id, o.version, rec);
                if (isam_put_record(f, number.at(o.id), rec, false) != 0) fail("put record");
                break;
            case 'd':
                if (isam_delete_record(f, number.at(o.id)) != 0) fail("delete record");
                number.erase(o.id);
                break;
            case 'k':
            case 'x':
                if (o.index == 1) key1_bytes(o.id, key);
                else key2_bytes(o.group, key);
                if (o.kind == 'k' ? isam_add_key(f, o.index, number.at(o.id), key)
                                  : isam_delete_key(f, o.index, number.at(o.id), key))
                    fail(o.kind == 'k' ? "add key" : "delete key");
                break;
            case 'c':
                if (isam_close_file(&f) != 0) fail("close");
                f = open_journalled(base);
                if (f == nullptr) fail("open again");
                break;
            default: break;
        }
        apply(&s, o);
        if (o.kind == 'k' && o.index == 2) group[o.id] = o.group;
        if (o.kind == 'x' && o.index == 2) group.erase(o.id);
        if (o.kind != 'c') sort_in(o.id);
    }

    // A record with both keys, as one list of operations.
    void add_whole(std::vector<Op>* ops) {
        const uint64_t id = next_id++;
        const int g = int(rng() % GROUPS);
        ops->push_back({'a', 0, 0, id, 0});
        ops->push_back({'k', 1, 0, id, 0});
        ops->push_back({'k', 2, g, id, 0});
    }
    // The removal of `id` with whatever keys it has.
    void remove_whole(uint64_t id, std::vector<Op>* ops) {
        if (s.key1.count(id)) ops->push_back({'x', 1, 0, id, 0});
        if (group.count(id)) ops->push_back({'x', 2, group.at(id), id, 0});
        ops->push_back({'d', 0, 0, id, 0});
    }

    // The next step: its operations, and whether they form a batch.
    std::vector<Op> next_step(bool* batch) {
        std::vector<Op> ops;
        const size_t held = s.records.size();
        const bool grow = held < 200 || (held < 3000 && rng() % 100 < 55);
        const unsigned r = unsigned(rng() % 100);
        *batch = r < 50;
        if (r < 1) {
            *batch = false;
            ops.push_back({'c', 0, 0, 0, 0});
        } else if (*batch) {
            const int n = 1 + int(rng() % 4);
            for (int i = 0; i < n; ++i) {
                if (grow || held == 0) {
                    add_whole(&ops);
                } else {
                    // Ids already in this batch are left alone.
                    const uint64_t id = any_record();
                    bool used = false;
                    for (const Op& o : ops) used = used || o.id == id;
                    if (used) continue;
                    if (rng() % 3 == 0 && group.count(id)) {
                        ops.push_back({'x', 2, group.at(id), id, 0});
                        ops.push_back({'k', 2, int(rng() % GROUPS), id, 0});
                        if (ops.back().group == ops[ops.size() - 2].group) ops.resize(ops.size() - 2);
                    } else {
                        remove_whole(id, &ops);
                    }
                }
            }
            if (ops.empty()) add_whole(&ops);
        } else {
            // One engine call.  Records without keys and keys without records never arise:
            // adds give a record first and its keys in later steps, removals the other way.
            const unsigned c = unsigned(rng() % 100);
            if (held == 0 || (grow && c < 30)) {
                ops.push_back({'a', 0, 0, next_id++, 0});
            } else if (c < 45 && !no1.empty()) {
                ops.push_back({'k', 1, 0, no1.pick(rng), 0});
            } else if (c < 60 && !no2.empty()) {
                ops.push_back({'k', 2, int(rng() % GROUPS), no2.pick(rng), 0});
            } else if (c < 75) {
                const uint64_t id = any_record();
                ops.push_back({'p', 0, 0, id, s.records.at(id) + 1});
            } else if (!grow && c < 85) {
                const uint64_t id = any_record();
                if (group.count(id)) ops.push_back({'x', 2, group.at(id), id, 0});
                else if (s.key1.count(id)) ops.push_back({'x', 1, 0, id, 0});
                else ops.push_back({'d', 0, 0, id, 0});
            } else if (!bare.empty() && !grow) {
                ops.push_back({'d', 0, 0, bare.pick(rng), 0});
            } else {
                const uint64_t id = any_record();
                ops.push_back({'p', 0, 0, id, s.records.at(id) + 1});
            }
        }
        return ops;
    }
};

int run(const std::string& base, const std::string& log_path, unsigned long seed) {
    Log log;
    log.read(log_path);
    // A step left under way by a kill that no verify has looked at yet: this writer's own open
    // replays the journal, and the file must then hold the state before it or after it.
    const long pending = log.pending();
    State after_pending = log.state();
    if (pending)
        for (const Op& o : log.steps.at(pending)) apply(&after_pending, o);
    Writer w;
    w.base = base;
    w.rng.seed(seed);
    w.s = log.state();
    for (const auto& [k, ops] : log.steps)
        for (const Op& o : ops)
            if (o.id >= w.next_id) w.next_id = o.id + 1;
    long k = log.last + 1;

    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) fail("start");
    if (access((base + ".DAT").c_str(), F_OK) != 0 && isam_make_file(base.c_str(), R, 2, KEYS) != 0)
        fail("make");
    w.f = open_journalled(base);
    if (w.f == nullptr) fail("open");
    {
        Found found = read_file(base, w.f);
        const char* resolved = nullptr;
        if (found.problems.empty() && found.state == w.s) {
            resolved = "U";
        } else if (found.problems.empty() && pending && found.state == after_pending) {
            resolved = "L";
            w.s = after_pending;
        } else {
            std::fprintf(stderr, "kill_writer: the file does not hold the logged state\n");
            return 3;
        }
        if (pending) {
            const int lfd = open(log_path.c_str(), O_WRONLY | O_APPEND);
            if (lfd < 0) {
                std::perror(log_path.c_str());
                return 3;
            }
            append_line(lfd, std::string(resolved) + " " + std::to_string(pending));
            close(lfd);
        }
        w.number = found.number;
        for (const auto& [g, id] : w.s.key2) w.group[id] = g;
        for (const auto& [id, v] : w.s.records) w.sort_in(id);
    }
    const int fd = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) {
        std::perror(log_path.c_str());
        return 3;
    }
    const char* limit = std::getenv("KILL_WRITER_STEPS");  // for a run without a kill
    const long stop = limit ? k + std::atol(limit) : -1;
    for (; k != stop; ++k) {
        bool batch = false;
        const std::vector<Op> ops = w.next_step(&batch);
        std::string line = "S " + std::to_string(k);
        for (const Op& o : ops) line += " " + text(o);
        append_line(fd, line);
        if (batch && isam_begin_batch(w.f) != 0) fail("begin batch");
        for (const Op& o : ops) w.exec(o);
        if (batch && isam_end_batch(w.f) != 0) fail("end batch");
        append_line(fd, "D " + std::to_string(k));
    }
    isam_close_file(&w.f);
    isam_exit();
    return 0;
}

int recover(const std::string& base) {
    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) fail("start");
    IsamFile* f = open_journalled(base);
    if (f == nullptr) {
        std::printf("refused %d\n", int(IsamStatus));
        return 2;
    }
    isam_close_file(&f);
    isam_exit();
    return 0;
}

// Records (by number) and index entries of a pair opened read-only.
struct Dump {
    std::map<int32_t, std::string> records;
    std::vector<std::set<std::pair<std::string, int32_t>>> keys;
};

bool dump(const std::string& base, Dump* d) {
    IsamFile* f = nullptr;
    if (isam_open_file(&f, base.c_str(), {.read_only = true}) != 0) {
        std::fprintf(stderr, "kill_writer: %s does not open: %d\n", base.c_str(), int(IsamStatus));
        return false;
    }
    const int32_t len = isam_record_length(f);
    const int32_t slots = isam_file_length(f) - 1;
    std::set<int32_t> free_slots;
    {
        std::ifstream dat(base + ".DAT", std::ios::binary);
        int32_t head = -1;
        dat.read(reinterpret_cast<char*>(&head), 4);
        for (int guard = 0; head > 0 && guard <= slots && free_slots.insert(head).second; ++guard) {
            dat.seekg(std::streamoff(head) * len);
            int32_t next = -1;
            dat.read(reinterpret_cast<char*>(&next), 4);
            head = dat ? next : -1;
        }
    }
    std::string rec(size_t(len), '\0');
    for (int32_t n = 1; n <= slots; ++n)
        if (!free_slots.count(n) && isam_get_record(f, n, rec.data(), true) == 0) d->records[n] = rec;
    const int keys = isam_key_count(f);
    d->keys.resize(size_t(keys));
    for (int k = 1; k <= keys; ++k) {
        char key[32] = {};
        int32_t n = 0;
        isam_clear_key(f, k);
        while (isam_next_key(f, k, &n, key) == 0)
            d->keys[size_t(k - 1)].insert({std::string(key, size_t(isam_key_length(f, k))), n});
    }
    isam_close_file(&f);
    return true;
}

int prefix(const std::string& base, const std::string& reference) {
    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) fail("start");
    Dump got, ref;
    if (!dump(base, &got) || !dump(reference, &ref)) return 1;
    isam_exit();
    int32_t m = 0;
    while (got.records.count(m + 1)) ++m;
    bool ok = got.records.size() == size_t(m);
    if (!ok) std::fprintf(stderr, "kill_writer: records after a gap at %d\n", m + 1);
    for (int32_t n = 1; ok && n <= m; ++n)
        if (!ref.records.count(n) || ref.records.at(n) != got.records.at(n)) {
            std::fprintf(stderr, "kill_writer: record %d differs from the reference\n", n);
            ok = false;
        }
    if (got.keys.size() != ref.keys.size()) ok = false;
    for (size_t k = 0; ok && k < ref.keys.size(); ++k) {
        std::set<std::pair<std::string, int32_t>> want;
        for (const auto& e : ref.keys[k])
            if (e.second <= m) want.insert(e);
        if (want != got.keys[k]) {
            std::fprintf(stderr, "kill_writer: index %zu holds %zu entries, the reference %zu for records 1..%d\n",
                         k + 1, got.keys[k].size(), want.size(), m);
            ok = false;
        }
    }
    if (!ok) return 1;
    std::printf("%d\n", m);
    return 0;
}

int mixed(const std::string& base, const std::string& ref_a, const std::string& ref_b) {
    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) fail("start");
    Dump got, a, b;
    if (!dump(base, &got) || !dump(ref_a, &a) || !dump(ref_b, &b)) return 1;
    isam_exit();
    bool ok = got.records.size() == a.records.size() && got.keys.size() == a.keys.size() &&
              a.keys.size() == b.keys.size();
    if (!ok) std::fprintf(stderr, "kill_writer: %zu records, the reference %zu\n", got.records.size(), a.records.size());
    std::map<int32_t, bool> is_b;
    long count_a = 0, count_b = 0;
    for (const auto& [n, rec] : got.records) {
        if (!ok) break;
        if (a.records.count(n) && a.records.at(n) == rec) {
            is_b[n] = false;
            count_a++;
        } else if (b.records.count(n) && b.records.at(n) == rec) {
            is_b[n] = true;
            count_b++;
        } else {
            std::fprintf(stderr, "kill_writer: record %d is neither A's nor B's\n", n);
            ok = false;
        }
    }
    for (size_t k = 0; ok && k < got.keys.size(); ++k) {
        std::set<std::pair<std::string, int32_t>> want;
        for (const auto& e : a.keys[k])
            if (is_b.count(e.second) && !is_b.at(e.second)) want.insert(e);
        for (const auto& e : b.keys[k])
            if (is_b.count(e.second) && is_b.at(e.second)) want.insert(e);
        if (want != got.keys[k]) {
            std::fprintf(stderr, "kill_writer: index %zu holds %zu entries, its records' are %zu\n", k + 1,
                         got.keys[k].size(), want.size());
            ok = false;
        }
    }
    if (!ok) return 1;
    std::printf("%ld %ld\n", count_a, count_b);
    return 0;
}

int files(const std::string& base, const std::string& location) {
    WildcatInstall wc;
    std::string msg;
    if (wc_read_install(location.c_str(), &wc, &msg) != 0) {
        std::fprintf(stderr, "kill_writer: %s\n", msg.c_str());
        return 1;
    }
    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) fail("start");
    Dump got;
    if (!dump(base, &got)) return 1;
    isam_exit();
    long missing = 0;
    for (const auto& [n, bytes] : got.records) {
        WcFileRecord r;
        std::memcpy(r.bytes, bytes.data(), std::min(bytes.size(), sizeof r.bytes));
        const int area = wc_get16(r, WC_OFF_AREA);
        const std::string name(reinterpret_cast<const char*>(r.bytes + WC_OFF_NAME + 1),
                               std::min<size_t>(r.bytes[WC_OFF_NAME], 12));
        HostStat st;
        if (area < 1 || area > int(wc.targets.size()) ||
            host_stat((wc.targets[size_t(area - 1)].path + name).c_str(), &st) != 0) {
            if (missing++ < 10) std::fprintf(stderr, "kill_writer: record %d: %s is not in area %d\n", n, name.c_str(), area);
        }
    }
    if (missing != 0) return 1;
    std::printf("%zu\n", got.records.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    host_init();
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "run" && argc == 5) return run(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
    if (cmd == "verify" && argc == 4) return verify(argv[2], argv[3]);
    if (cmd == "recover" && argc == 3) return recover(argv[2]);
    if (cmd == "prefix" && argc == 4) return prefix(argv[2], argv[3]);
    if (cmd == "mixed" && argc == 5) return mixed(argv[2], argv[3], argv[4]);
    if (cmd == "files" && argc == 4) return files(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: kill_writer run BASE LOG SEED\n"
                 "       kill_writer verify BASE LOG\n"
                 "       kill_writer recover BASE\n"
                 "       kill_writer prefix BASE REFERENCE\n"
                 "       kill_writer mixed BASE REF_A REF_B\n"
                 "       kill_writer files BASE LOCATION\n");
    return 2;
}
