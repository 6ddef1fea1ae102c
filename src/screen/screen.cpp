// screen.cpp - common screen helpers.
#include "screen/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/kit.h"
#include "screen/palette.h"
#include "screen/state.h"

// ---------------------------------------------------------------- helpers

namespace {

// One far pointer per kit window handle, for open_saved_window.
void* saved_buffers[KIT_MAX_WINDOWS + 1];

}  // namespace

long saved_window_size(int x1, int y1, int x2, int y2) {
    return static_cast<long>(x2 - x1 + 2) * static_cast<long>(y2 - y1 + 2) * 56L;
}

void message_box(const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text);  // a closing "\n" counts, as it always did
    void* save = far_alloc((n + 3) * 392);
    if (!save) {
        std::printf("%s\n", text);
        std::fflush(stdout);
        return;
    }
    kit_message_box(" OK ", KIT_FRAME_DOUBLE, COLOUR_WINDOW, text, 1, static_cast<int>(n) + 1,
                    COLOUR_DEFAULT_BUTTON, save);
    far_free(save);
}

int mouse_button_wait(const ScreenState& screen) {
    if (screen.settings.mouse_status != -1) return 0;
    int first = 0;
    kit_get_mouse_state(&first, nullptr, nullptr);
    if (first == 0) return 0;
    int now = first;
    while (now != 0) kit_get_mouse_state(&now, nullptr, nullptr);
    return first;
}

void memory_gauge(const ScreenState& screen) {
    int free_kb = static_cast<int>(far_free_bytes() >> 10);
    if (screen.settings.text_mode) {
        kit_window_printf_at(screen.background_window, 73, 24, COLOUR_WINDOW, "(%dk)", free_kb);
        return;
    }
    // Graphics: the status rows belong to the 8x8 grid, whatever font is
    // current (row 58 of 60, or 41 of the EGA's 43).
    const int font = kit_get_font();
    kit_select_font(0);
    int rows = 0;
    kit_get_video_info(nullptr, nullptr, nullptr, &rows, nullptr);
    kit_window_printf_at(screen.background_window, 73, rows - 2, COLOUR_WINDOW, "(%dk)", free_kb);
    kit_select_font(font);
}

void open_saved_window(const ScreenState& screen, int x1, int y1, int x2, int y2, int frame,
                       int attr, const char* title, int* handle) {
    if (!handle) return;
    long size = saved_window_size(x1, y1, x2, y2);
    if (size > SAVED_WINDOW_MAX) {
        kit_window_printf(screen.background_window, "Wopen save too big (%ld)\n", size);
        flush_keys();
        std::exit(EXIT_SAVE_TOO_BIG);
    }
    void* buffer = size > 0 ? far_alloc(static_cast<size_t>(size)) : nullptr;
    if (!buffer) {
        kit_window_printf(screen.background_window, "Out of memory\n");
        flush_keys();
        *handle = 0;  // invalid: later kit calls on it fail and do nothing
        return;
    }
    kit_open_window_saved(x1, y1, x2, y2, frame, attr, title, buffer, handle);
    if (*handle >= 1 && *handle <= KIT_MAX_WINDOWS) {
        far_free(saved_buffers[*handle]);  // a stale buffer of a window closed elsewhere
        saved_buffers[*handle] = buffer;
    } else {
        far_free(buffer);
    }
}

void close_saved_window(int handle) {
    kit_close_window(handle);
    if (handle >= 1 && handle <= KIT_MAX_WINDOWS) {
        far_free(saved_buffers[handle]);
        saved_buffers[handle] = nullptr;
    }
}

void flush_keys() {
    kit_wait_key();
    while (kit_poll_key() != 0) {
    }
}

void draw_scroll_bar(int window, int column, int top, int bottom, int attr, int* thumb,
                     int* track_length) {
    int inverse = ((attr & 0x0F) << 4) | ((attr >> 4) & 0x0F);
    int col = column - 1;
    kit_print_glyphs_at(window, col, top, inverse, "\x18");
    kit_print_glyphs_at(window, col, top + 1, attr, "\xB2");
    for (int row = top + 2; row <= bottom - 3; ++row)
        kit_print_glyphs_at(window, col, row, attr, "\xB0");
    kit_print_glyphs_at(window, col, bottom - 2, inverse, "\x19");
    if (thumb) *thumb = 0;
    if (track_length) *track_length = bottom - top - 3;
}

int kit_window_printf(int window, const char* format, ...) {
    char buffer[PRINTF_BUFFER_SIZE];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", ap);  // cut at the buffer
    va_end(ap);
    return kit_print_at_cursor(window, buffer);
}

int kit_window_printf_at(int window, int column, int row, int attr, const char* format, ...) {
    char buffer[PRINTF_BUFFER_SIZE];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", ap);
    va_end(ap);
    return kit_print_codes_at(window, column, row, attr & 0xFF, buffer);
}

namespace {

void screen_copy_message(const char* text, void*) {
    message_box(text);
}

bool screen_copy_retry(const char* text, void* save, size_t, void*) {
    int width = static_cast<int>(std::strlen(text));
    return kit_dialog2(" RETRY ", " CANCEL ", KIT_FRAME_DOUBLE, COLOUR_WINDOW, text, 1, width,
                       COLOUR_DEFAULT_BUTTON, save) == 1;
}

// A long copy draws nothing between its blocks: what was printed before it
// (" Copying %s", the catalogue's copy box) is shown while it runs, at most a
// few frames a second (the kit's limit).
void screen_copy_progress(uint64_t, uint64_t, void*) {
    kit_show_progress();
}

}  // namespace

const CopyReporter screen_copy_reporter = {screen_copy_message, screen_copy_retry,
                                           screen_copy_progress, nullptr, nullptr};
