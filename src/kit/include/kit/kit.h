// kit.h - the window kit: an 80x25 screen of code-page-437 cells, windows,
// text, menus, message boxes, dialogs, forms, keyboard and mouse.
//
// Everything the program draws or reads from the user goes through these
// calls. The kit keeps its own model of the screen (one cell = one CP437 byte
// and one PC attribute byte) and hands it to a backend (a real terminal, or
// the in-memory headless backend used by the tests, see kit_headless.h).
// Nothing above the backend knows whether cells or pixels are drawn.
//
// Conventions used by every call below:
//  - Results are 0 (KIT_OK) or a negative KIT_ERR_* code unless said.
//  - Window handles are 1..KIT_MAX_WINDOWS. Open calls take the handle by
//    pointer: 0 in (or a handle that is in use) makes the kit pick the lowest
//    free one; a free non-zero handle is used as given. The handle actually
//    used is written back. A failed open writes 0 back, so later calls with it
//    fail with KIT_ERR_HANDLE and do nothing.
//  - Open calls take 1-based screen corners (x1, y1) - (x2, y2) of the whole
//    window, frame included. Prints and fills take 0-based (column, row)
//    inside the frame (the "interior"); a window without a frame has its
//    interior equal to its rectangle.
//  - Attribute: a PC colour byte (foreground low nibble, background high
//    nibble, bit 7 blink / bright background); 0 = the window's own attribute.
//  - Frame style: low nibble picks the line set (KIT_FRAME_*), bit 0x10 draws
//    a drop shadow in text mode (one column right, one row down), bit 0x20 is
//    accepted and ignored in text mode.
//  - Strings are zero-terminated CP437 text. Every byte is drawn as its CP437
//    glyph (0x01 a face, 0x1B an arrow, 0xFB the square-root/check sign);
//    only the control characters a call names are acted on.
//  - Mouse positions are in pixels: in text mode x = 0-based screen column
//    * 8, y = 0-based screen row * 8; in graphics modes the pixel itself.
//
// Graphics modes (kit_set_video_mode 0x12: 640x480, 0x10: 640x350, 16
// colours) draw into a frame buffer. Their cell grid is 8 pixels wide and
// as high as the current font (the built-in 8x8, or a loaded 8x14): 60 or
// 34 rows on 480 pixel rows, 43 or 25 on 350. Positions of windows, menus,
// boxes, prints and clicks are cells of that grid; a window keeps its place
// in pixels when the font changes (kit_select_font), so prints into a
// window opened under another font land at rows of the current font's
// height from its top. Glyphs are drawn in the current font with the
// attribute's foreground and background colours (16 each); icons are drawn
// at pixel positions; saved areas keep their pixels. The cell model holds,
// for each grid height, the text last put in that grid.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- constants

constexpr int KIT_SCREEN_COLS = 80;
constexpr int KIT_SCREEN_ROWS = 25;
constexpr int KIT_MAX_WINDOWS = 32;

// Result codes.
constexpr int KIT_OK = 0;
constexpr int KIT_ERR_HANDLE = -1;         // no such open window
constexpr int KIT_ERR_NO_HANDLE = -2;      // all KIT_MAX_WINDOWS handles in use
constexpr int KIT_ERR_RANGE = -3;          // corners or position outside screen/window
constexpr int KIT_ERR_NO_SAVE = -4;        // a saving call got no save buffer
constexpr int KIT_ERR_NO_FORM = -5;        // no form begun
constexpr int KIT_ERR_FIELD = -6;          // field id outside 1..count of the form, or wrong kind
constexpr int KIT_ERR_ARG = -7;            // a null or meaningless argument
constexpr int KIT_ERR_NOT_SUPPORTED = -8;  // graphics-only call in text mode
constexpr int KIT_ERR_FILE = -9;           // font or icon file missing or unreadable
constexpr int KIT_ERR_FORMAT = -10;        // font or icon file malformed
constexpr int KIT_ERR_NOT_STARTED = -11;   // kit_init not called (or failed)
constexpr int KIT_ERR_BACKEND = -12;       // the backend could not start

