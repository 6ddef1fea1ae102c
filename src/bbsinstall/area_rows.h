// The rows of the mapping screen's list (private to the install's screens
// and their tests).
#pragma once

#include <vector>

#include "bbsinstall/wildcat.h"
#include "catalog/catalog.h"
#include "screen/list_view.h"

// What the mapping screen's list shows: the session's categories and the
// file areas they may be assigned to.
struct AreaRows {
    const CatalogSession* session = nullptr;
    const std::vector<FileAreaTarget>* targets = nullptr;
};

// A category's 52 bytes (cat_fill_category_row), then the last 24
// characters of the directory of the file area it is assigned to (blank
// when none), 76 columns. No row is ever done. `rows` must outlive the list.
ListSource bbs_area_rows(const AreaRows& rows);
