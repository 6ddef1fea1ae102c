// The graphics-mode title screen and the icon button of the OK wait.
//
// The screen is laid out for 480 pixel rows: 60 rows of the built-in 8x8
// font, tiles of BMC-LOGO down to y = 448, the status rows 56..59. On the
// EGA's 350 pixel rows (mode 10h) the same layout is drawn on 43 rows: the
// tiles reach y = 320, the status rows are 39..42, and full-screen windows
// end at row 22 of the 8x14 grid (the last one above the status rows, its
// foot at y = 307) instead of 32, so every screen still fits; the status
// rows' grey bar starts at y = 308 to meet them.
#include <cstdio>
#include <cstdlib>

#include "kit/kit.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "shell/program.h"

namespace {

// The icon library of the title screen (library 1) and the two fonts.
unsigned char icon_buffer[8000];
constexpr size_t FONT_BUFFER_SIZE = 12000;
unsigned char* font_buffers[2] = {nullptr, nullptr};

struct Layout {
    int height;       // pixel rows: 480 or 350
    int rows;         // rows of the 8x8 grid: 60 or 43
    int status_row;   // first status row (8x8 grid)
    int tile_bottom;  // the last y of a tile row
};

Layout layout() {
    int height = 0;
    kit_get_video_info(nullptr, nullptr, nullptr, nullptr, nullptr);
    int mode = 0;
    kit_get_video_info(nullptr, nullptr, nullptr, nullptr, &mode);
    height = mode == 0x10 ? 350 : 480;
    Layout l;
    l.height = height;
    l.rows = height / 8;
    l.status_row = l.rows - 4;
    l.tile_bottom = ((height - 1) / 32) * 32;
    return l;
}

void tile(const ScreenState& screen, int y_from, int y_to) {
    for (int x = 0; x <= 576; x += 64) {
        for (int y = y_from; y <= y_to; y += 32) {
            const int r = kit_draw_icon(screen.background_window, x, y, "BMC-LOGO");
            // The title window does not exist yet on the first tiling: the
            // report goes into the background window.
            if (r != 0) kit_window_printf(screen.background_window, "ICONPRINT2 RETURNS:%i", r);
        }
    }
}

int load_font(int slot, const char* path, const char* message) {
    if (!font_buffers[slot - 1]) {
        font_buffers[slot - 1] = static_cast<unsigned char*>(std::malloc(FONT_BUFFER_SIZE));
        if (!font_buffers[slot - 1]) return -1;
    }
    kit_define_font(slot, 14, 8, font_buffers[slot - 1], FONT_BUFFER_SIZE);
    if (kit_load_font(slot, path) == 0) return 0;
    std::fputs(message, stdout);
    std::fflush(stdout);
    return 1;
}

// Paints one row of the 8x14 grid (1-based) in an attribute: a frameless
// window opened there and let go, its picture left on the screen.
void paint_row_14(int row, int attribute) {
    const int font = kit_get_font();
    if (kit_select_font(2) == KIT_OK) {
        int strip = 0;
        if (kit_open_window(1, row, 80, row, KIT_FRAME_NONE, attribute, nullptr, &strip) == KIT_OK)
            kit_release_window(strip);
    }
    kit_select_font(font);
}

// The status rows at the foot of the background window (8x8 grid). On an
// EGA the two grids do not meet there: full-screen windows end at y = 307
// (row 22 of the 8x14 grid), the status rows begin at y = 312, and the 6
// pixel rows below the last 8x8 row (y = 344..349) belong to the last row of
// the 8x14 grid. The dark grey bar of the first status row reaches up to the
// windows' foot (the 8x14 row below them is painted first, the 8x8 rows over
// it), and the last 8x14 row gets the status colour.
void draw_status_rows(const ScreenState& screen, const Layout& l) {
    const int bottom_14 = l.status_row * 8 / 14;  // the last 8x14 row above the status rows
    if (bottom_14 * 14 < l.status_row * 8) paint_row_14(bottom_14 + 1, COLOUR_GRAPHICS_BAR);
    kit_fill_area(screen.background_window, 0, l.status_row, 79, l.status_row, ' ',
                  COLOUR_GRAPHICS_BAR);
    kit_fill_area(screen.background_window, 0, l.status_row + 1, 79, l.rows - 1, ' ',
                  COLOUR_STATUS);
    kit_print_glyphs_at(screen.background_window, 1, l.status_row + 2, COLOUR_WINDOW, notice_line);
    if (l.rows * 8 < l.height) paint_row_14(l.height / 14, COLOUR_STATUS);  // 25: y = 336..349
}

}  // namespace

int draw_graphics_title(ScreenState& screen, int first_drawing) {
    const Layout l = layout();
    screen.bottom_row = l.status_row * 8 / 14;  // 32 on VGA, 22 on EGA
    screen.menu_row = 11;
    screen.shadow_bit = 0;  // no drop shadows on the graphics screens
    kit_fade_out(6, 0);
    kit_set_border(COLOUR_BORDER);
    if (first_drawing) {
        kit_select_font(0);
        kit_open_window(1, 1, 80, l.rows, KIT_FRAME_NONE, COLOUR_GRAPHICS_TITLE, nullptr,
                        &screen.background_window);
        if (load_font(1, "INSTALL\\BOLD.F14", "Can't Load Font BOLD.F14 from disk.") != 0) return 1;
        if (load_font(2, "INSTALL\\FONT.F14", "Can't Load Font FONT.F14 from disk.") != 0) return 1;
    }
    kit_select_font(0);
    const int loaded = kit_load_icons(1, "install\\install.qwl", icon_buffer, sizeof icon_buffer);
    if (loaded <= 0) {
        kit_fade_in(6);
        kit_window_printf(screen.background_window, "ICONLOAD ERROR:%i", loaded);
        kit_wait_key();
    }
    tile(screen, 0, l.tile_bottom);
    draw_status_rows(screen, l);

    kit_open_window(25, 3, 55, 8, KIT_FRAME_HALF_BLOCK, COLOUR_GRAPHICS_TITLE, nullptr,
                    &screen.title_window);
    kit_fade_in(6);
    kit_select_font(1);
    kit_print_centred(screen.background_window, 2, COLOUR_GRAPHICS_NAME, "ORV");
    kit_print_centred(screen.background_window, 3, COLOUR_GRAPHICS_TEXT, "The Lantern BBS (tm)");
    kit_select_font(2);

    if (screen.intro_shown == 0) {
        show_notice(screen, COLOUR_TITLE_NAME);
        // the tile rows between the title box and the status rows: down to
        // y = 416 on a VGA; on an EGA the notice box reaches y = 307, so the
        // last tile row (y = 288) runs into the first status row, which is
        // drawn again
        const int last = (l.status_row * 8 - 1) / 32 * 32;
        tile(screen, 64, last);
        if (last + 32 > l.status_row * 8) {
            const int font = kit_get_font();
            kit_select_font(0);
            draw_status_rows(screen, l);
            kit_select_font(font);
        }
    }
    return 0;
}

void wait_ok_graphics(int window, int column, int row) {
    kit_select_icon_library(1);
    kit_add_icon_button(1, column, row, 7, 7, 8);
    int field = 0;
    int activated = 0;
    int key = 0;
    for (;;) {
        if (kit_run_form(&field, &activated, &key) != KIT_OK) break;
        if (key != 0) {  // a key: the press shown on the button
            kit_draw_icon_number(window, column * 8, row * 14, 1, 8);
            kit_wait_ticks(5);
            kit_draw_icon_number(window, column * 8, row * 14, 1, 7);
        }
        if (activated || key != 0) break;
    }
}
