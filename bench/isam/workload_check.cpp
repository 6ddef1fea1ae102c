/*
 * Works out, from the workload alone, what a correct run must give, and afterwards compares what a
 * run read against it. workload_plan replays the inserts in memory, then derives the lookup
 * targets, the ordered scans and the state after the deletes. It has to run first, since
 * WorkloadReads::size_for takes its scan sizes from the plan. The two check functions turn a
 * system's record numbers back into insert ordinals and share check_scan; an empty string from
 * them means that all matched.
 */
#include "workload_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

// Each record needs its list in w.keys, and each key's index must lie between 1 and the number of
// indexes, because both serve as subscripts. The refusals are settled first: targets, scans and
// the state after the deletes are built from accepted keys alone.
WorkloadPlan workload_plan(const Workload& w) {
    WorkloadPlan p;
    const size_t nix = w.indexes.size();
    std::vector<std::set<std::vector<uint8_t>>> unique(nix);
    std::vector<std::set<std::pair<std::vector<uint8_t>, uint32_t>>> entries(nix);
    p.refused.resize(w.records.size());
    for (size_t i = 0; i < w.records.size(); ++i) {
        p.refused[i].assign(w.keys[i].size(), false);
        for (size_t j = 0; j < w.keys[i].size(); ++j) {
            const WorkloadKey& k = w.keys[i][j];
            const size_t x = k.index - 1u;
            bool ok;
            // A unique index refuses a key whose bytes it already holds; one with duplicates
            // refuses only the same key from the same record. With key AB in records 0 and 3, a
            // unique index keeps (AB, 0) and refuses record 3's key, while the other keeps both,
            // in that order.
            if (w.indexes[x].second == 0)
                ok = unique[x].insert(k.bytes).second;
            else
                ok = entries[x].count({k.bytes, uint32_t(i)}) == 0;
            if (ok) {
                entries[x].insert({k.bytes, uint32_t(i)});
            } else {
                p.refused[i][j] = true;
                ++p.refused_count;
            }
        }
    }
    // The first record holding each name of index 1 (the key lookups ask for).
    std::map<std::vector<uint8_t>, long> first;
    // emplace leaves an existing entry alone, so the lowest ordinal wins: if records 2 and 5 both
    // hold a name, its target is 2.
    for (size_t i = 0; i < w.records.size(); ++i)
        for (size_t j = 0; j < w.keys[i].size(); ++j)
            if (w.keys[i][j].index == 1 && !p.refused[i][j]) first.emplace(w.keys[i][j].bytes, long(i));
    for (const WorkloadKey& k : w.lookups) {
        long t = -1;
        if (k.index == 1) {
            auto it = first.find(k.bytes);
            if (it != first.end()) t = it->second;
        }
        p.lookup_target.push_back(t);
        if (t >= 0) ++p.lookup_hits;
    }
    p.scan.resize(nix);
    for (size_t x = 0; x < nix; ++x) {
        p.scan[x].assign(entries[x].begin(), entries[x].end());  // key, then ordinal
        p.scan_total += long(p.scan[x].size());
    }
    p.deleted.assign(w.records.size(), false);
    // An ordinal listed twice marks one record and one past the end marks none: with 5 records,
    // deletes of 1, 1 and 9 leave records_after at 4.
    for (uint32_t o : w.deletes)
        if (o < w.records.size()) p.deleted[o] = true;
    p.records_after = long(std::count(p.deleted.begin(), p.deleted.end(), false));
    p.scan_after.resize(nix);
    for (size_t x = 0; x < nix; ++x) {
        // Filtering the earlier scan keeps its order, so nothing is sorted again.
        for (const auto& e : p.scan[x])
            if (!p.deleted[e.second]) p.scan_after[x].push_back(e);
        p.scan_after_total += long(p.scan_after[x].size());
    }
    return p;
}

// The lookup buffers get their full size, as each lookup has a fixed place: with 100-byte records,
// lookup 2 has bytes 200 to 299. The scan buffers get capacity only and stay empty, because the
// number of entries they end up with is itself checked.
void WorkloadReads::size_for(const Workload& w, const WorkloadPlan& p) {
    lookup_recno.assign(w.lookups.size(), 0);
    lookup_bytes.assign(w.lookups.size() * w.record_length, 0);
    scan_recno.resize(w.indexes.size());
    scan_keys.resize(w.indexes.size());
    for (size_t x = 0; x < w.indexes.size(); ++x) {
        // One spare entry: a system that gives more than it should is caught, not overrun.
        scan_recno[x].reserve(p.scan[x].size() + 1);
        scan_keys[x].reserve((p.scan[x].size() + 1) * w.indexes[x].first);
    }
    refused = 0;
}

