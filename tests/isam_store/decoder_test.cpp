// Files the engine made and filled, read back by a decoder of its own that knows only the
// documented layout (docs/formats.md): every byte of the data header, the record slots and
// the free chain, the key headers, the page rows, the items and the journal records is
// compared with an in-memory model of what was stored.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/host.h"
#include "isam/isam.h"
#include "support.h"

namespace {

// Assembles the value from four bytes, lowest first, so the result doesn't depend on the machine's
// byte order. The casts to uint32_t keep a top byte of 128 or more from shifting into the sign of
// an int; FF FF FF FF comes out as -1, the end mark of the free chains. There is no bounds check
// here, so callers compare the buffer size first.
int32_t rd32(const Bytes& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}
uint16_t rd16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// len counts the key bytes as the index stores them, without the zero byte that key_bytes appends.
struct KeyDef {
    int len;
    bool dups;
};

// An entry as the index orders it: key bytes, then (with duplicates) the record number.
using Entry = std::pair<std::string, int32_t>;

// keys[k] belongs to key number k + 1. A refused key keeps its empty place, so the positions stay
// aligned with the model's key list.
struct Live {
    int32_t rec;
    std::vector<Bytes> keys;  // as added (empty: refused as a duplicate)
};

// The expected state of one file pair. fill updates it beside each engine call, and Decoded later
// compares the files with it. Slots are never erased from the map, so slots.size() is also the
// highest slot number in use. The sets sort by unsigned key bytes and then by record number, which
// is the order the tree walk must produce.
struct Model {
    std::vector<Live> live;
    int32_t reclen = 0;
    std::vector<KeyDef> keys;
    std::map<int32_t, Bytes> slots;      // every slot 1..used, live or free, as it must stand
    std::vector<int32_t> free_stack;     // last freed at the back
    std::vector<std::set<Entry>> index;  // per key (0-based)
};

// A page has a 2-byte item count, a 4-byte leftmost child and room for 62 items. An item is a
// 4-byte record number, a 4-byte child, a length byte and the key, hence len + 9. A key of 8 bytes
// gives 62 * 17 + 6 = 1060.
int page_size(int len) {
    return 62 * (len + 9) + 6;
}

// The decoder. Fails the current test with a message at the first difference.
class Decoded {
  public:
    // Keeps references, not copies, so both buffers and the model must outlive the decoder.
    Decoded(const Bytes& dat, const Bytes& ix, const Model& m) : dat_(dat), ix_(ix), m_(m) {}

    // Slot 0 of the data file is the header and record n starts at n * reclen. The fixed fields
    // reach through byte 21, so a record length below 22 would let these reads run into slot 1 or
    // past the end.
    void check_data() {
        const int32_t r = m_.reclen;
        ASSERT_GE(dat_.size(), size_t(r));
        const int32_t used = int32_t(m_.slots.size());
        const int32_t head = m_.free_stack.empty() ? -1 : m_.free_stack.back();
        EXPECT_EQ(rd32(dat_, 0), head) << "free-chain head";
        EXPECT_EQ(rd32(dat_, 4), int32_t(m_.free_stack.size())) << "free count";
        EXPECT_EQ(rd32(dat_, 8), used) << "slots in use";
        EXPECT_EQ(rd32(dat_, 12), r) << "record length";
        EXPECT_EQ(rd32(dat_, 16), int32_t(m_.keys.size())) << "key count";
        EXPECT_EQ(dat_[20], 0) << "update-in-progress after close";
        EXPECT_EQ(dat_[21], 0) << "padding";
        for (int32_t i = 22; i < r; i++) ASSERT_EQ(dat_[size_t(i)], 0) << "header slot byte " << i;
        // The extra slot is the header: 3 slots of 41 bytes make a file of 164. This must hold
        // before the loop below cuts slots out of the buffer.
        ASSERT_EQ(dat_.size(), size_t(used + 1) * size_t(r)) << "data file length";
        // Free slots are compared too. Their first four bytes must be the chain link and the rest
        // the bytes of the deleted record.
        for (auto& [n, want] : m_.slots) {
            Bytes got(dat_.begin() + ptrdiff_t(n) * r, dat_.begin() + ptrdiff_t(n + 1) * r);
            ASSERT_EQ(got, want) << "slot " << n;
        }
        // Walk the chain as stored: LIFO order of the frees.
        int32_t at = head;
        // Each stored number is matched with the model before it serves as an offset, so a bad
        // link can't lead outside the buffer. With frees in the order 2, 5, 3 the head is 3, slot
        // 3 holds 5, slot 5 holds 2 and slot 2 holds -1.
        for (size_t i = m_.free_stack.size(); i-- > 0;) {
            ASSERT_EQ(at, m_.free_stack[i]);
            at = rd32(dat_, size_t(at) * size_t(r));
        }
        EXPECT_EQ(at, -1) << "chain end";
    }

