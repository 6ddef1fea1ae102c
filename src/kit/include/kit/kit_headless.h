// kit_headless.h - the in-memory backend of the window kit, for tests.
//
// Select it before kit_init() (or choose KIT_VIDEO_HEADLESS; bmc does with
// BMC_VIDEO=headless). The screen is the
// kit's 80x25 cell model (in graphics modes also its frame buffer, and the
// rows of the current font's grid); input comes from a scripted queue that
// the test fills before (or between) the calls that read it.
//
// When the script runs dry the kit never hangs a test:
//  - a waiting read (kit_wait_key, menus, boxes, dialogs, forms, line edits)
//    on an empty queue gets Escape at once;
//  - kit_poll_key on an empty queue returns 0 ("no key") for
//    KIT_HEADLESS_IDLE_POLLS calls in a row, then Escape;
//  - after KIT_HEADLESS_DRY_LIMIT Escapes handed out on an empty queue
//    without a new event pushed, the test is aborted with a message on
//    stderr naming the call that kept waiting (a screen loop that ignores
//    Escape shows up as a failed test, not a hung one).
// Screen coordinates here are 0-based: column 0..79, row 0..24 (graphics:
// the rows of the current grid).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int KIT_HEADLESS_IDLE_POLLS = 10000;
constexpr int KIT_HEADLESS_DRY_LIMIT = 1000;

// Makes the next kit_init use the headless backend, with a blank screen
// (blanks in attribute 0x07), an empty queue, no mouse buttons down, beep
// count 0 and a mouse present (kit_reset_mouse returns -1; see
// kit_headless_set_mouse).
void kit_headless_select();

// Whether kit_reset_mouse reports a mouse (default 1).
void kit_headless_set_mouse(int present);

// Whether kit_get_video_info reports a colour terminal (default 1).
void kit_headless_set_colour(int colour);

// The adapter class kit_get_video_info reports (KIT_ADAPTER_VGA or _EGA
// allow the graphics modes, drawn into the frame buffer below); 0 (the
// default) = colour or monochrome text as kit_headless_set_colour says.
void kit_headless_set_adapter(int adapter);

// Graphics modes: the frame buffer's colour (0..15) at pixel (x, y), -1
// outside or in text mode; its size, palette brightness (0..63, fades) and
// border colour (returns whether a graphics mode is on).
int kit_headless_pixel(int x, int y);
bool kit_headless_frame(int* width, int* height, int* level, int* border);
// Press and release at pixel (x, y) (graphics modes).
void kit_headless_push_pixel_click(int x, int y, int button = 1);

// Undoes kit_headless_select: the next kit_init starts the terminal, or
// what kit_select_video chooses afterwards.
void kit_headless_release();

// Calls hook each time the kit waits for input (as the seen screen is
// taken), so that a test can look at every screen a run waits on; null: none.
void kit_headless_set_wait_hook(void (*hook)());

// Reads a PNG file as the kit writes them (8-bit palette indices):
// true with its size and pixels.
bool kit_png_read(const std::string& png, int* width, int* height, std::vector<uint8_t>* pixels);

// Writes width x height palette indices as a PNG file the way the kit
// writes screenshots. 0 or KIT_ERR_FILE.
int kit_write_png(const char* host_path, int width, int height, const uint8_t* pixels);

// Script: keys (PC codes as in kit.h) and mouse events, read in order.
void kit_headless_push_key(int key);
// Every byte of text as its ASCII key (so "\r" is Enter, "\x1b" Escape).
void kit_headless_push_text(const char* text);
// Moves the pointer to the cell (column, row).
void kit_headless_push_mouse_move(int column, int row);
// Presses / releases a button (KIT_MOUSE_LEFT or KIT_MOUSE_RIGHT) at a cell.
void kit_headless_push_mouse_down(int button, int column, int row);
void kit_headless_push_mouse_up(int button, int column, int row);
// Press and release at a cell.
void kit_headless_push_click(int column, int row, int button = 1);
// The user does nothing for `ms` milliseconds of a fake clock: a read that
// waits for input sleeps through it, a timed wait (kit_wait_input with a
// time, kit_wait_ticks, the backend's pause of a polling loop) passes its
// time of it, and every time the program gets control back inside it (a
// timed wait that ran out, a poll that found nothing) is a wake-up. An idle
// screen sleeps: none.
void kit_headless_push_idle(int ms);
// Wake-ups inside idle periods since kit_headless_select, and the fake
// clock's time passed in them.
long kit_headless_wakeups();
long kit_headless_idle_clock_ms();
// The window's close button (kit_close_requested).
void kit_headless_push_close();
// Number of events still in the queue.
int kit_headless_pending();
// Drops every queued event.
void kit_headless_clear_queue();

// The screen as text: 25 lines of 80 characters, each CP437 byte mapped to
// its Unicode character in UTF-8, every line ending in "\n".
std::string kit_headless_dump();
// One row (0..24) as UTF-8 text, 80 characters; "" outside the screen.
std::string kit_headless_row(int row);
// The screen as lines of "text|attributes" where attributes are 80 pairs of
// hex digits, for tests that compare colours.
std::string kit_headless_dump_attrs();
// CP437 byte / attribute of a cell; -1 outside the screen.
int kit_headless_char(int column, int row);
int kit_headless_attr(int column, int row);
// Whether the text cursor is shown, and where (0-based screen cell).
bool kit_headless_cursor(int* column, int* row);
// The screen as it was when the kit last waited for input (a menu, box,
// dialog, form or line edit waiting for a key), so that a modal box that has
// returned since can still be inspected as the user saw it.
std::string kit_headless_seen_dump();
std::string kit_headless_seen_row(int row);
int kit_headless_seen_char(int column, int row);
int kit_headless_seen_attr(int column, int row);
// The screen as the kit last handed it to the backend to show (at a wait
// for input, or while work runs: see kit_show_progress), and how many times
// it has done so since kit_headless_select.
std::string kit_headless_shown_row(int row);
long kit_headless_presents();
// The clock (milliseconds) the kit times its presents by; nullptr puts the
// steady clock back. kit_headless_select puts it back too.
void kit_headless_set_clock(int64_t (*ms)());
// Number of kit_beep calls since kit_headless_select.
int kit_headless_beeps();
// Ticks waited through kit_wait_ticks since kit_headless_select.
long kit_headless_ticks();
// Finds text (UTF-8, as in the dump) on the screen: 1 and its first cell in
// the non-null pointers when found, else 0.
int kit_headless_find(const char* text, int* column = nullptr, int* row = nullptr);

// The Unicode code point drawn for a CP437 byte (also used by the terminal).
unsigned kit_cp437_to_unicode(unsigned char c);
// Appends the UTF-8 form of a code point to out.
void kit_append_utf8(std::string& out, unsigned code_point);
