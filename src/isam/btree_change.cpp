// B-tree insertion (with redistribution into a sibling before a split) and
// deletion (with borrowing from or merging with a sibling).
//
// Rules of the B-tree. Each is cited where the code keeps it ("rule B4");
// isamtool check names the rule that a file it finds broken breaks. The
// journal's rules (J1..J10) are in journal.cpp.
//
//  B1  Fill. Every page other than the root holds MIN_PAGE_ITEMS..PAGE_ITEMS
//      (31..62) items before and after each operation; the root holds 1..62.
//      An empty index has no page at all (root 0).
//  B2  Order. Items ascend under ix_compare (unsigned bytes, then length,
//      then, with duplicates, the record numbers as signed numbers), within a
//      page and across the tree in key order. A unique index holds no key
//      twice; one with duplicates holds no (key, record) twice.
//  B3  Shape. All leaves lie at one depth, at most MAX_PATH_DEPTH (8) levels;
//      a leaf's leftmost child and item children are 0, an inner page's are
//      all pages in use; each page is reached from one parent only. A descent
//      deeper than 8 levels or back to a page of its own path is a damaged
//      page (ix_path_guard), as is a page whose count exceeds 62 or whose
//      length byte is not L (page_stored_form_valid).
//  B4  Insert. An item goes into its leaf; a full page first hands items to a
//      sibling through the parent (the right one, the left one for the last
//      child) and splits only when that sibling is full too: 31 items stay,
//      item 31 goes up, 31 go to a new page. A split root gets a new root of
//      one item: the tree grows at the top only.
//  B5  Delete. An item of an inner page is replaced by its predecessor (the
//      greatest item of its left subtree). A page that fell below 31 items
//      merges with a sibling when both fit in one page with their separator,
//      else borrows half the difference (at least one item) through the
//      parent. A root left empty is released and its one child becomes the
//      root: the tree shrinks at the top only.
//  B6  Held images. A step of an operation (one function below: a split, a
//      redistribution, a merge) holds the images it loads pinned until it
//      returns (Step), so they stay valid while it loads others and are never
//      fetched again by number; a descent holds only the page it is in, never
//      its path. A step holds at most three distinct pages (a parent, a page,
//      its sibling) plus a new one, nested steps five: the smallest pool
//      (MIN_BUFFERS, 8) always has a buffer to reuse.
//  B7  Journal before change. Every page of a step is journaled (rule J1)
//      before any of them changes; the key header's image is taken at the
//      start and journaled before the first page is taken from or given to
//      the free chain, at the end at the latest (rules J3, J4).
//  B8  Page accounting. Every page in use (1..pages in use) is either in the
//      tree or on the key's free page chain, never both; a released page
//      goes onto the chain at once, after the journal is committed (rule
//      J2).
//  B9  Count last. The entry count changes only when the operation changed
//      the tree, after its last page change; the header reaches the file
//      with the pages (rule J3).
//  B10 Damage stops the operation. A damaged page (B3) is refused when it is
//      loaded (ix_load, page_get), before the step that would change it; the
//      operation fails with 10170, and the file keeps its update mark (no
//      journal, rule J6) or is rolled back from its journal (rule J5).
#include <cstring>

#include "isam/btree.h"
#include "isam/btree_util.h"

