// state.h - the program-wide settings and the screen state of bmc.
#pragma once

#include "kit/kit.h"

// ---- program-wide settings

// What the command line, the environment and the display decide for the
// whole run: filled in once by the program's start-up (bmc_main), read by
// every screen. Plain value.
constexpr int CATALOG_COPY_PATH_SIZE = 80;
struct ProgramSettings {
    // 1 = the whole interface runs in an 80x25 text mode; 0 = graphics mode.
    int text_mode = 0;
    // 0 = monochrome display: the kit's monochrome attribute mapping is on.
    int colour_attributes = 1;
    // 1 = the CD-ROM driver accepts file names beginning with '#' or '!' (/f).
    int allow_special_names = 0;
    // Upper-case letter of the CD-ROM drive (/S, else the current drive); 0 unset.
    char cdrom_drive = 0;
    // Where the working copy of the disc catalogue lives; its first character
    // is the drive for temporary files (/c:). Zero-terminated.
    char catalog_copy_path[CATALOG_COPY_PATH_SIZE] = "C:\\FILES.DAT";
    // -1 = a mouse driver is present; any other value = no mouse.
    int mouse_status = 0;
    // Video mode set for the whole run (the start-up mode in text mode);
    // 3 (80x25 colour text) until detection.
    int video_mode = 3;
    // The verify state found at start (0 or 1), restored at the normal end.
    int saved_verify = 0;
    // BMC_VIDEO: the kit backend the program asks for; only when the
    // setting is there (`video_chosen`), else the kit's own choice stands.
    bool video_chosen = false;
    KitVideo video = KIT_VIDEO_TERMINAL;
};
// ---- the screen state

// The state every screen works in: the settings of the run and what the
// title screens leave for the screens after them. The program holds one for
// the whole run (program_screen()) and passes it to every feature; tests make
// their own. Plain value; the start-up code fills in the settings once, the
// title screens the rest.
struct ScreenState {
    ProgramSettings settings;
    // Bottom row (1-based, inclusive) of full-screen feature windows: 24 in
    // text mode, 32 in graphics mode; the rows below belong to the status line.
    int bottom_row = 24;
    // Screen row of the main menu's top-left corner (8 text, 11 graphics).
    int menu_row = 8;
    // ORed into the frame style of menus, title box and notice box: KIT_SHADOW
    // in text mode (drop shadows), 0 in graphics mode.
    int shadow_bit = KIT_SHADOW;
    // Full-screen window behind everything (status line, notice, memory
    // gauge); 0 while not open.
    int background_window = 0;
    // The title box; 0 while not open.
    int title_window = 0;
    // 1 once the notice box has been shown (at most once per run).
    int intro_shown = 0;
    // 1 = the next main-menu action leads into the Information menu.
    int reopen_information = 0;
    // The Information menu item last chosen (1..7), 1 at start.
    int information_choice = 1;
};