// PC key codes: ASCII, or scan code * 256 for keys without one.
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_TAB = 9;
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_SPACE = 32;
constexpr int KEY_SHIFT_TAB = 0x0F00;
constexpr int KEY_F1 = 0x3B00;
constexpr int KEY_F2 = 0x3C00;
constexpr int KEY_F3 = 0x3D00;
constexpr int KEY_F4 = 0x3E00;
constexpr int KEY_F5 = 0x3F00;
constexpr int KEY_F6 = 0x4000;
constexpr int KEY_F7 = 0x4100;
constexpr int KEY_F8 = 0x4200;
constexpr int KEY_F9 = 0x4300;
constexpr int KEY_F10 = 0x4400;
constexpr int KEY_HOME = 0x4700;
constexpr int KEY_UP = 0x4800;
constexpr int KEY_PGUP = 0x4900;
constexpr int KEY_LEFT = 0x4B00;
constexpr int KEY_RIGHT = 0x4D00;
constexpr int KEY_END = 0x4F00;
constexpr int KEY_DOWN = 0x5000;
constexpr int KEY_PGDN = 0x5100;
constexpr int KEY_INS = 0x5200;
constexpr int KEY_DEL = 0x5300;

// Mouse buttons (bits of the button state).
constexpr int KIT_MOUSE_LEFT = 1;
constexpr int KIT_MOUSE_RIGHT = 2;

// Frame line sets (low nibble of the frame style).
constexpr int KIT_FRAME_NONE = 0;
constexpr int KIT_FRAME_SINGLE = 1;        // single lines
constexpr int KIT_FRAME_DOUBLE = 2;        // double lines
constexpr int KIT_FRAME_DOUBLE_TOP = 3;    // double horizontal, single vertical
constexpr int KIT_FRAME_DOUBLE_SIDES = 4;  // single horizontal, double vertical
constexpr int KIT_FRAME_BLOCK = 5;         // solid block 0xDB
constexpr int KIT_FRAME_HALF_BLOCK = 6;    // half blocks 0xDC / 0xDF / 0xDD / 0xDE
constexpr int KIT_FRAME_ASCII = 7;         // '+', '-', '|'
constexpr int KIT_FRAME_DOUBLE_HEAD = 8;   // double top line, single sides and bottom
// 9..15 draw as KIT_FRAME_SINGLE.
constexpr int KIT_SHADOW = 0x10;

// Window flag (kit_set_window_flag).
constexpr int KIT_WINDOW_WRAP = 0;     // default: text wraps at the right edge
constexpr int KIT_WINDOW_NO_WRAP = 1;  // text is cut at the right edge

// Options (kit_set_option).
constexpr int KIT_OPT_CHECK_BLANK = 10;  // glyph of an unset check box (default 0xFA)

// Video (kit_get_video_info): adapter classes.
constexpr int KIT_ADAPTER_MDA = 1;  // monochrome text
constexpr int KIT_ADAPTER_CGA = 2;  // colour text (what a colour terminal reports)
constexpr int KIT_ADAPTER_EGA = 3;
constexpr int KIT_ADAPTER_VGA = 5;
constexpr int KIT_MODE_TEXT_COLOUR = 3;  // BIOS mode 3: 80x25 colour text
constexpr int KIT_MODE_TEXT_MONO = 7;    // BIOS mode 7: 80x25 monochrome text

// ------------------------------------------------------------------ set-up

// The screen the kit shows on. The kit reads no setting itself: the program
// chooses (bmc from its BMC_VIDEO setting) before kit_init.
enum KitVideo : int {
    KIT_VIDEO_TERMINAL = 0,  // the terminal (ncursesw); the default
    KIT_VIDEO_HEADLESS = 1,  // in memory (kit_headless.h)
    KIT_VIDEO_VGA = 2,       // the window as a VGA (kit_window.h; KIT_ERR_BACKEND without one)
    KIT_VIDEO_EGA = 3,       // the window as an EGA
    KIT_VIDEO_CGA = 4,       // the terminal, reported as a colour display
    KIT_VIDEO_MONO = 5,      // the terminal, reported as a monochrome display
};

