// btree_util.h - helpers shared by the B-tree sources (internal).
#pragma once

#include "isam/internal.h"

// Result of the binary search inside one page.
struct PageSearch {
    bool exact;  // item mid equals the search key
    int mid;
    int hi;  // last item below the search key, -1..count-1
};

PageSearch ix_search_page(const Page* p, const uint8_t* key, int32_t ref, bool duplicates);
// page_get with the checks of a damaged page (ISAM_PAGE_DAMAGED).
Page* ix_load(IsamFile* f, int key, int32_t page_no);
// Child left of item index + 1: the leftmost child for index -1.
int32_t ix_child_of(const Page* p, int index);
// ISAM_PAGE_DAMAGED when a descent would go deeper than 8 levels or come back to a
// page already on its path (path[0..depth-1]).
bool ix_path_guard(const PathLevel* path, int depth, int32_t page_no);
