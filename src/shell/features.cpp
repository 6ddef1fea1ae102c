// The features reached from the main menu: the one place where the main menu
// calls into the rest of the program. Each runs with the main menu closed and
// returns to the title loop, which redraws the whole title screen.
#include "bbsinstall/bbsinstall.h"
#include "catalog/catalog.h"
#include "copy/copy.h"
#include "regform/regform.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "shell/program.h"

ScreenState& program_screen() {
    static ScreenState screen;
    return screen;
}

CatalogSession& program_catalog() {
    static CatalogSession session;
    return session;
}

RegAnswers& program_answers() {
    static RegAnswers answers = [] {
        RegAnswers a;
        reg_blank_answers(a);
        return a;
    }();
    return answers;
}

CopyDialog& program_copy_dialog() {
    static CopyDialog dialog;
    return dialog;
}

InstallLocation& program_install_location() {
    static InstallLocation at;
    return at;
}

// Main menu entries 2 (print_flag 1, File Listings) and 5 (print_flag 0,
// Search & Copy Files): the catalogue's options dialog, then the printed
// listing or the copy browser (which may send the user back to the options).
void catalog_menu(const ScreenState& screen, int print_flag) {
    CatalogSession& s = program_catalog();
    memory_gauge(screen);
    if (cat_open_catalog(screen, s) != 0) return;
    if (print_flag) {
        if (options_dialog(screen, s, 1) != 0) return;
        print_listing(s);
        return;
    }
    for (;;) {
        if (options_dialog(screen, s, 0) != 0) return;
        if (browse_results(screen, s, program_copy_dialog()) == 0) return;
    }
}

// Entry 2, File Listings: the catalogue menu in print mode.
void feature_file_listings(const ScreenState& screen) {
    catalog_menu(screen, 1);
}

// Entry 3, Registration Form.
void feature_registration(const ScreenState& screen) {
    registration_form(screen, program_answers());
}

// Entry 5, Search & Copy Files: the catalogue menu in search-and-copy mode.
void feature_search_copy(const ScreenState& screen) {
    catalog_menu(screen, 0);
}

// Entry 6, Wildcat Install: the BBS install screen.
void feature_wildcat_install(const ScreenState& screen) {
    bbs_install_screen(screen, program_catalog(), program_install_location());
}