    // A row holds one page of each key side by side, so page p of key k starts at p * row +
    // off[k], and row 0 holds the key headers. With keys of 1 and 8 bytes the page sizes are 626
    // and 1060 and the row is 1686; page 3 of the second key is at 3 * 1686 + 626 = 5684.
    void check_index() {
        const size_t k_count = m_.keys.size();
        size_t row = 0;
        std::vector<size_t> off;
        for (auto& k : m_.keys) {
            off.push_back(row);
            row += size_t(page_size(k.len));
        }
        ASSERT_GE(ix_.size(), row);
        ASSERT_EQ(ix_.size() % row, 0u) << "whole rows";
        // Row 0 carries headers and no pages, so page numbers run from 1 to this value.
        const int32_t rows = int32_t(ix_.size() / row) - 1;
        int32_t max_used = 0;
        for (size_t k = 0; k < k_count; k++) {
            SCOPED_TRACE("key " + std::to_string(k + 1));
            const KeyDef kd = m_.keys[k];
            const size_t h = off[k];
            const int32_t psize = page_size(kd.len);
            const int32_t free_head = rd32(ix_, h);
            const int32_t free_count = rd32(ix_, h + 4);
            const int32_t used = rd32(ix_, h + 8);
            const int32_t root = rd32(ix_, h + 16);
            EXPECT_EQ(rd32(ix_, h + 12), psize) << "page size";
            EXPECT_EQ(ix_[h + 20], kd.dups ? 1 : 0) << "duplicates byte";
            EXPECT_EQ(ix_[h + 21], 0) << "padding";
            EXPECT_EQ(rd32(ix_, h + 22), int32_t(m_.index[k].size())) << "entry count";
            for (size_t i = h + 26; i < h + size_t(psize); i++)
                ASSERT_EQ(ix_[i], 0) << "row 0 byte " << i - h << " of the key's area";
            // Keeps the later reads in bounds: page numbers are checked against used, and used may
            // not pass the rows that the file really has.
            ASSERT_LE(used, rows);
            max_used = std::max(max_used, used);
            auto page_at = [&](int32_t p) { return size_t(p) * row + h; };

            // The tree, read as stored.
            std::vector<int> seen(size_t(used) + 1, 0);
            std::vector<Entry> entries;
            // Stays -1 until the walk meets its first leaf, whose depth then binds all later
            // leaves.
            int leaf_depth = -1;
            // A local struct can't use the enclosing function's variables, so the walk carries
            // them as members; seen, entries and leaf_depth are references because their results
            // are needed after it ends.
            struct Walk {
                Decoded* d;
                const KeyDef& kd;
                std::vector<int>& seen;
                std::vector<Entry>& entries;
                int& leaf_depth;
                int32_t used, root;
                std::function<size_t(int32_t)> page_at;
                // Visits the tree in key order: the leftmost subtree, then each item followed by
                // the subtree of its own child. An ASSERT that fails in a child page returns from
                // that call alone and the parent goes on, but since no page is entered twice the
                // recursion still ends.
                void page(int32_t p, int depth) {
                    ASSERT_GE(p, 1);
                    ASSERT_LE(p, used);
                    ASSERT_EQ(seen[size_t(p)], 0) << "page " << p << " reached twice";
                    // Marks are 0 for not met, 1 for a page of the tree and 2 for a page of the
                    // free chain. A page found twice, in either place, fails.
                    seen[size_t(p)] = 1;
                    const Bytes& ix = d->ix_;
                    const size_t at = page_at(p);
                    const int count = rd16(ix, at);
                    // Pages other than the root must be at least half full, 31 of 62 items; the
                    // root may go down to one.
                    const int lo = p == root ? 1 : 31;
                    ASSERT_GE(count, lo) << "page " << p;
                    ASSERT_LE(count, 62) << "page " << p;
                    // Page numbers start at 1, so 0 can mean "no child". A page without a leftmost
                    // child is a leaf, and its items must then have no children either.
                    const int32_t left = rd32(ix, at + 2);
                    const bool leaf = left == 0;
                    if (leaf) {
                        if (leaf_depth < 0) leaf_depth = depth;
                        ASSERT_EQ(depth, leaf_depth) << "leaves at one depth";
                    } else {
                        page(left, depth + 1);
                    }
                    for (int i = 0; i < count; i++) {
                        // Items lie without gaps after the 6-byte page head. For a key of 8 bytes,
                        // item 2 starts at at + 6 + 2 * 17 = at + 40.
                        const size_t it = at + 6 + size_t(i) * size_t(kd.len + 9);
                        ASSERT_EQ(ix[it + 8], kd.len) << "key length byte, page " << p;
                        entries.emplace_back(
                            std::string(reinterpret_cast<const char*>(&ix[it + 9]), size_t(kd.len)),
                            rd32(ix, it));
                        const int32_t child = rd32(ix, it + 4);
                        ASSERT_EQ(child == 0, leaf) << "children in page " << p;
                        if (!leaf) page(child, depth + 1);
                    }
                }
            };
            // A root of 0 is an empty tree. The walk is skipped, and the size comparison below
            // then passes only if the model has no entries for this key.
            if (root != 0) {
                Walk w{this, kd, seen, entries, leaf_depth, used, root, page_at};
                w.page(root, 0);
                // A fatal failure inside the walk ends only the walk, so it has to be asked for
                // here before the half-filled entries are compared.
                if (::testing::Test::HasFatalFailure()) return;
            }
            // In order, and exactly the model's entries.
            std::vector<Entry> want(m_.index[k].begin(), m_.index[k].end());
            // (Unique values: the order by bytes alone is the same.)
            ASSERT_EQ(entries.size(), want.size());
            // The wanted list comes from a sorted set, so equality position by position also
            // proves the order of the tree.
            for (size_t i = 0; i < want.size(); i++) {
                ASSERT_EQ(entries[i], want[i]) << "entry " << i;
            }
            // Free pages: LIFO chain with its count; tree and chain cover 1..used once.
            int32_t at = free_head;
            // Bounded by the stored count, so a chain that is too long stops with at different
            // from -1 and fails after the loop. The link sits in the first four bytes of a free
            // page, where a page in use has its item count and part of its leftmost child.
            for (int32_t n = 0; n < free_count; n++) {
                ASSERT_GE(at, 1);
                ASSERT_LE(at, used);
                ASSERT_EQ(seen[size_t(at)], 0) << "free page " << at << " also in use";
                seen[size_t(at)] = 2;
                at = rd32(ix_, page_at(at));
            }
            EXPECT_EQ(at, -1) << "free page chain end";
            for (int32_t p = 1; p <= used; p++) EXPECT_NE(seen[size_t(p)], 0) << "lost page " << p;
            // Rows the key never used are still zero.
            for (int32_t p = used + 1; p <= rows; p++)
                for (size_t i = 0; i < size_t(psize); i++)
                    ASSERT_EQ(ix_[page_at(p) + i], 0) << "unused page " << p;
        }
        // The keys share the rows, so the file is as long as the key with the most pages needs.
        // Keys with 3 and 7 pages give 7 rows after row 0.
        EXPECT_EQ(rows, max_used) << "rows beyond row 0";
    }

