// Messages and the small windows of the catalogue files and the search.
#include "catalog/catalog_ui.h"

#include <cstdarg>
#include <cstdio>

#include "catalog/catalog.h"
#include "host/host.h"
#include "kit/kit.h"
#include "screen/palette.h"
#include "screen/screen.h"

std::string cat_last_message;
int cat_message_count = 0;

void cat_message(const char* format, ...) {
    char text[PRINTF_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    cat_last_message = text;
    ++cat_message_count;
    message_box(text);
}

void cat_show_copying(const char* path, bool text_mode) {
    int w = 0;
    kit_open_window(18, 10, 62, 12, KIT_FRAME_DOUBLE,
                    text_mode ? COLOUR_PROGRESS : COLOUR_PROGRESS_GRAPHICS, nullptr, &w);
    kit_window_printf(w, " Copying INSTALL\\FILES.DAT to %s", path);
    kit_release_window(w);
}

void cat_show_progress(int k, int n, void* user) {
    int& progress_window = *static_cast<int*>(user);
    if (k == -1) {
        progress_window = 0;
        kit_open_window(28, 10, 52, 12, KIT_FRAME_DOUBLE, COLOUR_PROGRESS, nullptr,
                        &progress_window);
        // One row: a line that ran past it would wrap, scroll and vanish.
        kit_set_window_flag(progress_window, KIT_WINDOW_NO_WRAP);
    } else if (k == -2) {
        kit_release_window(progress_window);
        progress_window = 0;
    } else {
        // The line starts at column 2; with five-digit counts (catalogues of
        // more than 9,999 records) it moves left so that all of it fits in
        // the 23 interior columns.
        char line[48];
        const int len = std::snprintf(line, sizeof line, "Scaning %d of %d", k, n);
        constexpr int interior = 52 - 28 - 1;
        int column = 2;
        if (column + len > interior) column = interior - len > 0 ? interior - len : 0;
        kit_window_printf_at(progress_window, column, 0, COLOUR_PROGRESS_FIGURES, "%s", line);
    }
}
