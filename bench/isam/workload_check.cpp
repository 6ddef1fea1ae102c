/*
 * Works out from the workload alone what a correct system must answer, and later compares the
 * recorded answers with it. The plan replays the inserts in ordered sets, which yields the refused
 * keys, the target of each lookup and the full entry list of each index. Everything in it is in
 * workload ordinals, so the check needs the record numbers from the run to match the two. An empty
 * result string means that no difference was found.
 */
#include "workload_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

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
            // On a unique index the key alone decides; otherwise only the same key given twice by
            // the same record is refused. If records 7 and 8 both bring key K, the unique index
            // refuses it for 8, while the other keeps both.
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
    // emplace leaves an existing entry alone, so the lowest ordinal wins when several records hold
    // the same key.
    for (size_t i = 0; i < w.records.size(); ++i)
        for (size_t j = 0; j < w.keys[i].size(); ++j)
            if (w.keys[i][j].index == 1 && !p.refused[i][j]) first.emplace(w.keys[i][j].bytes, long(i));
    for (const WorkloadKey& k : w.lookups) {
        // -1 stands for a lookup that is expected to find nothing; ordinal 0 is a real record.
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
        // Vectors compare byte by byte as unsigned values, and equal keys fall back to the
        // ordinal, so duplicates are expected in insert order.
        p.scan[x].assign(entries[x].begin(), entries[x].end());  // key, then ordinal
        p.scan_total += long(p.scan[x].size());
    }
    return p;
}

void WorkloadReads::size_for(const Workload& w, const WorkloadPlan& p) {
    // The zeros matter: bench_run writes only the slots of lookups that found a record, and 0 is
    // what the check expects for a miss.
    lookup_recno.assign(w.lookups.size(), 0);
    lookup_bytes.assign(w.lookups.size() * w.record_length, 0);
    scan_recno.resize(w.indexes.size());
    scan_keys.resize(w.indexes.size());
    for (size_t x = 0; x < w.indexes.size(); ++x) {
        // One spare entry: a system that gives more than it should is caught, not overrun.
        scan_recno[x].reserve(p.scan[x].size() + 1);
        // With 3 expected entries of 9-byte keys this reserves 36 bytes, matching the 4 record
        // numbers above.
        scan_keys[x].reserve((p.scan[x].size() + 1) * w.indexes[x].first);
    }
    refused = 0;
}

std::string workload_check(const Workload& w, const WorkloadPlan& p, const WorkloadReads& r,
                           const std::vector<int32_t>& recno) {
    std::string faults;
    int shown = 0;
    auto fault = [&](const std::string& s) {
        // Only the first five messages are kept, so a badly wrong run stays readable while the
        // string is still non-empty.
        if (shown++ < 5) faults += s + "\n";
    };
    std::unordered_map<int32_t, uint32_t> ordinal;
    // Turns the system's record numbers back into insert ordinals, the only form in which the plan
    // knows the scanned entries.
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
        // When the number is already wrong the bytes are not compared, so one bad lookup gives one
        // message.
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
    for (size_t x = 0; x < w.indexes.size(); ++x) {
        const size_t len = w.indexes[x].first;
        const auto& want = p.scan[x];
        // Sizes are compared first, since the loop below subscripts the recorded entries by the
        // expected count.
        if (r.scan_recno[x].size() != want.size()) {
            fault("scan of index " + std::to_string(x + 1) + ": " +
                  std::to_string(r.scan_recno[x].size()) + " entries, expected " +
                  std::to_string(want.size()));
            continue;
        }
        for (size_t e = 0; e < want.size(); ++e) {
            auto it = ordinal.find(r.scan_recno[x][e]);
            // The missing-number test must come first, as the iterator cannot be read at end. Keys
            // lie end to end, so entry 3 of a 9-byte index starts at byte 27.
            if (it == ordinal.end() || it->second != want[e].second ||
                std::memcmp(&r.scan_keys[x][e * len], want[e].first.data(), len) != 0) {
                fault("scan of index " + std::to_string(x + 1) + ": entry " + std::to_string(e) +
                      " out of order or wrong");
                // One misplaced entry can push all those after it out of step, so only the first
                // is reported for each index.
                break;
            }
        }
    }
    return faults;
}