    const Bytes& dat_;
    const Bytes& ix_;
    const Model& m_;
};

// Makes the file pair and its model from the same key list, then drives both with the same random
// operations, so a test only has to close the file and hand the bytes and the model to Decoded.
class DecoderTest : public StoreTest {
  protected:
    // Returns len + 1 bytes: key bytes from 0 to alphabet - 1, then a zero byte that is not part
    // of the stored key.
    Bytes key_bytes(std::mt19937& rng, int len, int alphabet) {
        Bytes k(size_t(len) + 1, 0);
        for (int i = 0; i < len; i++) k[size_t(i)] = uint8_t(rng() % unsigned(alphabet));
        return k;
    }

    // Random adds and deletes of records and their keys, mirrored in the model.
    void fill(IsamFile* f, Model& m, std::mt19937& rng, int steps,
              const std::function<void()>& before_op = nullptr,
              const std::function<void()>& after_op = nullptr) {
        std::vector<Live>& live = m.live;
        // Puts the hooks around each engine call, not around a whole step: adding a record to a
        // file with three keys is four operations. An ASSERT inside body leaves only that lambda,
        // which is why the step loop asks HasFatalFailure.
        auto op = [&](auto&& body) {
            if (before_op) before_op();
            body();
            if (after_op) after_op();
        };
        for (int s = 0; s < steps && !HasFatalFailure(); s++) {
            // With no live record the step must be an add. Otherwise about 62 in 100 are, so the
            // file grows while deletes keep feeding the free chains.
            const bool add = live.empty() || rng() % 100 < 62;
            if (add) {
                Bytes rec(size_t(m.reclen));
                for (auto& c : rec) c = uint8_t(rng());
                int32_t n = 0;
                // A new record takes the slot freed last, and a new slot only when none is free.
                // With slots 1 to 5 and frees 2, then 4, the next adds get 4, 2 and 6.
                const int32_t want_n =
                    m.free_stack.empty() ? int32_t(m.slots.size()) + 1 : m.free_stack.back();
                op([&] { ASSERT_EQ(isam_add_record(f, &n, rec.data()), 0) << IsamStatus; });
                ASSERT_EQ(n, want_n);
                if (!m.free_stack.empty()) m.free_stack.pop_back();
                // Replaces the whole slot, and with it any chain link left there while it was
                // free.
                m.slots[n] = rec;
                Live l{n, {}};
                for (size_t k = 0; k < m.keys.size(); k++) {
                    // Small alphabets on the duplicate keys make many equal values;
                    // zero bytes inside keys are stored as they are.
                    const KeyDef kd = m.keys[k];
                    Bytes kb = key_bytes(rng, kd.len, kd.dups ? 3 : 256);
                    // Set after the alphabet is applied, so the first byte is 1 to 250 on all
                    // keys, while later bytes may be zero.
                    if (kd.len > 0) kb[0] = uint8_t(1 + rng() % 250);  // never an empty text
                    // Drops the final zero byte, as the index entry holds exactly len bytes.
                    const Entry e{std::string(kb.begin(), kb.end() - 1), n};
                    // Looks for the value alone. The set's own lookup would include the record
                    // number and so miss an equal key that belongs to another record.
                    bool exists = false;
                    for (auto& x : m.index[k])
                        if (x.first == e.first) exists = true;
                    uint16_t st = 0;
                    op([&] { st = isam_add_key(f, int(k) + 1, n, kb.data()); });
                    // A unique key that exists already must be refused with 10230 and leave the
                    // index as it was. The record itself stays, and the emptied kb tells the later
                    // delete that there is no entry to remove.
                    if (!kd.dups && exists) {
                        ASSERT_EQ(st, 10230);
                        kb.clear();
                    } else {
                        ASSERT_EQ(st, 0) << "add key " << k + 1;
                        m.index[k].insert(e);
                    }
                    l.keys.push_back(kb);
                }
                live.push_back(l);
            } else {
                const size_t i = rng() % live.size();
                // A copy, because the element is erased from the list before its keys are deleted.
                Live l = live[i];
                live.erase(live.begin() + ptrdiff_t(i));
                for (size_t k = 0; k < l.keys.size(); k++) {
                    if (l.keys[k].empty()) continue;
                    op([&] {
                        ASSERT_EQ(isam_delete_key(f, int(k) + 1, l.rec, l.keys[k].data()), 0);
                    });
                    m.index[k].erase({std::string(l.keys[k].begin(), l.keys[k].end() - 1), l.rec});
                }
                op([&] { ASSERT_EQ(isam_delete_record(f, l.rec), 0) << IsamStatus; });
                // Taken before the push, since the freed slot must point to the previous head.
                // With the stack at 2, 4, freeing slot 7 writes 4 into its first four bytes and
                // makes the stack 2, 4, 7. The other bytes of the record are expected to stay.
                const int32_t prev = m.free_stack.empty() ? -1 : m.free_stack.back();
                Bytes& slot = m.slots[l.rec];
                put_long_at(slot, 0, prev);
                m.free_stack.push_back(l.rec);
            }
        }
    }