// Chooses the backend of the next kit_init (a running kit keeps its own
// until then). kit_headless_select() chooses KIT_VIDEO_HEADLESS too.
void kit_select_video(KitVideo video);
KitVideo kit_selected_video();

// The choice a setting's name stands for: "headless" = in memory, "vga" and
// "ega" = the window, "cga" and "mono" = the terminal as a colour or a
// monochrome display (whatever colours it has itself), anything else
// (nullptr, "terminal") = the terminal as it is.
KitVideo kit_video_by_name(const char* name);

// Starts the kit: starts the backend chosen with kit_select_video (or
// kit_headless_select), remembers the
// cursor and video state to restore, clears the screen model and opens no
// window. Calling it again (after a DOS shell) restarts the backend and keeps
// no window open; keys the kit had read and nobody had taken yet are kept. Returns 0 or
// KIT_ERR_BACKEND (stdin/stdout not a terminal, or TERM naming no type known
// here that can place the cursor, e.g. TERM=dumb; the window: no display);
// on failure no other call
// draws anything and nothing has been sent to the terminal.
int kit_init();

// Restores what kit_init found: bit 0 the cursor (shape and visibility),
// bit 1 the video mode (the terminal leaves full-screen mode exactly as it
// was found: screen contents, modes, mouse reporting). With bit 1 the backend
// is stopped; a later kit_init starts it again.
int kit_restore_video(int what);

// Installs handlers so that the terminal is restored when the program ends
// by exit(), or by SIGINT, SIGQUIT, SIGTERM or SIGHUP (the signal is then re-raised
// with its default action). Call once from main; calling again is harmless.
void kit_install_exit_restore();

// Sets the program's clean-up for those signals (and for a terminal that has
// gone away, which ends the program as SIGHUP would): `fn` runs in the signal
// handler before the terminal is restored and the signal re-raised, so it
// may use only async-signal-safe calls (close, unlink, write; no allocation,
// no stdio, no locks) on state prepared beforehand. Null removes it.
void kit_set_signal_cleanup(void (*fn)());

// Reports the display: adapter class (the window: KIT_ADAPTER_VGA or
// KIT_ADAPTER_EGA as the video choice was; a terminal: KIT_ADAPTER_CGA when it
// has colours, KIT_ADAPTER_MDA when it has none, or as KIT_VIDEO_CGA /
// KIT_VIDEO_MONO say), display type (0 mono, 1
// colour), columns (80), rows (25, or the current grid's in graphics) and
// the current BIOS-like mode (KIT_MODE_TEXT_COLOUR or KIT_MODE_TEXT_MONO,
// or 0x10 / 0x12). Null pointers are skipped.
int kit_get_video_info(int* adapter, int* display, int* columns, int* rows, int* mode);

// Sets the video mode and clears the whole screen (also when the mode is
// unchanged). Text modes (0..3, 7) give the 80x25 text screen. Graphics mode
// 0x12 needs a VGA, 0x10 an EGA or VGA (kit_get_video_info); they start with
// the built-in 8x8 font current and the palette fully lit. Elsewhere they
// return KIT_ERR_NOT_SUPPORTED and leave the text screen.
int kit_set_video_mode(int mode);

// 1 = monochrome attribute mapping on: every attribute drawn becomes light
// grey on black (white for a bright foreground) or black on light grey,
// whichever keeps the lighter of its two colours light, so that text stays
// readable without colours and a pair and its swapped form (focus, bars)
// still look different.
int kit_set_monochrome(int on);

// Border (overscan) colour: the window fills the space around the picture
// with colour (low nibble). No effect in a terminal; kept for the record.
int kit_set_border(int colour);

// Sets a kit option (KIT_OPT_*). Unknown options return KIT_ERR_ARG.
int kit_set_option(int option, int value);

