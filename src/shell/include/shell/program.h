// The program `bmc`: start-up and command line, the title screen, the main
// menu loop, Shell To Dos and the normal end.
//
// bmc_main is the whole program; main() only calls it, so that tests can run
// the program through the kit's headless backend and look at its exit code.
#ifndef BMC_SHELL_PROGRAM_H
#define BMC_SHELL_PROGRAM_H

#include <cstdint>
#include <string>

#include "screen/state.h"

// ---------------------------------------------------------------------------
// Command line

// What the switches set. Starts as StartupArgs{} (the program's defaults).
struct StartupArgs {
    int text_mode = 0;            // 1: /t or /m
    int colour_attributes = 1;    // 0: /m
    int allow_special_names = 0;  // 1: /f
    char cdrom_drive = 0;         // /S<x>: upper-case x, whatever it is; 0 = unset
    char temp_drive = 'C';        // /<letter>: the letter exactly as typed
    // The package's own long options (no classic switch begins "--").
    bool help = false;     // --help: the help, exit 0
    bool version = false;  // --version: the version line, exit 0
    bool sample = false;   // --sample: start on the sample disc installed with bmc
};

// Parses argv[1..argc-1] left to right into *args (which keeps what earlier
// arguments set). Returns 0 when every argument is valid, -1 at the first one
// that is not (the caller then shows the usage screen; later arguments are
// not looked at). Rules: "-" and "/" alike; the second character (any case)
// F, M, S, T is that switch, whatever follows it; any other letter followed
// by ":" chooses the drive for temporary files; anything else is invalid,
// and so is an argument of fewer than two characters. Three whole arguments
// are the package's own: "--sample" sets args->sample, "--help" and
// "--version" set their flag and end the scan (0: later arguments are not
// looked at); every other argument beginning "--" stays invalid.
// REQUIRES: args != nullptr; argv[1..argc-1] are NUL-terminated strings.
int parse_arguments(int argc, const char* const* argv, StartupArgs* args);

// The usage screen's text (nine lines, the last without a newline) for the
// program name `name`.
std::string usage_text(const char* name);

// The sample disc installed with the program: the first of the package's
// places for it, relative to the directory `program_dir` of the program's
// file, that holds install\files.dat (share/bmc/sample-disc beside bin, or
// sample-disc beside the program in its build tree). "" when there is none;
// *looked_in is the first place (for the message).
std::string sample_disc_dir(const std::string& program_dir, std::string* looked_in);

// ---------------------------------------------------------------------------
// The notice line shown at the foot of the title screen, and its integrity
// check. The line is a writable array so that a test can alter it in place.

extern char notice_line[];

// CRC-32 (the common reflected polynomial 0xEDB88320) of a NUL-terminated text.
std::uint32_t notice_crc(const char* text);

// 1 when `text` is the notice line as built (its CRC-32 equals the recorded
// value), else 0.
int notice_line_intact(const char* text);

// ---------------------------------------------------------------------------
// Title screen and main menu

// Main menu item numbers.
enum MainMenuItem {
    MENU_INFORMATION = 1,
    MENU_FILE_LISTINGS = 2,
    MENU_REGISTRATION = 3,
    MENU_SEARCH_COPY = 5,
    MENU_WILDCAT_INSTALL = 6,
    MENU_SHELL = 8,
    MENU_QUIT = 9,
};

// The body of the program after start-up: title screen, main menu, features,
// Shell To Dos, until Quit To Dos, Escape or a right click. Cleans up (video,
// the catalogue's working copy, the verify flag) and returns 0; returns 1 at
// once when the graphics title screen cannot load a font.
// REQUIRES: the kit started, screen.settings.video_mode set.
int title_loop(ScreenState& screen);

// Draws the text-mode title screen (and the notice box on the first call of
// the run). `first_drawing` opens the background window.
void draw_text_title(ScreenState& screen, int first_drawing);

// Runs the main menu with the bar on `previous_choice`; returns the item
// that ended it (1..9). Items 1..7 have run their feature when it returns.
int main_menu(ScreenState& screen, int previous_choice);

// Draws the graphics-mode title screen (title_graphics.cpp): fonts loaded
// on the first drawing, tiles, status rows, the title in the bold font, the
// notice box once. Returns 0, or 1 when a font file could not be loaded (its
// message is on standard output; the program then ends with exit code 1).
int draw_graphics_title(ScreenState& screen, int first_drawing);

// The OK wait's graphics form: the icon button (icons 7, 7, pressed 8 of
// library 1) in the form already begun on `window`, the press shown for a
// key.
void wait_ok_graphics(int window, int column, int row);

// The notice box in attribute `attribute`; sets screen.intro_shown.
void show_notice(ScreenState& screen, int attribute);

// The one-button "  OK  " wait at (column, row) inside `window`.
void wait_ok(const ScreenState& screen, int window, int column, int row);

// Shell To Dos: leaves the kit, restores the terminal, prints the return hint,
// runs the user's command interpreter ($SHELL, else /bin/sh) interactively
// in the current directory of the current drive, then starts the kit again.
void shell_to_dos(ScreenState& screen);

// ---------------------------------------------------------------------------
// Features reached from the main menu (features.cpp): one function each.
// They run with the main menu closed and return to the title loop.

void feature_file_listings(const ScreenState& screen);    // entry 2
void feature_registration(const ScreenState& screen);     // entry 3
void feature_search_copy(const ScreenState& screen);      // entry 5
void feature_wildcat_install(const ScreenState& screen);  // entry 6

// Main menu entries 2 (print_flag 1, File Listings) and 5 (print_flag 0,
// Search & Copy Files).
void catalog_menu(const ScreenState& screen, int print_flag);

// The program's screen state: the settings of the run and what the title
// screens set, passed to every feature.
ScreenState& program_screen();

// The program's catalogue session: the working copy, categories, search
// options and result list, kept from one catalogue menu entry to the next
// for the whole run.
struct CatalogSession;
CatalogSession& program_catalog();

// The program's registration answers, blank-filled at start and kept from
// one visit of the form to the next.
struct RegAnswers;
RegAnswers& program_answers();

// The program's copy dialog: the copy-to path, kept from one visit to the
// next for the whole run.
struct CopyDialog;
CopyDialog& program_copy_dialog();

// The program's Wildcat Install location: typed at the install screen's
// prompt and offered again on the next visit, for the whole run.
struct InstallLocation;
InstallLocation& program_install_location();

// ---------------------------------------------------------------------------
// The program. Returns its exit code: 0 after Quit To Dos, 99 without
// "install\files.dat", after the usage screen or a failed integrity check.
int bmc_main(int argc, char** argv);

#endif  // BMC_SHELL_PROGRAM_H