    // Creates the empty file pair F along with the model, so both start from the same record
    // length and keys.
    Model new_model(int32_t reclen, std::vector<KeyDef> keys) {
        Model m;
        m.reclen = reclen;
        m.keys = keys;
        m.index.resize(keys.size());
        std::vector<std::pair<int, int>> spec;
        for (auto& k : keys) spec.push_back({k.len, k.dups ? 1 : 0});
        make("F", reclen, spec);
        return m;
    }
};

TEST_F(DecoderTest, FilledFilePairDecodesToTheModel) {
    for (bool journal : {false, true}) {
        SCOPED_TRACE(journal ? "journal" : "no journal");
        Model m = new_model(41, {{1, true}, {8, false}, {30, true}, {5, false}});
        IsamFile* f = open("F", journal);
        ASSERT_NE(f, nullptr);
        std::mt19937 rng(journal ? 7 : 3);
        fill(f, m, rng, journal ? 300 : 1500);
        ASSERT_FALSE(HasFatalFailure());
        // The close has to come before the reading: the decoder expects the update-in-progress
        // byte to be 0 and all pages to be in the file.
        ASSERT_EQ(isam_close_file(&f), 0);
        Bytes dat = read_host_file(host("F.DAT")), ix = read_host_file(host("F.IX"));
        Decoded d(dat, ix, m);
        d.check_data();
        d.check_index();
        if (journal) {
            EXPECT_EQ(read_host_file(host("F.DIA")).size(), 1u)
                << "journal reset after each change";
        } else {
            EXPECT_FALSE(host_file_exists(host("F.DIA")));
        }
    }
}

// Three files share a pool of 8 buffers, their changes interleaved: pages of one file are
// written back while another changes, and each pair still decodes to its own model.
TEST_F(DecoderTest, InterleavedFilesSharingTheSmallestPoolStayApart) {
    const std::vector<std::vector<KeyDef>> defs = {
        {{8, false}, {3, true}}, {{30, true}}, {{2, true}, {12, false}, {1, true}}};
    std::vector<Model> models;
    std::vector<IsamFile*> files;
    for (size_t i = 0; i < defs.size(); ++i) {
        Model m;
        // Gives record lengths 22, 31 and 40. At 22 the header fields fill slot 0 exactly, with no
        // unused bytes behind them.
        m.reclen = int32_t(22 + 9 * i);
        m.keys = defs[i];
        m.index.resize(defs[i].size());
        std::vector<std::pair<int, int>> spec;
        for (auto& k : defs[i]) spec.push_back({k.len, k.dups ? 1 : 0});
        const std::string name = "I" + std::to_string(i);
        make(name, m.reclen, spec);
        models.push_back(m);
        files.push_back(open(name, i == 1));  // the second one journals
        ASSERT_NE(files.back(), nullptr);
    }
    std::mt19937 rng(99);
    for (int round = 0; round < 120; ++round) {
        const size_t i = rng() % files.size();
        // Short runs of 8 steps switch between the files often. The single generator serves the
        // choice of file and the contents, so the whole sequence repeats from its seed.
        fill(files[i], models[i], rng, 8);
        ASSERT_FALSE(HasFatalFailure());
    }
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        ASSERT_EQ(isam_close_file(&files[i]), 0);
        const std::string name = "I" + std::to_string(i);
        Bytes dat = read_host_file(host(name + ".DAT")), ix = read_host_file(host(name + ".IX"));
        Decoded d(dat, ix, models[i]);
        d.check_data();
        d.check_index();
    }
}