// Palette fades (VGA graphics mode 0x12 only): the brightness of every
// colour goes down to black (out) or up to full (in) by `speed` steps of 63
// a clock tick, shown as it goes. keep_colour 1..15 names a colour that
// stays fully lit while the others go dark (until the next fade in); 0 (black,
// dark anyway) or any other value keeps none. Elsewhere no effect; both
// return 0.
int kit_fade_out(int speed, int keep_colour);
int kit_fade_in(int speed);

// Waits the given number of clock ticks (18.2 a second). The headless
// backend does not sleep.
void kit_wait_ticks(int ticks);

// Sounds the bell (the headless backend counts it).
void kit_beep();

// Writes what the screen shows as a PNG file at a host path (graphics: the
// frame buffer at full brightness; text mode: the 80x25 cells in the 8x16
// font, 640x400). 0, KIT_ERR_ARG or KIT_ERR_FILE.
int kit_save_screenshot(const char* host_path);

// Work in progress on the screen. The screen is shown at every wait for
// input, and also at prints outside such a wait: the first print after an
// input, then at most once every KIT_PRESENT_INTERVAL_MS (a few frames a
// second, so a loop that prints at every step is not slowed down). A search
// counting its records or a copy naming its files shows as it runs, in every
// backend. Work that draws nothing for a long time after its last
// print (a copy of one large file) calls kit_show_progress now and then,
// with the same limit; work that is about to block without drawing (a child
// program run to its end) calls kit_update_screen, which shows every change
// at once.
constexpr int KIT_PRESENT_INTERVAL_MS = 200;
void kit_show_progress();
void kit_update_screen();

// ---------------------------------------------------------------- graphics

// Defines font slot 1..4: cell height and width, and the caller's buffer
// (at least 10 + 256 * height bytes, REQUIRES buffer_size) that a load fills.
int kit_define_font(int slot, int height, int width, void* buffer, size_t buffer_size);
// Loads a font file into a defined slot. File: "QW", height byte, width byte,
// 6 more header bytes, 256 * height bitmap bytes. 0 = loaded, else negative.
int kit_load_font(int slot, const char* path);
// Selects the current font: 0 = built-in 8x8, 1..4 = a loaded slot. In a
// graphics mode the cell grid follows its height (see the top of this file).
int kit_select_font(int slot);
// The current font's slot (0 = built-in).
int kit_get_font();
// Loads an icon library into slot 1..4, storing it in the caller's buffer.
// File: 6-byte header ("IC" or "IL", 2 bytes, 16-bit icon count), then icon
// records (16-bit record length, 2 bytes, 16-byte blank-padded name, 16-bit
// width 1..800, 16-bit height 1..600, picture). Returns the number of icons
// (> 0) or a negative code (KIT_ERR_FILE, KIT_ERR_FORMAT, or KIT_ERR_RANGE
// when it does not fit the buffer).
int kit_load_icons(int slot, const char* path, void* buffer, size_t buffer_size);
int kit_select_icon_library(int slot);
// Draws an icon of the current library by name (case-insensitive) or by
// number (1-based, library order) at pixel (x, y) of a window's interior,
// clipped to the screen. KIT_ERR_ARG when there is no such icon, else in
// text mode KIT_ERR_NOT_SUPPORTED; KIT_ERR_FORMAT for a record shorter than
// its picture.
int kit_draw_icon(int window, int x, int y, const char* name);
int kit_draw_icon_number(int window, int x, int y, int library, int number);

// ----------------------------------------------------------------- windows

// Opens a window without saving what is under it: fills the rectangle with
// blanks in attr, draws the frame and, when the frame style has one, the
// title centred in the top frame line (title may be null or "").
int kit_open_window(int x1, int y1, int x2, int y2, int frame, int attr, const char* title,
                    int* handle);

// As kit_open_window, but first saves the screen under the window (and under
// its shadow) so that kit_close_window puts it back. `save` is the caller's
// save buffer ((x2 - x1 + 2) * (y2 - y1 + 2) * 56 bytes by the program's
// rule); it must stay allocated until the window is closed or released.
// The kit keeps the saved cells itself, so the buffer is only the caller's
// proof of memory; a null `save` fails with KIT_ERR_NO_SAVE and opens nothing.
int kit_open_window_saved(int x1, int y1, int x2, int y2, int frame, int attr, const char* title,
                          void* save, int* handle);

