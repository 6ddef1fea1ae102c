// B-tree search and stepping of one index. The rules of the tree (B1..B10)
// are at the top of btree_change.cpp.
//
// Pages come from the page cache. Searching and stepping change nothing and
// pin nothing: each image is used only until the next page is loaded, which
// may reuse its buffer, and the path keeps page numbers (rule B6).
#include "isam/btree.h"

#include <cstring>

#include "isam/btree_util.h"

// Rule B2: the one order of every index.
int ix_compare(const uint8_t* a, int32_t ref_a, const uint8_t* b, int32_t ref_b, bool duplicates) {
    // Byte 0 of a counted key is its length, so the texts start at index 1. When one key is a
    // prefix of the other the shorter sorts first: "AB" comes before "ABC".
    const int la = a[0], lb = b[0];
    const int n = la < lb ? la : lb;
    for (int i = 1; i <= n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    if (la != lb) return la < lb ? -1 : 1;
    if (duplicates) {
        if (ref_a != ref_b) return ref_a < ref_b ? -1 : 1;
    }
    return 0;
}

namespace {

// Big-endian 8-byte word at b: comparing two of them compares the 8 bytes as unsigned bytes.
inline uint64_t be64_at(const uint8_t* b) {
    uint64_t v;
    std::memcpy(&v, b, sizeof v);
    return __builtin_bswap64(v);
}

// The order of rule B2 for two key texts of one length n (no length bytes): negative, zero or
// positive as memcmp gives it. Keys of 8 bytes or more go in 8-byte words, the last word
// ending at byte n (it may overlap the one before, whose bytes were equal).
inline int key_text_compare(const uint8_t* a, const uint8_t* b, int n) {
    // The word loop reads 8 whole bytes at a time, so a shorter text must not reach it.
    if (n < 8) return std::memcmp(a, b, size_t(n));
    int i = 0;
    for (;;) {
        // With n = 11 the words start at bytes 0 and 3: i goes from 0 to 8 and is pulled back to
        // 3, so no byte past the text is read. Bytes 3 to 7 are compared twice, harmlessly,
        // because they were already found equal.
        if (i > n - 8) i = n - 8;
        const uint64_t x = be64_at(a + i), y = be64_at(b + i);
        if (x != y) return x < y ? -1 : 1;
        if (i == n - 8) return 0;
        i += 8;
    }
}

}  // namespace

// Binary search in one page image. On a miss hi is the last item below the key, or -1 when the key
// is below them all or the page is empty; that is the index ix_child_of needs to go on down. On a
// hit mid is the item and hi is not meant for descending.
PageSearch ix_search_page(const Page* p, const uint8_t* key, int32_t ref, bool duplicates) {
    int lo = 0, hi = page_count(p) - 1, mid = 0;
    const int n = key[0];
    if (n + ITEM_HEAD_SIZE == p->item_size) {
        // Every stored item's length byte is L (rule B3): the search key has it too, so the
        // texts compare in place, and the reference only between equal texts of an index with
        // duplicates.
        const uint8_t* items = p->bytes + PAGE_HEAD_SIZE;
        const size_t step = size_t(p->item_size);
        while (hi >= lo) {
            mid = (lo + hi) >> 1;
            const uint8_t* item = items + size_t(mid) * step;
            int r = key_text_compare(key + 1, item + ITEM_KEY_LENGTH + 1, n);
            // Without duplicates the reference plays no part, so an equal text is a hit whatever
            // ref the caller passed.
            if (r == 0 && duplicates) {
                const int32_t other = item_ref(item);
                r = ref < other ? -1 : ref > other ? 1 : 0;
            }
            // Equality takes both branches, which ends the loop and leaves a gap of two between lo
            // and hi. For items 10, 20, 30 and key 20: mid = 1, then hi = 0 and lo = 2, so exact.
            // For key 25: lo = 2, then hi = 1, a gap of one, and item 1 is the greatest below.
            if (r <= 0) hi = mid - 1;
            if (r >= 0) lo = mid + 1;
        }
    } else {
        while (hi >= lo) {
            mid = (lo + hi) >> 1;
            const uint8_t* item = page_item(p, mid);
            const int r = ix_compare(key, ref, item_key(item), item_ref(item), duplicates);
            if (r <= 0) hi = mid - 1;
            if (r >= 0) lo = mid + 1;
        }
    }
    PageSearch s;
    s.exact = lo - hi > 1;
    s.mid = mid;
    s.hi = hi;
    return s;
}

Page* ix_load(IsamFile* f, int key, int32_t page_no) {
    Page* p = page_get(f, page_no, key);
    if (p == nullptr) return nullptr;
    if (page_count(p) > PAGE_ITEMS) {  // page_get refuses this; a cached image cannot have it
        IsamStatus = ISAM_PAGE_DAMAGED;
        return nullptr;
    }
    return p;
}

// The child of item i holds the entries between items i and i + 1; index -1 stands for the
// leftmost child, with the entries below item 0. A result of 0 means there is no child, which is
// how the walks recognise a leaf.
int32_t ix_child_of(const Page* p, int index) {
    if (index < 0) return page_leftmost(p);
    return item_child(page_item(p, index));
}

// Rule B3: no descent deeper than 8 levels, none back onto its own path.
bool ix_path_guard(const PathLevel* path, int depth, int32_t page_no) {
    // depth is the path slot about to be filled, so this test must come before the caller writes
    // path[depth].
    if (depth >= MAX_PATH_DEPTH) {
        IsamStatus = ISAM_PAGE_DAMAGED;
        return false;
    }
    // A damaged link back to an ancestor would otherwise send the descent round in a circle.
    for (int i = 0; i < depth; ++i) {
        if (path[i].page == page_no) {
            IsamStatus = ISAM_PAGE_DAMAGED;
            return false;
        }
    }
    return true;
}

namespace {

// In memory the walks use -1 for "no level"; the descriptor keeps depth unsigned, with NO_POSITION
// in its place.
void set_depth(KeyDescriptor& kd, int d) {
    kd.depth = d < 0 ? NO_POSITION : uint8_t(d);
}
int get_depth(const KeyDescriptor& kd) {
    return kd.depth == NO_POSITION ? -1 : int(kd.depth);
}

// Copies key and reference out of the page image, so the caller's result outlives the next page
// load.
void give_item(const KeyDescriptor& kd, const uint8_t* item, uint8_t* text, int32_t* ref) {
    ix_key_to_bytes(kd.key_length, item_key(item), text);
    *ref = item_ref(item);
}

}  // namespace

// Descends from the root, recording page and index at each level. Entries sit in inner pages as
// well as leaves, so a hit may end the descent early. The position is valid after a miss too, and
// ix_next_key, ix_search_key and ix_find_key_dir build on that.
bool ix_find(IsamFile* f, int key, int32_t* ref, const uint8_t* counted) {
    KeyDescriptor& kd = f->keys[key];
    const bool dup = kd.duplicates != 0;
    // Stays false until the path is complete, so an error on the way down cannot leave a
    // half-built path in use.
    kd.position_valid = false;
    int d = -1;
    int32_t page_no = kd.root;
    bool found = false;
    while (page_no != 0 && !found) {
        if (!ix_path_guard(kd.path, d + 1, page_no)) {
            set_depth(kd, -1);
            return false;
        }
        ++d;
        kd.path[d].page = page_no;
        kd.path[d].index = -1;
        Page* p = ix_load(f, key, page_no);
        if (p == nullptr) {
            set_depth(kd, -1);
            return false;
        }
        const PageSearch s = ix_search_page(p, counted, *ref, dup);
        if (s.exact) {
            *ref = item_ref(page_item(p, s.mid));
            kd.path[d].index = int16_t(s.mid);
            found = true;
        } else {
            // The index kept for an inner page is the item just left of the child taken. Climbing
            // back relies on it.
            kd.path[d].index = int16_t(s.hi);
            page_no = ix_child_of(p, s.hi);
        }
    }
    // A level with index -1 has no item below the key, so the predecessor is in the nearest
    // ancestor with an index of 0 or more. Example: root [50], right leaf [60, 70], key 55. The
    // leaf gives -1, the root gives 0, and the position becomes entry 50. If no level qualifies, d
    // ends at -1: before the first entry.
    if (!found) {
        while (d >= 0 && kd.path[d].index == -1) --d;
    }
    set_depth(kd, d);
    kd.position_valid = true;
    if (!found) {
        IsamStatus = ISAM_SEARCH_MISS;
        return false;
    }
    return true;
}

// The successor of an entry is the leftmost entry of the subtree to its right, or, without such a
// subtree, the next item in the page or in the nearest ancestor that still has one.
bool ix_next_key(IsamFile* f, int key, int32_t* ref, uint8_t* text) {
    KeyDescriptor& kd = f->keys[key];
    if (!kd.position_valid) {
        if (!kd.resume_allowed) {
            IsamStatus = ISAM_NEXT_POSITION_LOST;
            return false;
        }
        uint8_t counted[32];
        ix_bytes_to_key(kd.key_length, text, counted);
        int32_t r = *ref;
        // Both outcomes suit the step below: after a hit it moves past the entry, after a miss it
        // moves from the greatest entry below to the first one above. Only a miss is forgiven;
        // other failures go to the caller.
        if (!ix_find(f, key, &r, counted)) {
            if (IsamStatus != ISAM_SEARCH_MISS) return false;
            IsamStatus = ISAM_OK;
        }
    }
    // Every error return below leaves the position invalid, because the path may be partly
    // rewritten by then.
    kd.position_valid = false;
    int d = get_depth(kd);
    int32_t page_no;
    // Without a current entry the walk starts at the root and keeps left, which yields the first
    // entry.
    if (d < 0) {
        page_no = kd.root;
    } else {
        Page* p = ix_load(f, key, kd.path[d].page);
        if (p == nullptr) return false;
        const int i = kd.path[d].index;
        page_no = ix_child_of(p, i);
        if (page_no == 0 && i + 1 < page_count(p)) {
            // The common step: in a leaf, with an item after the current one. What the walk
            // below would do, without loading the leaf again.
            kd.path[d].index = int16_t(i + 1);
            give_item(kd, page_item(p, i + 1), text, ref);
            kd.position_valid = true;
            return true;
        }
    }
    while (page_no != 0) {
        if (!ix_path_guard(kd.path, d + 1, page_no)) return false;
        ++d;
        kd.path[d].page = page_no;
        // Index -1 means "before item 0", so the common index + 1 below picks the first item of
        // the leaf.
        kd.path[d].index = -1;
        set_depth(kd, d);
        Page* p = ix_load(f, key, page_no);
        if (p == nullptr) return false;
        page_no = page_leftmost(p);
    }
    if (d >= 0) {
        Page* p = ix_load(f, key, kd.path[d].page);
        if (p == nullptr) return false;
        // Climbs out of exhausted pages. Example: root [50], left leaf [10, 20], position at 20.
        // In the leaf 1 + 1 is not below 2, so the walk goes up; the root's index is -1, and its
        // item 0, entry 50, is next.
        while (d >= 1 && kd.path[d].index + 1 >= page_count(p)) {
            --d;
            p = ix_load(f, key, kd.path[d].page);
            if (p == nullptr) {
                set_depth(kd, d);
                return false;
            }
        }
        if (kd.path[d].index + 1 < page_count(p)) {
            kd.path[d].index = int16_t(kd.path[d].index + 1);
            give_item(kd, page_item(p, kd.path[d].index), text, ref);
        } else {
            // Past the end the position becomes "none" but stays valid, so another ix_next_key
            // starts again at the first entry and ix_prev_key gives the last. An empty index ends
            // here with the same status.
            d = -1;
        }
    }
    set_depth(kd, d);
    kd.position_valid = true;
    if (d < 0) {
        IsamStatus = ISAM_AT_LAST;
        return false;
    }
    return true;
}

// Mirror of ix_next_key: the predecessor is the rightmost entry of the subtree left of the current
// item, else the item before it, else the nearest ancestor item to the left.
bool ix_prev_key(IsamFile* f, int key, int32_t* ref, uint8_t* text) {
    KeyDescriptor& kd = f->keys[key];
    if (!kd.position_valid) {
        if (!kd.resume_allowed) {
            IsamStatus = ISAM_PREV_POSITION_LOST;
            return false;
        }
        int32_t r = *ref;
        // The probe works on copies, since a hit rewrites the text buffer and the reference, and
        // the second search needs the caller's originals.
        uint8_t copy[MAX_KEY_LENGTH + 1];
        std::memcpy(copy, text, size_t(kd.key_length) + 1);
        if (!ix_find_key_dir(f, key, &r, copy, 0)) {
            if (IsamStatus != ISAM_NO_EXACT_MATCH) return false;
            IsamStatus = ISAM_OK;
            // After a miss the entry below is already the answer, so it is returned without a
            // further step, which would skip it.
            return ix_find_key_dir(f, key, ref, text, -1);
        }
    }
    kd.position_valid = false;
    int d = get_depth(kd);
    int32_t page_no;
    if (d < 0) {
        page_no = kd.root;
    } else {
        Page* p = ix_load(f, key, kd.path[d].page);
        if (p == nullptr) return false;
        const int old = kd.path[d].index;
        if (old < 0) {
            page_no = 0;
        } else {
            // The index moves to old - 1 before the descent. If the left subtree exists its last
            // entry wins; if not, this index already names the predecessor, or is -1 and forces a
            // climb.
            kd.path[d].index = int16_t(old - 1);
            page_no = ix_child_of(p, old - 1);
        }
    }
    while (page_no != 0) {
        if (!ix_path_guard(kd.path, d + 1, page_no)) return false;
        Page* p = ix_load(f, key, page_no);
        if (p == nullptr) return false;
        ++d;
        kd.path[d].page = page_no;
        kd.path[d].index = int16_t(page_count(p) - 1);
        set_depth(kd, d);
        page_no = ix_child_of(p, page_count(p) - 1);
    }
    // Climbing needs no page loads here: an index of 0 or more already names the item to the left,
    // whereas ix_next_key must know each page's item count.
    if (d >= 0) {
        while (d >= 1 && kd.path[d].index < 0) --d;
        if (kd.path[d].index < 0) {
            d = -1;
        } else {
            Page* p = ix_load(f, key, kd.path[d].page);
            if (p == nullptr) return false;
            if (kd.path[d].index >= page_count(p)) {  // a page changed under a stale path
                IsamStatus = ISAM_PAGE_DAMAGED;
                return false;
            }
            give_item(kd, page_item(p, kd.path[d].index), text, ref);
        }
    }
    set_depth(kd, d);
    kd.position_valid = true;
    if (d < 0) {
        IsamStatus = ISAM_AT_FIRST;
        return false;
    }
    return true;
}

// Unlike a lost position, this state does not make the next step search again or fail.
void ix_forget_position(IsamFile* f, int key) {
    f->keys[key].depth = NO_POSITION;
    f->keys[key].position_valid = true;
}

// With the reference set to 0, a miss leaves the position just below (text, 0), and one step
// forward gives the first entry at or above it.
bool ix_search_key(IsamFile* f, int key, int32_t* ref, uint8_t* text) {
    KeyDescriptor& kd = f->keys[key];
    uint8_t counted[32];
    ix_bytes_to_key(kd.key_length, text, counted);
    *ref = 0;
    bool ok = ix_find(f, key, ref, counted);
    if (ok) {
        ix_key_to_bytes(kd.key_length, counted, text);
        return true;
    }
    if (IsamStatus == ISAM_SEARCH_MISS) {
        IsamStatus = ISAM_OK;
        ok = ix_next_key(f, key, ref, text);
    }
    // Running off the end is folded into one public status; a failure outside these codes, such as
    // a damaged page, keeps its own.
    if (!ok && (IsamStatus == ISAM_SEARCH_MISS ||
                (IsamStatus >= ISAM_ABSENT_FIRST && IsamStatus <= ISAM_ABSENT_LAST)))
        IsamStatus = ISAM_NO_KEY_AT_OR_ABOVE;
    return ok;
}

bool ix_find_key_dir(IsamFile* f, int key, int32_t* ref, uint8_t* text, int direction) {
    KeyDescriptor& kd = f->keys[key];
    uint8_t counted[32];
    ix_bytes_to_key(kd.key_length, text, counted);
    if (ix_find(f, key, ref, counted)) {
        ix_key_to_bytes(kd.key_length, counted, text);
        return true;
    }
    if (IsamStatus != ISAM_SEARCH_MISS) return false;
    IsamStatus = ISAM_OK;
    if (direction > 0) return ix_next_key(f, key, ref, text);
    if (direction < 0) {
        // ix_find has already placed the position on the greatest entry below, so the item is read
        // there and not stepped to.
        const int d = get_depth(kd);
        if (d < 0) {
            IsamStatus = ISAM_AT_FIRST;
            return false;
        }
        Page* p = ix_load(f, key, kd.path[d].page);
        if (p == nullptr) return false;
        const int i = kd.path[d].index;
        if (i < 0 || i >= page_count(p)) {
            IsamStatus = ISAM_PAGE_DAMAGED;
            return false;
        }
        give_item(kd, page_item(p, i), text, ref);
        return true;
    }
    IsamStatus = ISAM_NO_EXACT_MATCH;
    return false;
}

// Empties the index by resetting its descriptor; the pages are not visited one by one. With
// journalling, the header goes to the journal before any field changes.
bool ix_clear_index(IsamFile* f, int key) {
    KeyDescriptor& kd = f->keys[key];
    if (f->journal) journal_begin_operation(f);
    if (!file_begin_update(f)) return false;
    if (f->journal) {
        // The image must be built here, while kd still holds the old root and counts.
        uint8_t image[HEADER_IMAGE_SIZE];
        header_image(f, key, image);
        if (!journal_write_header(f, key, image, JOURNAL_NO_LINK)) return false;
        if (file_commits_now(f) && !journal_commit(f)) return false;
    }
    page_drop_key(f, key);
    kd.entries = 0;
    kd.free_head = -1;
    kd.free_count = 0;
    kd.slots_used = 0;
    kd.root = 0;
    kd.depth = NO_POSITION;
    // A step after clearing must search again or report a lost position; the old path names pages
    // of the discarded tree.
    kd.position_valid = false;
    // Without a journal the flag stays set and the header is not written here. With one, it is
    // written at once, and the flag is cleared only after that write succeeds.
    kd.header_changed = true;
    if (f->journal) {
        if (!header_write(f, key, 0)) return false;
        kd.header_changed = false;
        kd.changed_for_others = true;
        if (file_commits_now(f) && !ix_commit(f)) return false;
    }
    return true;
}

// Estimates from at most two pages, the root and one child, and leaves the stored position alone.
// Deeper levels are ignored, so the result is approximate.
bool ix_estimate_rank(IsamFile* f, int key, int32_t* out, int32_t range, const uint8_t* text,
                      int32_t ref) {
    KeyDescriptor& kd = f->keys[key];
    if (range <= 0) {
        IsamStatus = ISAM_POSITION_RANGE;
        return false;
    }
    if (kd.root == 0) {
        IsamStatus = ISAM_POSITION_EMPTY;
        return false;
    }
    uint8_t counted[32];
    ix_bytes_to_key(kd.key_length, text, counted);
    const bool dup = kd.duplicates != 0;
    Page* p = ix_load(f, key, kd.root);
    if (p == nullptr) return false;
    // count2 starts nonzero because it is a divisor below, even when no child is read or the child
    // is empty.
    int64_t count1 = page_count(p), pos1 = 0, count2 = 47, pos2 = 0;
    PageSearch s = ix_search_page(p, counted, ref, dup);
    pos1 = (s.exact ? s.mid : s.hi) + 1;
    if (!s.exact) {
        const int32_t child = ix_child_of(p, s.hi);
        if (child != 0) {
            Page* c = ix_load(f, key, child);
            if (c == nullptr) return false;
            s = ix_search_page(c, counted, ref, dup);
            if (page_count(c) > 0) count2 = page_count(c);
            pos2 = (s.exact ? s.mid : s.hi) + 1;
        }
    }
    // Each root slot is worth 48 units, and the place inside the child is scaled to that width.
    // Example: 3 root items, pos1 = 1, pos2 = 12 of 24. Then t = 48, position = 48 + 48 - 24 = 72,
    // total = 192, and a range of 100 gives 101 * 72 / 192 = 37.
    const int64_t w = 48;
    const int64_t total = w * (count1 + 1);
    int64_t position;
    if (pos2 == 1 && pos1 == 0) {
        position = 1;
    } else {
        const int64_t t = (2 * w * pos2) / count2;
        position = t + w * pos1 - t / 2;
    }
    int64_t result = ((int64_t(range) + 1) * position) / total;
    // A key at or above the last item of the last child has position equal to total, which would
    // give range + 1.
    if (result > range) result = range;
    if (result < 0) result = 0;
    *out = int32_t(result);
    return true;
}

// Roughly the reverse of ix_estimate_rank: turns the fraction into a place among the root's slots,
// then picks a root item or an item of one child. The stored position is not touched.
bool ix_key_at_fraction(IsamFile* f, int key, int32_t numerator, int32_t denominator, uint8_t* text,
                        int32_t* ref) {
    KeyDescriptor& kd = f->keys[key];
    if (denominator <= 0 || numerator < 0 || numerator > denominator) {
        IsamStatus = ISAM_FRACTION_RANGE;
        return false;
    }
    if (kd.root == 0) {
        IsamStatus = ISAM_FRACTION_EMPTY;
        return false;
    }
    int64_t a = numerator, n = denominator;
    if (n == 1) {  // the formula divides by n - 1: the same fraction over 2
        a *= 2;
        n = 2;
    }
    Page* root = ix_load(f, key, kd.root);
    if (root == nullptr) return false;
    if (page_count(root) == 0) {
        IsamStatus = ISAM_PAGE_DAMAGED;
        return false;
    }
    const bool leaf = page_leftmost(root) == 0;
    // An inner root has 48 units per slot, one for the item itself and 47 for the child after it;
    // a leaf root has one unit per slot.
    const int64_t w = leaf ? 0 : 47;
    const int64_t t = (int64_t(page_count(root)) + 1) * (w + 1);
    int64_t x = (a * t) / (n - 1) + (t / n) - ((t / n) / 2);
    // Keeps i at or below the root's item count, so item i - 1 exists.
    if (x > t - 1) x = t - 1;
    // Example: 30/100 with 3 items in an inner root. t = 192, x = 58 + 1 = 59, so i = 1 and r =
    // 11: inside the child of root item 0. If that child has 24 items, q = 11 and j = 6, its sixth
    // item.
    const int64_t i = x / (w + 1), r = x % (w + 1);
    if (leaf || r == 0) {
        // Slot 0 lies before the first root item, so the answer is an all-zero key with reference
        // 0, not a stored entry.
        if (i == 0) {
            std::memset(text, 0, size_t(kd.key_length) + 1);
            *ref = 0;
        } else {
            give_item(kd, page_item(root, int(i) - 1), text, ref);
        }
        return true;
    }
    const int32_t child_no = ix_child_of(root, int(i) - 1);
    Page* c = ix_load(f, key, child_no);
    if (c == nullptr) return false;
    const int64_t count = page_count(c);
    if (count == 0) {
        IsamStatus = ISAM_PAGE_DAMAGED;
        return false;
    }
    int64_t j;
    // Unit 2 of the leftmost child gives the second item; for 24 items the general formula would
    // give q = 2 and j = 1, the first again.
    if (r == 2 && i == 0 && count > 1) {
        j = 2;
    } else {
        // Computes count * r / w doubled, then halves it rounding up, which rounds to the nearest
        // item. A small count can yield 0, hence the lower bound of 1.
        const int64_t q = (2 * count * r) / w;
        j = (q + 1) / 2;
        if (j < 1) j = 1;
        if (j > count) j = count;
    }
    give_item(kd, page_item(c, int(j) - 1), text, ref);
    return true;
}