namespace {

struct Change {
    IsamFile* f;
    int key;
    bool dup;
    const uint8_t* counted;
    int32_t ref;
    uint8_t image[HEADER_IMAGE_SIZE];  // key header as it stood at the start
    bool done;                         // inserted / deleted
    PathLevel path[MAX_PATH_DEPTH];    // pages of the current descent (loop guard)
    // Images pinned by the steps in progress, innermost last (rule B6).
    Page* pinned[MAX_STEP_PINS];
    int pin_count;
};

// Rule B6: the pages a step loads stay pinned until the step ends with its scope.
class Step {
public:
    explicit Step(Change& c) : c_(c), mark_(c.pin_count) {}
    ~Step() {
        while (c_.pin_count > mark_) page_unpin(c_.pinned[--c_.pin_count]);
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    Change& c_;
    int mark_;
};

KeyDescriptor& desc(Change& c) {
    return c.f->keys[c.key];
}

// The page's image, pinned for the step in progress (rule B6).
Page* hold(Change& c, Page* p) {
    if (p == nullptr) return nullptr;
    if (c.pin_count == MAX_STEP_PINS) {  // more than any step loads
        IsamStatus = ISAM_NO_BUFFERS;
        return nullptr;
    }
    page_pin(p);
    c.pinned[c.pin_count++] = p;
    return p;
}

Page* load(Change& c, int32_t page_no) {
    return hold(c, ix_load(c.f, c.key, page_no));
}

bool journal(Change& c, Page* p) {
    return !c.f->journal || journal_page(c.f, p);
}

// The header record goes to the journal before the header changes on disk;
// link: the free-chain head after taking a reused page, else none.  It needs
// no commit of its own: the header reaches its file only after the journal's
// commit at the end of the operation, and a reused page carries a journal
// mark, so it is never written back before the record that restores its link
// is on disk.
bool journal_header(Change& c, int32_t link) {
    IsamFile* f = c.f;
    if (!f->journal || journal_header_journaled(f, c.key)) return true;
    return journal_write_header(f, c.key, c.image, link);
}

// A released page's slot gets its free-chain link written at once; the
// journal holding the page's before-image must be on disk first, which the
// page's journal mark makes page_release see to.
bool release(Change& c, int32_t page_no) {
    Step step(c);
    Page* p = load(c, page_no);
    if (p == nullptr) return false;
    return page_release(p);
}

// A new page, pinned for the step in progress.
bool new_page(Change& c, int32_t* page_no, Page** out) {
    Page* p = hold(c, page_new(c.f, c.key, page_no));
    if (p == nullptr) return false;
    const KeyDescriptor& kd = desc(c);
    if (!journal_header(c, kd.last_slot_reused ? kd.free_head : JOURNAL_NO_LINK)) return false;
    *out = p;
    return true;
}

// Items are moved as stored (internal.h, Page): size bytes each, size = L + 9.
struct ItemImage {
    uint8_t bytes[MAX_ITEM_SIZE];
};

ItemImage copy_item(const Page* p, int i) {
    ItemImage it;
    std::memcpy(it.bytes, page_item(p, i), size_t(p->item_size));
    return it;
}

void put_item(Page* p, int i, const ItemImage& it) {
    std::memcpy(page_item(p, i), it.bytes, size_t(p->item_size));
}

// Moves n items within or between pages of one key (the ranges may overlap).
void move_items(uint8_t* to, const uint8_t* from, int n, int size) {
    std::memmove(to, from, size_t(n) * size_t(size));
}

void insert_at(Page* p, int q, const ItemImage& item) {
    const int n = page_count(p);
    move_items(page_item(p, q + 1), page_item(p, q), n - q, p->item_size);
    put_item(p, q, item);
    page_set_count(p, n + 1);
}

void remove_at(Page* p, int q) {
    const int n = page_count(p);
    move_items(page_item(p, q), page_item(p, q + 1), n - q - 1, p->item_size);
    page_set_count(p, n - 1);
}

// ---------------------------------------------------------------------------
// Insert

// Moves items between the full page and a sibling through the parent so
// that the new item fits.  *moved false when no sibling has room.
bool try_redistribute(Change& c, int32_t page_no, int32_t parent_no, int pidx, int q,
                      const ItemImage& item, bool* moved) {
    *moved = false;
    Step step(c);
    Page* P = load(c, parent_no);
    if (P == nullptr) return false;
    const int pc = page_count(P);
    if (pc == 0) return true;
    const bool use_right = pidx < pc - 1;
    int32_t sibling_no;
    int s;  // index of the separating parent item
    if (use_right) {
        s = pidx + 1;
        sibling_no = item_child(page_item(P, s));
    } else {
        s = pidx;
        sibling_no = ix_child_of(P, pidx - 1);
    }
    if (sibling_no == 0 || sibling_no == page_no || s < 0) return true;
    Page* S = load(c, sibling_no);
    if (S == nullptr) return false;
    if (page_count(S) >= PAGE_ITEMS) return true;  // rule B4: the sibling is full, split
    Page* X = load(c, page_no);
    if (X == nullptr) return false;
    if (!journal(c, P) || !journal(c, X) || !journal(c, S)) return false;  // rule B7

    const int32_t right_no = use_right ? sibling_no : page_no;
    Page* L = use_right ? X : S;
    Page* R = use_right ? S : X;
    const int size = P->item_size;
    // The items of both pages with their separator between, as one stored run.
    uint8_t all[(2 * PAGE_ITEMS + 1) * MAX_ITEM_SIZE];
    const int lc = page_count(L), rc = page_count(R);
    auto at_index = [&](int i) { return all + i * size; };
    move_items(at_index(0), page_item(L, 0), lc, size);
    std::memcpy(at_index(lc), page_item(P, s), size_t(size));
    item_set_child(at_index(lc), page_leftmost(R));
    move_items(at_index(lc + 1), page_item(R, 0), rc, size);
    int n = lc + 1 + rc;
    const int at = use_right ? q : lc + 1 + q;
    move_items(at_index(at + 1), at_index(at), n - at, size);
    std::memcpy(at_index(at), item.bytes, size_t(size));
    ++n;
    const int f = page_count(S);
    const int k = use_right ? (f + 64) / 2 : (f + 63) / 2;
    page_set_count(L, k);
    move_items(page_item(L, 0), at_index(0), k, size);
    uint8_t* up = at_index(k);
    page_set_leftmost(R, item_child(up));
    item_set_child(up, right_no);
    std::memcpy(page_item(P, s), up, size_t(size));
    page_set_count(R, n - k - 1);
    move_items(page_item(R, 0), at_index(k + 1), n - k - 1, size);
    page_mark_dirty(L);
    page_mark_dirty(R);
    page_mark_dirty(P);
    *moved = true;
    return true;
}

// Puts item into page_no at position q.  *grow receives the item handed up
// when the page split.
bool insert_item(Change& c, int32_t page_no, int32_t parent_no, int pidx, int q,
                 const ItemImage& item, bool* grows, ItemImage* grow) {
    *grows = false;
    Step step(c);
    Page* p = load(c, page_no);
    if (p == nullptr) return false;
    if (!journal(c, p)) return false;
    if (page_count(p) < PAGE_ITEMS) {
        insert_at(p, q, item);
        page_mark_dirty(p);
        return true;
    }
    if (parent_no != 0) {  // rule B4: a sibling takes items before a split
        bool moved = false;
        if (!try_redistribute(c, page_no, parent_no, pidx, q, item, &moved)) return false;
        if (moved) return true;
    }
    // Rule B4, split: 31 items stay, item 31 goes up, 31 items go to a new page (rule B1).
    const int size = p->item_size;
    uint8_t all[(PAGE_ITEMS + 1) * MAX_ITEM_SIZE];
    move_items(all, page_item(p, 0), q, size);
    std::memcpy(all + q * size, item.bytes, size_t(size));
    move_items(all + (q + 1) * size, page_item(p, q), PAGE_ITEMS - q, size);
    int32_t new_no = 0;
    Page* np = nullptr;
    if (!new_page(c, &new_no, &np)) return false;
    const uint8_t* middle = all + MIN_PAGE_ITEMS * size;
    page_set_count(p, MIN_PAGE_ITEMS);
    move_items(page_item(p, 0), all, MIN_PAGE_ITEMS, size);
    page_set_count(np, MIN_PAGE_ITEMS);
    page_set_leftmost(np, item_child(middle));
    move_items(page_item(np, 0), middle + size, MIN_PAGE_ITEMS, size);
    std::memcpy(grow->bytes, middle, size_t(size));
    item_set_child(grow->bytes, new_no);
    page_mark_dirty(p);
    page_mark_dirty(np);
    *grows = true;
    return true;
}

bool insert_descend(Change& c, int32_t page_no, int32_t parent_no, int pidx, int depth, bool* grows,
                    ItemImage* grow) {
    *grows = false;
    if (page_no == 0) {
        item_make(grow->bytes, c.ref, 0, c.counted);
        *grows = true;
        return true;
    }
    if (!ix_path_guard(c.path, depth, page_no)) return false;
    c.path[depth].page = page_no;
    // The page is not held while the descent goes on below it (rule B6).
    Page* p = ix_load(c.f, c.key, page_no);
    if (p == nullptr) return false;
    const PageSearch s = ix_search_page(p, c.counted, c.ref, c.dup);
    if (s.exact) {
        c.done = false;
        return true;
    }
    const int32_t child = ix_child_of(p, s.hi);
    p = nullptr;
    bool below = false;
    ItemImage up;
    if (!insert_descend(c, child, page_no, s.hi, depth + 1, &below, &up)) return false;
    if (!below) return true;
    return insert_item(c, page_no, parent_no, pidx, s.hi + 1, up, grows, grow);
}

// The end of a changing operation: journal committed, pages and headers
// written, index file committed (journalling files; rules J2, J3; the
// journal is cut by the caller, rule J5); entry count updated (rule B9).
bool finish(Change& c, int delta) {
    IsamFile* f = c.f;
    KeyDescriptor& kd = desc(c);
    if (f->journal) {
        if (!journal_header(c, JOURNAL_NO_LINK)) return false;
        if (c.done) {
            kd.entries = wrap_add(kd.entries, delta);
            kd.header_changed = true;
        }
        // In a batch, pages and headers are written when it ends.
        if (journal_in_batch(f)) {
            if (c.done) return true;
            IsamStatus = ISAM_SEARCH_MISS;
            return false;
        }
        if (!journal_sync(f)) return false;
        if (!file_flush_pages_and_headers(f, false)) return false;
        if (file_commits_now(f) && !ix_commit(f)) return false;
    } else if (c.done) {
        kd.entries = wrap_add(kd.entries, delta);
        kd.header_changed = true;
    }
    if (!c.done) {
        IsamStatus = ISAM_SEARCH_MISS;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Delete

// Refills child d of parent_no (which fell below 31 items) from a sibling.
// *under: the parent itself fell below 31.
bool fix_underflow(Change& c, int32_t parent_no, int d, bool* under) {
    *under = false;
    Step step(c);
    Page* P = load(c, parent_no);
    if (P == nullptr) return false;
    const int pc = page_count(P);
    if (pc == 0) {
        IsamStatus = ISAM_PAGE_DAMAGED;
        return false;
    }
    const int size = P->item_size;
    const int32_t u_no = ix_child_of(P, d);
    if (d < pc - 1) {
        const int32_t r_no = item_child(page_item(P, d + 1));
        if (u_no == 0 || r_no == 0 || u_no == r_no) {
            IsamStatus = ISAM_PAGE_DAMAGED;
            return false;
        }
        Page* U = load(c, u_no);
        Page* R = U ? load(c, r_no) : nullptr;
        if (R == nullptr) return false;
        if (!journal(c, P) || !journal(c, U) || !journal(c, R)) return false;  // rule B7
        const int ua = page_count(U), rc = page_count(R);
        ItemImage sep = copy_item(P, d + 1);
        item_set_child(sep.bytes, page_leftmost(R));
        if (ua + 1 + rc <= PAGE_ITEMS) {  // rule B5: merge R into U
            put_item(U, ua, sep);
            move_items(page_item(U, ua + 1), page_item(R, 0), rc, size);
            page_set_count(U, ua + 1 + rc);
            remove_at(P, d + 1);
            page_mark_dirty(U);
            page_mark_dirty(P);
            *under = page_count(P) < MIN_PAGE_ITEMS;
            return release(c, r_no);
        }
        int k = (rc - ua) / 2;  // rule B5: borrow k items from R
        if (k < 1) k = 1;
        put_item(U, ua, sep);
        move_items(page_item(U, ua + 1), page_item(R, 0), k - 1, size);
        ItemImage up = copy_item(R, k - 1);
        page_set_leftmost(R, item_child(up.bytes));
        item_set_child(up.bytes, r_no);
        put_item(P, d + 1, up);
        move_items(page_item(R, 0), page_item(R, k), rc - k, size);
        page_set_count(R, rc - k);
        page_set_count(U, ua + k);
        page_mark_dirty(U);
        page_mark_dirty(R);
        page_mark_dirty(P);
        return true;
    }
    // U is the parent's last child: use the left sibling S.
    const int32_t s_no = ix_child_of(P, d - 1);
    if (d < 0 || u_no == 0 || s_no == 0 || u_no == s_no) {
        IsamStatus = ISAM_PAGE_DAMAGED;
        return false;
    }
    Page* S = load(c, s_no);
    Page* U = S ? load(c, u_no) : nullptr;
    if (U == nullptr) return false;
    if (!journal(c, P) || !journal(c, U) || !journal(c, S)) return false;  // rule B7
    const int ua = page_count(U), sc = page_count(S);
    ItemImage sep = copy_item(P, d);
    item_set_child(sep.bytes, page_leftmost(U));
    if (sc + 1 + ua <= PAGE_ITEMS) {  // rule B5: merge U into S
        put_item(S, sc, sep);
        move_items(page_item(S, sc + 1), page_item(U, 0), ua, size);
        page_set_count(S, sc + 1 + ua);
        remove_at(P, d);
        page_mark_dirty(S);
        page_mark_dirty(P);
        *under = page_count(P) < MIN_PAGE_ITEMS;
        return release(c, u_no);
    }
    int m = (sc - ua) / 2;  // rule B5: borrow m items from S
    if (m < 1) m = 1;
    move_items(page_item(U, m), page_item(U, 0), ua, size);
    put_item(U, m - 1, sep);
    move_items(page_item(U, 0), page_item(S, sc - m + 1), m - 1, size);
    ItemImage up = copy_item(S, sc - m);
    page_set_leftmost(U, item_child(up.bytes));
    item_set_child(up.bytes, u_no);
    put_item(P, d, up);
    page_set_count(S, sc - m);
    page_set_count(U, ua + m);
    page_mark_dirty(U);
    page_mark_dirty(S);
    page_mark_dirty(P);
    return true;
}

// Replaces item m of holder_no by the greatest entry of subtree s_no (rule B5).
bool take_predecessor(Change& c, int32_t holder_no, int m, int32_t s_no, int depth, bool* under) {
    *under = false;
    if (!ix_path_guard(c.path, depth, s_no)) return false;
    c.path[depth].page = s_no;
    // The page is held only when it is the leaf, not while the descent goes on (rule B6).
    Page* S = ix_load(c.f, c.key, s_no);
    if (S == nullptr) return false;
    const int last = page_count(S) - 1;
    if (last < 0) {
        IsamStatus = ISAM_PAGE_DAMAGED;
        return false;
    }
    const int32_t child = item_child(page_item(S, last));
    if (child != 0) {
        bool below = false;
        if (!take_predecessor(c, holder_no, m, child, depth + 1, &below)) return false;
        if (!below) return true;
        return fix_underflow(c, s_no, last, under);
    }
    Step step(c);
    hold(c, S);
    Page* H = load(c, holder_no);
    if (H == nullptr) return false;
    if (m >= page_count(H)) {
        IsamStatus = ISAM_PAGE_DAMAGED;
        return false;
    }
    if (!journal(c, H) || !journal(c, S)) return false;
    ItemImage pred = copy_item(S, last);
    item_set_child(pred.bytes, item_child(page_item(H, m)));
    put_item(H, m, pred);
    page_set_count(S, last);
    page_mark_dirty(H);
    page_mark_dirty(S);
    *under = page_count(S) < MIN_PAGE_ITEMS;
    return true;
}

bool delete_descend(Change& c, int32_t page_no, int depth, int32_t* ref_out, bool* under) {
    *under = false;
    if (page_no == 0) {
        c.done = false;
        return true;
    }
    if (!ix_path_guard(c.path, depth, page_no)) return false;
    c.path[depth].page = page_no;
    // Not held: the leaf's change below loads no other page, and the descent holds no path.
    Page* p = ix_load(c.f, c.key, page_no);
    if (p == nullptr) return false;
    const PageSearch s = ix_search_page(p, c.counted, c.ref, c.dup);
    const int32_t child = ix_child_of(p, s.hi);
    bool below = false;
    if (s.exact) {
        *ref_out = item_ref(page_item(p, s.mid));
        if (child == 0) {
            if (!journal(c, p)) return false;
            remove_at(p, s.mid);
            page_mark_dirty(p);
            *under = page_count(p) < MIN_PAGE_ITEMS;
            return true;
        }
        if (!take_predecessor(c, page_no, s.mid, child, depth + 1, &below)) return false;
    } else {
        if (!delete_descend(c, child, depth + 1, ref_out, &below)) return false;
    }
    if (!below) return true;
    return fix_underflow(c, page_no, s.hi, under);
}

void begin(Change& c, IsamFile* f, int key, int32_t ref, const uint8_t* counted) {
    c.f = f;
    c.key = key;
    c.dup = f->keys[key].duplicates != 0;
    c.counted = counted;
    c.ref = ref;
    c.done = true;
    c.pin_count = 0;
    header_image(f, key, c.image);
}

}  // namespace

bool ix_add_key(IsamFile* f, int key, int32_t ref, const uint8_t* counted) {
    Change c;
    if (f->journal) journal_begin_operation(f);
    if (!file_begin_update(f)) return false;
    begin(c, f, key, ref, counted);
    KeyDescriptor& kd = f->keys[key];
    kd.position_valid = false;
    bool grows = false;
    ItemImage up;
    if (!insert_descend(c, kd.root, 0, -2, 0, &grows, &up)) return false;
    if (grows) {  // rule B4: the root split, or the index was empty: a new root
        Step step(c);
        int32_t root_no = 0;
        Page* r = nullptr;
        if (!new_page(c, &root_no, &r)) return false;
        page_set_count(r, 1);
        page_set_leftmost(r, kd.root);
        put_item(r, 0, up);
        kd.root = root_no;
        kd.header_changed = true;
        page_mark_dirty(r);
    }
    return finish(c, +1);
}

bool ix_delete_key(IsamFile* f, int key, int32_t* ref, const uint8_t* counted) {
    Change c;
    if (f->journal) journal_begin_operation(f);
    if (!file_begin_update(f)) return false;
    begin(c, f, key, *ref, counted);
    if (!journal_header(c, JOURNAL_NO_LINK)) return false;
    // The header record is committed at once, as every operation's is (in a batch the batch's
    // end commits).
    if (!journal_in_batch(f) && !journal_sync(f)) return false;
    KeyDescriptor& kd = f->keys[key];
    kd.position_valid = false;
    bool under = false;
    int32_t found_ref = *ref;
    if (!delete_descend(c, kd.root, 0, &found_ref, &under)) return false;
    if (c.done) *ref = found_ref;
    if (under && kd.root != 0) {
        Step step(c);
        Page* r = load(c, kd.root);
        if (r == nullptr) return false;
        if (page_count(r) == 0) {  // rule B5: the empty root goes, its child is the root
            if (!journal(c, r)) return false;
            const int32_t old = kd.root;
            kd.root = page_leftmost(r);
            kd.header_changed = true;
            if (!release(c, old)) return false;
        }
    }
    return finish(c, -1);
}