// Closes a window: a saved window puts the saved screen back; an unsaved one
// leaves its picture. The handle becomes free.
int kit_close_window(int handle);

// Frees the handle and leaves the window's picture on the screen.
int kit_release_window(int handle);

// Fills the interior with blanks in the window attribute; cursor to (0, 0).
int kit_clear_window(int handle);

// Sets the window attribute (used by attribute 0, clears and scrolls).
int kit_set_window_attr(int handle, int attr);

// KIT_WINDOW_WRAP (0) or KIT_WINDOW_NO_WRAP (1).
int kit_set_window_flag(int handle, int flag);

// Writes a title into the top frame line: position 0 = centred, n > 0 =
// starting n columns right of the top-left corner; attribute 0 = the
// window's. The old title is wiped (the frame line is redrawn first). A title
// longer than the frame line is cut. Windows without frame: KIT_ERR_ARG.
int kit_set_window_title(int handle, const char* title, int position, int attr);

// Sets the window's cursor (0-based interior column and row) and shows the
// screen cursor there. kit_hide_cursor hides the screen cursor.
int kit_set_cursor(int handle, int column, int row);
int kit_hide_cursor(int handle);

// Scrolls the interior by one row: direction 0 = up (the top row goes, a
// blank row in the window attribute appears at the bottom), 1 = down.
int kit_scroll_window(int handle, int direction);

// -------------------------------------------------------------------- text

// Prints text at (column, row) of the interior. Acts on control characters:
// "\t" to the next interior column that is a multiple of 8, "~" and "\n" a new
// row, "\r" back to the starting column; a new row begins at the starting
// column. Text reaching the right edge wraps to the next row at the starting
// column (unless the window flag is KIT_WINDOW_NO_WRAP: the rest of that row
// is cut); a new row below the last one scrolls the interior up. Every other
// byte is drawn as its glyph. The window's cursor does not move (only
// kit_print_at_cursor, kit_set_cursor and kit_clear_window move it).
int kit_print_at(int handle, int column, int row, int attr, const char* text);

// Prints the bytes as glyphs, with no control handling, cut at the right edge.
int kit_print_glyphs_at(int handle, int column, int row, int attr, const char* text);

// As kit_print_at, with "~" escapes: "~~" a literal '~', "~" followed by two
// hex digits sets the attribute for the rest of the text (e.g. "~1F"), any
// other "~" a new row.
int kit_print_codes_at(int handle, int column, int row, int attr, const char* text);

// Prints text centred on an interior row (glyphs, cut at the edges).
int kit_print_centred(int handle, int row, int attr, const char* text);

// Writes text at the window's cursor in the window attribute: "\n" goes to
// column 0 of the next row, "\r" to column 0, "\t" to the next multiple of 8;
// wraps to column 0 at the right edge (cut when NO_WRAP); scrolls at the
// bottom. The cursor moves. (Used by kit_window_printf.)
int kit_print_at_cursor(int handle, const char* text);

// Fills columns col1..col2 of rows row1..row2 (inclusive, interior, clipped)
// with the glyph ch in attr.
int kit_fill_area(int handle, int col1, int row1, int col2, int row2, int ch, int attr);

// Reads back a cell of the screen model (0-based screen column and row):
// CP437 byte in the low byte, attribute in the high byte; -1 outside.
int kit_read_cell(int column, int row);

// ------------------------------------------------------------------- input

// Returns the next key (0 = none waiting): ASCII, or scan code * 256.
// Never blocks.
int kit_poll_key();

// Waits for the next key and returns it (headless: see kit_headless.h for
// what happens when the script runs dry).
int kit_wait_key();