// Every journal record, decoded on its own: header images and page records equal the files as
// they stood before the operation, each region and page at most once, every page of the tree
// that the operation changed has its before-image, and the link to restore is the old link.
TEST_F(DecoderTest, JournalRecordsAreTheBeforeImagesOfWhatEachOperationChanged) {
    Model m = new_model(23, {{2, true}, {30, false}, {9, true}});
    IsamFile* f = open("F", true);
    ASSERT_NE(f, nullptr);
    std::vector<size_t> off;
    size_t row = 0;
    for (auto& k : m.keys) {
        off.push_back(row);
        row += size_t(page_size(k.len));
    }
    // The two files as they stood before the current operation, and the longest journal seen
    // during it.
    Bytes dat0, ix0, fullest;
    struct Ctx {
        std::string path;
        Bytes* fullest;
    } ctx{host("F.DIA"), &fullest};
    int ops = 0, pages_checked = 0, links_checked = 0, key_links = 0;
    // Runs before each engine call. The journal is back to one byte when the call returns, so its
    // records can only be caught on the way: the hook reads it at commits and keeps the longest
    // copy. The hook lambda captures nothing and reaches its state through the ctx pointer.
    auto before = [&] {
        dat0 = read_host_file(host("F.DAT"));
        ix0 = read_host_file(host("F.IX"));
        fullest.clear();
        host_fault_hook(
            HOST_OP_COMMIT,
            [](unsigned, long, void* c) {
                auto* x = static_cast<Ctx*>(c);
                Bytes now = read_host_file(x->path);
                if (now.size() > x->fullest->size()) *x->fullest = now;
            },
            &ctx);
    };
    auto after = [&] {
        host_fault_clear();
        ops++;
        const Bytes dat1 = read_host_file(host("F.DAT")), ix1 = read_host_file(host("F.IX"));
        // Holds only if the hook ran and found a journal that wasn't empty, even for an operation
        // that was refused as a duplicate.
        ASSERT_GE(fullest.size(), 1u);
        std::set<int> regions;
        std::map<int, Bytes> last_image;  // replayed in order, the last one of a region stands
        std::set<std::pair<int, int32_t>> pages;
        // Records start after the journal's first byte, the one that remains after a reset.
        size_t at = 1;
        while (at < fullest.size()) {
            ASSERT_LE(at + 2, fullest.size());
            // The first two bytes tell the records apart: 1000 is a header image, while 1 to 62 is
            // a page record and at the same time its item count.
            const int kind = rd16(fullest, at);
            if (kind == 1000) {
                // 34 bytes are the kind, the region number, a 26-byte header image and a 4-byte
                // link. Region 0 is the data header and region k the header of key k.
                ASSERT_LE(at + 34, fullest.size()) << "torn header record";
                const int region = rd16(fullest, at + 2);
                ASSERT_LE(size_t(region), m.keys.size());
                regions.insert(region);
                Bytes img(fullest.begin() + ptrdiff_t(at) + 4,
                          fullest.begin() + ptrdiff_t(at) + 30);
                const int32_t link = rd32(fullest, at + 30);
                last_image[region] = img;
                // A link of -2 means there is none to restore. Otherwise it belongs to the slot or
                // page at the head of the chain in this image, and must equal the first four bytes
                // stored there before the operation.
                if (link != -2) {
                    ASSERT_GE(rd32(img, 0), 1) << "a link to restore needs a chain head";
                }
                int32_t slot_at_head = 0;
                if (link != -2 && region == 0) {
                    slot_at_head = rd32(dat0, size_t(rd32(img, 0)) * size_t(m.reclen));
                } else if (link != -2) {
                    slot_at_head = rd32(ix0, size_t(rd32(img, 0)) * row + off[size_t(region - 1)]);
                }
                if (link != -2) {
                    EXPECT_EQ(link, slot_at_head) << "link to restore";
                    links_checked++;
                    if (region > 0) key_links++;
                }
                at += 34;
            } else {
                ASSERT_GE(kind, 1) << "record kind at " << at;
                ASSERT_LE(kind, 62) << "record kind at " << at;
                ASSERT_LE(at + 6, fullest.size());
                const int key = rd16(fullest, at + 2);
                ASSERT_GE(key, 1);
                ASSERT_LE(size_t(key), m.keys.size());
                const size_t isz = size_t(m.keys[size_t(key - 1)].len + 9);
                // Six bytes stand before the items, and the page number and leftmost child follow
                // them. For a key of 30 bytes, 40 items make 40 * 39 + 14 = 1574 bytes.
                const size_t len = size_t(kind) * isz + 14;
                ASSERT_LE(at + len, fullest.size()) << "torn page record";
                const int32_t page = rd32(fullest, at + 6 + size_t(kind) * isz);
                const int32_t left = rd32(fullest, at + 10 + size_t(kind) * isz);
                EXPECT_TRUE(pages.insert({key, page}).second) << "page " << page << " twice";
                const size_t h = off[size_t(key - 1)];
                ASSERT_GE(page, 1);
                // Only pages in use before the operation may have a before-image; a page added
                // past the old end had no earlier content to keep.
                ASSERT_LE(page, rd32(ix0, h + 8)) << "journaled page not in use before";
                const size_t p0 = size_t(page) * row + h;
                EXPECT_EQ(rd16(ix0, p0), kind) << "item count of page " << page;
                EXPECT_EQ(rd32(ix0, p0 + 2), left) << "leftmost child of page " << page;
                // The record's first six bytes match the page head except that the key number
                // takes the place of the child's low half. The complete child number is the one
                // stored behind the items.
                EXPECT_EQ(rd16(fullest, at + 4), rd16(ix0, p0 + 4)) << "high half of the child";
                EXPECT_EQ(0, std::memcmp(&fullest[at + 6], &ix0[p0 + 6], size_t(kind) * isz))
                    << "items of page " << page;
                pages_checked++;
                at += len;
            }
        }
        // Replay leaves each region's header as it stood before the operation.
        for (auto& [region, img] : last_image) {
            // The data header's fields end at byte 21, so just 22 of the image's 26 bytes are
            // compared; a key header uses all 26.
            if (region == 0) {
                EXPECT_EQ(Bytes(img.begin(), img.begin() + 22),
                          Bytes(dat0.begin(), dat0.begin() + 22))
                    << "data header image";
            } else {
                const size_t h = off[size_t(region - 1)];
                EXPECT_EQ(img, Bytes(ix0.begin() + ptrdiff_t(h), ix0.begin() + ptrdiff_t(h) + 26))
                    << "key header image " << region;
            }
        }
        // Whatever changed has its before-image.
        if (std::memcmp(dat0.data(), dat1.data(), 20) != 0) {
            // The comparison covers bytes 0 to 19. The update-in-progress byte at 20 is left out,
            // so a change of that byte alone asks for no record.
            EXPECT_TRUE(regions.count(0)) << "data header changed without a record";
        }
        for (size_t k = 0; k < m.keys.size(); k++) {
            const size_t h = off[k];
            if (std::memcmp(&ix0[h], &ix1[h], 26) != 0) {
                EXPECT_TRUE(regions.count(int(k) + 1)) << "key header " << k + 1;
            }
            // Pages of the tree before the operation (in use and not on the free chain).
            const int32_t used0 = rd32(ix0, h + 8);
            std::set<int32_t> free0;
            // Stops at the chain end or after the stored count, whichever comes first.
            for (int32_t p = rd32(ix0, h), n = 0; p != -1 && n < rd32(ix0, h + 4); n++) {
                free0.insert(p);
                p = rd32(ix0, size_t(p) * row + h);
            }
            const size_t isz = size_t(m.keys[k].len + 9);
            for (int32_t p = 1; p <= used0; p++) {
                // A free page has no items to bring back; its link is covered by the header record
                // checked above.
                if (free0.count(p)) continue;
                const size_t p0 = size_t(p) * row + h;
                // Length of the page's meaningful part. Bytes behind the last item may change
                // without a record. With 40 items of a 9-byte key it is 6 + 40 * 18 = 726.
                const size_t sig = 6 + rd16(ix0, p0) * isz;
                const bool same =
                    rd16(ix0, p0) == rd16(ix1, p0) && std::memcmp(&ix0[p0], &ix1[p0], sig) == 0;
                if (!same) {
                    EXPECT_TRUE(pages.count({int(k) + 1, p}))
                        << "page " << p << " of key " << k + 1 << " changed without a record";
                }
            }
        }
        EXPECT_EQ(read_host_file(host("F.DIA")).size(), 1u) << "journal reset";
    };
    std::mt19937 rng(11);
    fill(f, m, rng, 200, before, after);
    ASSERT_FALSE(HasFatalFailure());
    host_fault_clear();
    ASSERT_EQ(isam_close_file(&f), 0);
    printf("%d operations, %d page records, %d links (%d of pages)\n", ops, pages_checked,
           links_checked, key_links);
    // These minimums keep the test from passing on a run that hardly reached the page and link
    // checks.
    EXPECT_GT(ops, 400);
    EXPECT_GT(pages_checked, 200);
    EXPECT_GT(links_checked, 10);
    EXPECT_GT(key_links, 0);  // pages taken again from an index's free chain
    Bytes dat = read_host_file(host("F.DAT")), ix = read_host_file(host("F.IX"));
    Decoded d(dat, ix, m);
    d.check_data();
    d.check_index();
}

}  // namespace

