// The catalogue's working copy for the screens, and the category list with
// its messages.
#include <cstdio>

#include "catalog/catalog.h"
#include "catalog/catalog_ui.h"
#include "dos/copy_file.h"
#include "host/host.h"
#include "screen/screen.h"

namespace {

// The working copy's registration for removal when a signal ends the
// program (host_remove_on_signal), made before the copy is begun; -1 when
// there is none.
int copy_removal = -1;

// Registers the copy about to be made at `path` for removal on a signal.
void arm_signal_cleanup(const char* path) {
    host_remove_on_signal_cancel(copy_removal);
    copy_removal = host_remove_on_signal(path);
}

// The working copy (if any) is no longer this run's to remove on a signal.
void disarm_signal_cleanup() {
    host_remove_on_signal_cancel(copy_removal);
    copy_removal = -1;
}

}  // namespace

int cat_open_catalog(const ScreenState& screen, CatalogSession& s) {
    if (cat_is_open(s)) return 0;
    const char* path = screen.settings.catalog_copy_path;

    cat_show_copying(path, screen.settings.text_mode != 0);
    arm_signal_cleanup(path);  // a copy cut short by a signal goes too
    const int r = copy_file("install\\files.dat", path, &screen_copy_reporter);
    if (r != 0) {
        disarm_signal_cleanup();  // what is there now (if anything) is not known to be ours
        cat_message("Error %d copying install\\files.dat to %s\n", r, path);
        return r;
    }

    const int e = cat_open(s, path);
    if (e != 0) {
        // The copy is of no use and is this run's: it goes now rather than
        // being left behind at the end (the next call copies again).
        host_file_delete(path);
        disarm_signal_cleanup();
        if (e == CAT_ERR_SHORT_HEADER || e == CAT_ERR_BAD_VERSION)
            cat_message("Error %d reading header for %s\n", e, path);
        else
            cat_message("Error %d opening %s\n", e, path);
        return e;
    }
    if (cat_damaged(s))
        cat_message("install\\files.dat is damaged: %d of %d records can be read", s.readable,
                    static_cast<int>(s.header.count));
    std::snprintf(s.copy_path, sizeof s.copy_path, "%s", path);
    return 0;
}

void cat_close_catalog(CatalogSession& s) {
    if (!cat_is_open(s)) return;
    disarm_signal_cleanup();
    cat_close(s);
    if (s.copy_path[0] != '\0')
        host_file_delete(s.copy_path);  // result ignored: the program is ending
    s.copy_path[0] = '\0';
}

int cat_load_categories(CatalogSession& s) {
    const int e = cat_read_categories(s, "install\\dir.dat");
    if (e == 0) return 0;
    if (e == DOS_NOT_ENOUGH_MEMORY)
        cat_message("Out of memory");
    else
        cat_message("Error %d opening install\\dir.dat\n", e);
    return 1;
}
