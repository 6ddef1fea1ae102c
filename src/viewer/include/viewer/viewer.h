// viewer: the read-only pager for the disc's text documents, and the
// Information menu that lists the seven documents of the disc.
//
// Everything here runs inside the window kit (the kit must be started and
// the title screen's background window open): the pager draws its scroll bar
// in the background window, and it reads the keyboard and the mouse until the
// user leaves.
#ifndef BMC_VIEWER_VIEWER_H
#define BMC_VIEWER_VIEWER_H

#include "screen/state.h"

// Line table limits: at most 500 lines are read, through a 128-byte read
// buffer, so a file line longer than 127 characters arrives as several lines.
constexpr int VIEWER_MAX_LINES = 500;
constexpr int VIEWER_READ_SIZE = 128;

// The line table of one document. Each line is its own allocation (charged
// to the program's memory arena), NUL-terminated, at least one character
// long (an empty line is stored as " "), without its line end.
// Invariant: 0 <= count <= VIEWER_MAX_LINES; line[0..count-1] are non-null.
struct ViewerLines {
    char* line[VIEWER_MAX_LINES];
    int count;
};

// Result codes of viewer_load_lines besides 0 (loaded): a positive value is
// the error number of the failed open; VIEWER_OUT_OF_MEMORY means a line
// copy could not be allocated (the lines read so far have been released).
constexpr int VIEWER_OUT_OF_MEMORY = -1;

// Reads the text file `file_name` (a DOS path, opened in text mode: CR LF is
// one line end, 1Ah ends the data; a CR alone ends a line too, and a NUL byte
// ends the text shown of its line) into `lines`. A device, FIFO or socket in
// place of the file is refused with EACCES (reading one could block for ever).
// REQUIRES: lines != nullptr; file_name != nullptr.
// On success the caller owns the copies and frees them with
// viewer_free_lines. On failure lines->count is 0 and nothing is owned.
// Shows nothing on the screen.
int viewer_load_lines(const char* file_name, ViewerLines* lines);

// Releases every line copy; count becomes 0. Safe on an empty table.
void viewer_free_lines(ViewerLines* lines);

// Where a page of a document stands, and how it moves (without a screen).
struct Pager {
    int count;  // lines of the document
    int page;   // rows shown: the window's interior rows, at most count
    int top;    // the line on the first row (0-based)
};

// What a move leaves for the screen to draw.
enum class PagerDraw {
    NOTHING,
    PAGE,       // the whole page from top
    LINE_UP,    // scrolled down by one row: line top comes in at the first row
    LINE_DOWN,  // scrolled up by one row: the page's last line comes in at the last row
};

// The command of a track click: top has been set, the page is shown from it.
constexpr int PAGER_SHOW_TOP = -1;

// Moves the pager for a command: KEY_HOME, KEY_END, KEY_PGUP, KEY_PGDN (a
// page, not past the first or last full page), KEY_UP, KEY_DOWN (one line)
// or PAGER_SHOW_TOP; every other command leaves it.  A page move from where
// it already is draws nothing; top stays within 0..count - page.
PagerDraw pager_move(Pager& p, int command);

// The command of a click on track cell `cell` (0-based below the up arrow)
// of a bar of `track` cells: the line it stands for, proportionally; one
// line up or down (KEY_UP, KEY_DOWN) when that is next to top, 0 when it is
// top, else PAGER_SHOW_TOP with top set to it.
int pager_track_command(Pager& p, int cell, int track);

// The track cell of the thumb for top: (track - 1) * top / max(1, count - page).
int pager_thumb(const Pager& p, int track);

// Shows the text file `file_name` in a framed window with 1-based screen
// corners (x1,y1)-(x2,y2), frame style `frame_style`, text attribute
// `attribute` (the window is opened with attribute | 8), and `title` centred
// in the top frame line. Returns when the user leaves with Escape, Enter or
// the right mouse button. Home, End, PgUp, PgDn and the arrows move; a left
// click on the window's right frame column scrolls (arrow rows one line, the
// track proportionally).
// save_flag 1: the screen under the window is saved and put back at the end;
// save_flag 0: the window is only released, and the caller repaints.
// A file that cannot be opened is reported in a box "Error %d opening %s\n".
// REQUIRES: 1 <= x1 < x2 <= 80, y1 + 3 <= y2, the kit started, the title
// screen's background window open; title and file_name non-null.
void view_text_file(const ScreenState& screen, int x1, int y1, int x2, int y2, int frame_style,
                    int attribute, int save_flag, const char* title, const char* file_name);

// Runs the Information menu beside the open main menu. Returns 1 when a
// document was shown (both menus have been closed, the caller redraws the
// title screen), 0 when the menu was left with Escape or a right click (only
// this menu was closed; the main menu stays open). When the menu's save
// buffer cannot be allocated, a message box "Out of memory" is shown and 0 is
// returned without running the menu.
// REQUIRES: the main menu is open on the screen.
int information_menu(ScreenState& screen);

#endif  // BMC_VIEWER_VIEWER_H
