// The features reached from the main menu: the one place where the main menu
// calls into the rest of the program. Each runs with the main menu closed and
// returns to the title loop, which redraws the whole title screen.
#include "catalog/catalog.h"
#include "program.h"
#include "regform/regform.h"

// Entry 2, File Listings: the catalogue menu in print mode.
void feature_file_listings() {
    catalog_menu(1);
}

// Entry 3, Registration Form.
void feature_registration() {
    registration_form();
}

// Entry 5, Search & Copy Files: the catalogue menu in search-and-copy mode.
void feature_search_copy() {
    catalog_menu(0);
}

// Entry 6, Wildcat Install: the BBS install screen.
void feature_wildcat_install() {}