// Waits until input is waiting (a key or a mouse event, which the next
// kit_poll_key or mouse read then takes) or `ms` milliseconds have passed
// (-1: until input comes). The program sleeps meanwhile: a screen that
// polls the keyboard and the mouse waits here for what it reacts to, and
// asks for a time only when something must happen without input (a button
// held on a scroll arrow repeats). Returns 1 when input waits, else 0.
int kit_wait_input(int ms);

// Whether the user closed the window (its close button, or the window
// manager's close): from then on every read of the keyboard, waiting or
// not, is Escape, so that each screen leaves as on Escape (an install run
// stops between files) and the program can end as at Quit To Dos once it
// is back where it can. Stays set until the program ends (kit_init does not
// clear it).
bool kit_close_requested();

// Resets the mouse: -1 when a mouse is present, 0 when not.
int kit_reset_mouse();

// Returns the button state (KIT_MOUSE_LEFT | KIT_MOUSE_RIGHT) and stores it,
// and the pointer position in pixels, into the non-null pointers. A press is
// read by the input call that meets it (kit_poll_key, kit_wait_key, a menu,
// box, dialog, form or line edit) and is reported here at least once, even
// if the button went up since, so a quick click is never lost by a polling
// loop (such a loop polls the keyboard too); the press that ended a menu,
// box or form run is reported the same way, so a mouse_button_wait after it
// sees that button. While a button is down this call reads on to see it go
// up (one button change a call; keys met on the way are kept, in order, for
// the keyboard calls). With every button up it reads no input: a key typed
// ahead stays for whoever reads the keyboard next (a command interpreter
// started after the menu, too), and a following click for the next screen.
int kit_get_mouse_state(int* buttons, int* x, int* y);

// Moves the pointer to pixel (x, y): the reported position, and in the
// window the pointer the user sees (the terminal cannot move it: only the
// reported position changes).
int kit_set_mouse_pos(int x, int y);
void kit_hide_mouse();
void kit_show_mouse();

// ------------------------------------------------------------ menus, boxes

// Menu item strings: items[0] is the title (plain text); items[1..count] are
// the items. An item is a 3-byte prefix and the text:
//   byte 0 = 0x01, byte 1 = hot-key letter number n (the n-th non-blank
//   character of the text, 1-based, is the hot key, drawn in the colour of
//   byte 2), byte 2 = colour letter: k black, b blue, g green, c cyan, r red,
//   m magenta, n brown, w light grey, y yellow; upper case = the bright form.
// An empty string "" is a separator line that cannot be chosen. A string
// without the 0x01 prefix is an item without a hot key.
constexpr char KIT_ITEM_PREFIX = 0x01;

// States of kit_run_menu.
constexpr int KIT_MENU_RUN = 0;     // in: run the open menu again
constexpr int KIT_MENU_CHOSEN = 1;  // out: *choice was chosen
constexpr int KIT_MENU_KEY = 2;     // out: left with *key (0 = a right click)
constexpr int KIT_MENU_OPEN = 3;    // in: open, draw and run

// Runs a pull-down menu whose top-left frame corner is at screen (column,
// row), 1-based. attr_frame colours the frame and title, attr_item the items,
// attr_bar the highlight bar. `save` is the caller's save buffer (REQUIRED,
// non-null: KIT_ERR_NO_SAVE); it identifies the menu: with *state
// KIT_MENU_RUN the open menu with this buffer runs again (if none is open it
// is opened as with KIT_MENU_OPEN). *choice in: the item the bar starts on
// (1-based, moved to the next selectable item if needed); out: the item under
// the bar. Keys: Up/Down (skip separators, wrap), Home/End, hot keys and
// Enter choose (state 1); Escape, Left, Right, Tab, Shift-Tab and F1..F10
// leave (state 2, *key = the key). Left click on an item chooses it; a right
// click leaves with *key = 0 (the button stays reported down for
// mouse_button_wait). The menu stays on the screen until kit_close_menu.
int kit_run_menu(int column, int row, int frame, int attr_frame, int attr_item, int attr_bar,
                 int count, const char* const* items, void* save, int* choice, int* key,
                 int* state);

// Closes the most recently opened menu that is still open, restoring the
// screen under it. No menu open: KIT_ERR_ARG.
int kit_close_menu();

