// globals.h - program-wide settings and screen globals of bmc.
//
// Plain globals with static lifetime. The start-up code sets the settings
// once (from the command line and the display); the title screens set the
// screen globals. Every screen reads them.
#pragma once

// ---- start-up settings

// 1 = the whole interface runs in an 80x25 text mode; 0 = graphics mode.
extern int text_mode;  // initial 0
// 0 = monochrome display: the kit's monochrome attribute mapping is on.
extern int colour_attributes;  // initial 1
// 1 = the CD-ROM driver accepts file names beginning with '#' or '!' (/f).
extern int allow_special_names;  // initial 0
// Upper-case letter of the CD-ROM drive (/S, else the current drive); 0 unset.
extern char cdrom_drive;  // initial 0
// Where the working copy of the disc catalogue lives; its first character
// is the drive for temporary files (/c:). Zero-terminated.
constexpr int CATALOG_COPY_PATH_SIZE = 80;
extern char catalog_copy_path[CATALOG_COPY_PATH_SIZE];  // initial "C:\FILES.DAT"
// -1 = a mouse driver is present; any other value = no mouse.
extern int mouse_status;  // initial 0
// Video mode set for the whole run (the start-up mode in text mode).
extern int video_mode;  // initial 3 (80x25 colour text) until detection
// The verify state found at start (0 or 1), restored at the normal end.
extern int saved_verify;  // initial 0

// ---- screen globals

// Bottom row (1-based, inclusive) of full-screen feature windows: 24 in text
// mode, 32 in graphics mode; the rows below belong to the status line.
extern int screen_bottom_row;  // initial 24
// Screen row of the main menu's top-left corner (8 text, 11 graphics).
extern int menu_row;  // initial 8
// ORed into the frame style of menus, title box and notice box: 0x10 in
// text mode (drop shadows), 0 in graphics mode.
extern int shadow_bit;  // initial 0x10
// Full-screen window behind everything (status line, notice, memory gauge).
extern int background_window;  // initial 0 (not open)
// The title box.
extern int title_window;  // initial 0
// 1 once the notice box has been shown (at most once per run).
extern int intro_shown;  // initial 0
// 1 = the next main-menu action leads into the Information menu.
extern int reopen_information;  // initial 0