namespace {

// A file pair as another program may have left it: the unused bytes of the header slot and of
// row 0 hold other values. The engine reads such a pair, extends it, and leaves those bytes as
// they were, while the records and keys still decode to the model.
TEST_F(DecoderTest, BytesTheFormatLeavesUnusedAreKeptAsFound) {
    Model m = new_model(64, {{6, false}, {4, true}});
    IsamFile* f = open("F");
    ASSERT_NE(f, nullptr);
    std::mt19937 rng(5);
    fill(f, m, rng, 300);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(isam_close_file(&f), 0);
    Bytes dat = read_host_file(host("F.DAT")), ix = read_host_file(host("F.IX"));
    // 936 and 812 bytes, so the second key's header starts at 936 and its unused part runs from
    // 962 to 1747.
    const size_t p1 = size_t(page_size(6)), p2 = size_t(page_size(4));
    // The planted values change with the position, so bytes that were moved, and not just cleared,
    // would show up too.
    for (size_t i = 22; i < 64; ++i) dat[i] = uint8_t(0xA0 + i);
    for (size_t i = 26; i < p1; ++i) ix[i] = uint8_t(i * 7);
    for (size_t i = p1 + 26; i < p1 + p2; ++i) ix[i] = uint8_t(i * 11);
    write_host_file(host("F.DAT"), dat);
    write_host_file(host("F.IX"), ix);

    // Model and generator carry on from the first fill. The pair is changed once with the journal
    // and once without, so both ways of writing have to keep the planted bytes.
    f = open("F", true);
    ASSERT_NE(f, nullptr);
    fill(f, m, rng, 200);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(isam_close_file(&f), 0);
    f = open("F");
    ASSERT_NE(f, nullptr);
    fill(f, m, rng, 200);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(isam_close_file(&f), 0);

    const Bytes dat2 = read_host_file(host("F.DAT")), ix2 = read_host_file(host("F.IX"));
    for (size_t i = 22; i < 64; ++i) EXPECT_EQ(dat2[i], uint8_t(0xA0 + i)) << "header slot " << i;
    for (size_t i = 26; i < p1; ++i) ASSERT_EQ(ix2[i], uint8_t(i * 7)) << "row 0 of key 1, " << i;
    for (size_t i = p1 + 26; i < p1 + p2; ++i)
        ASSERT_EQ(ix2[i], uint8_t(i * 11)) << "row 0 of key 2, " << i;
    // Zero the planted bytes again; everything else is what the model says.
    Bytes dz = dat2, iz = ix2;
    // Needed because check_data and check_index insist on zeros in these ranges. The work is done
    // on copies, after the planted values have been checked in the originals.
    std::fill(dz.begin() + 22, dz.begin() + 64, 0);
    std::fill(iz.begin() + 26, iz.begin() + ptrdiff_t(p1), 0);
    std::fill(iz.begin() + ptrdiff_t(p1) + 26, iz.begin() + ptrdiff_t(p1 + p2), 0);
    Decoded d(dz, iz, m);
    d.check_data();
    d.check_index();
}

}  // namespace