// One-button box, centred on the screen. text holds `lines` lines separated
// by "\n" (a trailing "\n" is ignored), each centred in an interior `width`
// columns wide (cut to the screen: a box wider than the screen is clipped);
// below them the button label in attr_button. Returns 1 when the button is
// pressed: Enter, Space, Escape, the label's first letter or a click on it.
// The screen under the box is restored. `save` REQUIRED non-null.
int kit_message_box(const char* button, int frame, int attr_box, const char* text, int lines,
                    int width, int attr_button, void* save);

// Two- and three-button boxes as kit_message_box; return the button number
// from 1. Left/Right/Tab/Shift-Tab move the focus, Enter/Space press the
// focused button, a label's first non-blank letter presses it, Escape presses
// the last button, a click presses the button under it.
int kit_dialog2(const char* button1, const char* button2, int frame, int attr_box, const char* text,
                int lines, int width, int attr_button, void* save);
int kit_dialog3(const char* button1, const char* button2, const char* button3, int frame,
                int attr_box, const char* text, int lines, int width, int attr_button, void* save);

// ------------------------------------------------------------------- forms
// A form is a set of fields (ids 1..count) on one window; positions are
// interior (column, row) of that window. One form is current at a time;
// kit_save_form puts it aside for a dialog on top. Adding a field with an id
// already used replaces (and redraws) that field. Tab/Shift-Tab move to the
// next/previous field by id (wrapping, skipping unused ids). Focus is shown
// by the label drawn with its attribute's nibbles swapped (buttons, check
// boxes, radio buttons), by the screen cursor (input fields) or by the bar
// (pick lists); a hot area shows nothing.

// Begins a form on `window` with room for ids 1..count, `current` current.
int kit_begin_form(int window, int count, int current);

// A button. frame 0: the label alone on one row in attr_label. frame 1..15:
// a box of that line set in attr_box, 3 rows high, (column, row) its top-left
// corner, label inside at (column + 1, row + 1). Enter or Space while
// current, or a click on it, activates it.
int kit_add_button(int id, int column, int row, const char* label, int frame, int attr_box,
                   int attr_label);

// A check box "[x] label": the mark cell shows 0xFB when set and the
// KIT_OPT_CHECK_BLANK glyph when clear, in attr_mark; label in attr_label.
// Enter, Space or a click toggles it and activates it. Its state is read with
// kit_field_command(id, KIT_CMD_GET_STATE, 0).
int kit_add_check_box(int id, int column, int row, const char* label, int attr_mark, int attr_label,
                      int checked);

// A radio button "(*) label" of a group (any int): activating it (Enter,
// Space, click) sets it and clears the others of its group. `set` non-zero
// sets it at once (clearing the group's others).
int kit_add_radio_button(int id, int column, int row, const char* label, int attr_mark,
                         int attr_label, int group, int set);

// A pick list of `count` strings, `width` x `height` cells at (column, row)
// (frame included when options has KIT_LIST_FRAME). The bar starts on item
// *item (0-based). Up, Down, PgUp, PgDn, Home, End move the bar; Enter or a
// click on an item activates the field and writes the chosen item's number,
// counted from 1, to *item. attr_text items, attr_frame frame, attr_bar the
// bar. `items` must stay valid while the form lives.
constexpr int KIT_LIST_FRAME = 1;        // draw a single frame around the list
constexpr int KIT_LIST_CLICK_PICKS = 8;  // a click activates (else it only moves the bar)
int kit_add_list_field(int id, int column, int row, int width, int height, const char* const* items,
                       int count, int* item, int attr_text, int attr_frame, int attr_bar,
                       int options);