namespace {

// Compares what a scan of index x gave with the entries it must give; a fault on the first
// difference.
template <class Fault>
void check_scan(const Workload& w, size_t x,
                const std::vector<std::pair<std::vector<uint8_t>, uint32_t>>& want,
                const std::vector<int32_t>& got_recno, const std::vector<uint8_t>& got_keys,
                const std::unordered_map<int32_t, uint32_t>& ordinal, const char* when,
                Fault fault) {
    const size_t len = w.indexes[x].first;
    // The counts must agree before the loop, which subscripts got_recno by the positions of want.
    if (got_recno.size() != want.size()) {
        fault(std::string(when) + "scan of index " + std::to_string(x + 1) + ": " +
              std::to_string(got_recno.size()) + " entries, expected " +
              std::to_string(want.size()));
        return;
    }
    for (size_t e = 0; e < want.size(); ++e) {
        // A number that belongs to no record is a fault too. Keys lie end to end, so with 10-byte
        // keys entry 3 is compared at bytes 30 to 39.
        auto it = ordinal.find(got_recno[e]);
        if (it == ordinal.end() || it->second != want[e].second ||
            std::memcmp(&got_keys[e * len], want[e].first.data(), len) != 0) {
            fault(std::string(when) + "scan of index " + std::to_string(x + 1) + ": entry " +
                  std::to_string(e) + " out of order or wrong");
            return;
        }
    }
}

}  // namespace

std::string workload_check(const Workload& w, const WorkloadPlan& p, const WorkloadReads& r,
                           const std::vector<int32_t>& recno) {
    std::string faults;
    int shown = 0;
    // check_scan takes a copy of this lambda, but the captures are references, so the text and the
    // limit of five are shared by all the checks.
    auto fault = [&](const std::string& s) {
        if (shown++ < 5) faults += s + "\n";
    };
    std::unordered_map<int32_t, uint32_t> ordinal;
    for (size_t i = 0; i < recno.size(); ++i) ordinal[recno[i]] = uint32_t(i);
    if (r.refused != p.refused_count)
        fault("refused keys: " + std::to_string(r.refused) + ", expected " +
              std::to_string(p.refused_count));
    for (size_t i = 0; i < w.lookups.size(); ++i) {
        const long t = p.lookup_target[i];
        if (t < 0) {
            if (r.lookup_recno[i] != 0) fault("lookup " + std::to_string(i) + " found a record");
            continue;
        }
        // The bytes are compared only once the number is right, so one wrong lookup gives one
        // fault.
        if (r.lookup_recno[i] != recno[size_t(t)]) {
            fault("lookup " + std::to_string(i) + " gave record " +
                  std::to_string(r.lookup_recno[i]) + ", expected " +
                  std::to_string(recno[size_t(t)]));
            continue;
        }
        if (std::memcmp(&r.lookup_bytes[i * w.record_length], w.records[size_t(t)].data(),
                        w.record_length) != 0)
            fault("lookup " + std::to_string(i) + " read other record bytes");
    }
    for (size_t x = 0; x < w.indexes.size(); ++x)
        check_scan(w, x, p.scan[x], r.scan_recno[x], r.scan_keys[x], ordinal, "", fault);
    return faults;
}

std::string workload_check_after(const Workload& w, const WorkloadPlan& p, const WorkloadAfter& a,
                                 const std::vector<int32_t>& recno) {
    std::string faults;
    int shown = 0;
    auto fault = [&](const std::string& s) {
        if (shown++ < 5) faults += s + "\n";
    };
    std::unordered_map<int32_t, uint32_t> ordinal;
    // Deleted records stay out of the map, so a scan that still gives one fails at that entry.
    for (size_t i = 0; i < recno.size(); ++i)
        if (!p.deleted[i]) ordinal[recno[i]] = uint32_t(i);
    if (a.records != p.records_after)
        fault("after the deletes: " + std::to_string(a.records) + " records, expected " +
              std::to_string(p.records_after));
    if (a.unreadable != 0 || a.wrong_bytes != 0)
        fault("after the deletes: " + std::to_string(a.unreadable) + " records left unreadable, " +
              std::to_string(a.wrong_bytes) + " with other bytes (the first: record ordinal " +
              std::to_string(a.first_wrong) + ")");
    for (size_t x = 0; x < w.indexes.size(); ++x)
        check_scan(w, x, p.scan_after[x], a.scan_recno[x], a.scan_keys[x], ordinal,
                   "after the deletes: ", fault);
    return faults;
}