// An input field editing the caller's buffer in place: `prompt` (may be "")
// at (column, row) in attr_prompt, the field right after it (one blank after a
// non-empty prompt) in attr_field (0 = the window's). The field is `width`
// cells and edits buffer[0 .. n-1] with n = the smaller of width and the
// buffer's current length (strnlen(buffer, width)): it never writes past
// that, and never moves the terminator. `allowed` = the characters accepted
// (null or "" = any printable byte 0x20..0xFE). Keys: typing overwrites (Ins
// toggles insert, which drops the last character), Left, Right, Home, End,
// Backspace (deletes left, shifts the rest left, blank at the end), Del.
// Enter activates the field (key 13 reported). A click places the cursor and
// makes it current. flags and frame are reserved (pass 0).
int kit_add_input_field(int id, int column, int row, const char* prompt, int attr_prompt, int flags,
                        int attr_field, int frame, const char* allowed, char* buffer, int width);

// A mouse hot area of width x height cells. It consumes no key. A click inside
// makes it current and is reported by kit_run_form as a key:
// KIT_CLICK | (row << 8) | column, with row and column 0-based in the form
// window's interior (use kit_is_click, kit_click_row, kit_click_column).
int kit_add_hot_area(int id, int column, int row, int width, int height);

constexpr int KIT_CLICK = 0x10000;
inline bool kit_is_click(int key) {
    return (key & KIT_CLICK) != 0;
}
inline int kit_click_row(int key) {
    return (key >> 8) & 0xFF;
}
inline int kit_click_column(int key) {
    return key & 0xFF;
}

// An icon button (graphics mode). In text mode a plain 6-column button with no
// visible label that activates like kit_add_button.
int kit_add_icon_button(int id, int column, int row, int icon_up, int icon_focus, int icon_pressed);

// Commands to a field.
constexpr int KIT_CMD_SET_ITEM = 1;   // pick list: bar to item `value` (0-based); input: cursor
constexpr int KIT_CMD_SET_COUNT = 2;  // pick list: item count := value
constexpr int KIT_CMD_REDRAW = 3;     // redraw the field (value ignored)
constexpr int KIT_CMD_GET_STATE = 4;  // check box / radio: returns 1 set, 0 clear
constexpr int KIT_CMD_SET_STATE = 5;  // check box / radio: set (value 1) or clear (0)
constexpr int KIT_CMD_GET_ITEM = 6;   // pick list: returns the bar's item (0-based)
// Returns the command's value (GET_*) or 0, or a negative code.
int kit_field_command(int id, int command, int value);

// Edits a line of `window` at its cursor (kit_set_cursor) in the window
// attribute, like an input field: buffer[0 .. n-1] with n = the smaller of
// `length` and strlen(buffer) (never past the buffer's terminator).
// *state in: 1 = start (draw, cursor at buffer column `cursor`), 0 = go on;
// the call returns when a key ends the edit, *state = 0 and *key = that key:
// Enter, Escape, and with flags & KIT_EDIT_EXIT_KEYS also Tab, Shift-Tab, Up,
// Down, PgUp, PgDn and F1..F10. `allowed` as for input fields.
constexpr int KIT_EDIT_EXIT_KEYS = 0x4000;
int kit_edit_line(int window, char* buffer, int cursor, int length, int flags, const char* allowed,
                  int* key, int* state);

// Runs the current form until one event has been handled, and reports it:
//  *field     the current field after the event;
//  *activated 1 when that field was activated (button, check box, radio
//             button or pick list pressed; Enter in an input field), else 0;
//  *key       the key that activated it (13, 32, 0 for a click), or the key
//             that no field consumed (activated 0), or a hot-area click
//             (KIT_CLICK | row << 8 | column), or 0 when the form handled the
//             event itself (Tab, typing, cursor movement).
// Waits for a key or a click. Returns 0 or KIT_ERR_NO_FORM.
int kit_run_form(int* field, int* activated, int* key);

// Makes field id current (redrawing the old and new focus).
int kit_goto_field(int id);

// Puts the current form aside under `buffer` (the caller's form-save
// buffer); there is then no current form until kit_begin_form or
// kit_restore_form. kit_restore_form(buffer) makes the form saved under that
// buffer current again and redraws its fields.
int kit_save_form(void* buffer);
int kit_restore_form(void* buffer);

// Ends the current form (fields are forgotten; the window stays).
int kit_end_form();
