// palette.h - the named colours and frames of bmc's screens.
//
// Screens draw with these names and never with attribute bytes of their own:
// a name says what a colour is for, and only this header says what it looks
// like. A colour is a PC text attribute (background in the high nibble,
// foreground in the low one), which the kit shows as it stands in colour and
// maps to grey and black in monochrome (kit_set_monochrome).
#pragma once

#include "kit/kit.h"

// ---- windows and boxes

// The text of a window or a box: white on blue.
inline constexpr int COLOUR_WINDOW = 0x17;
// A heading inside such a window: bright white on blue.
inline constexpr int COLOUR_HEADING = 0x1F;
// A window that reports on work as it runs (the action log, the search's
// progress, the catalogue being copied): white on red.
inline constexpr int COLOUR_PROGRESS = 0x47;
// The running figures in it: bright white on red.
inline constexpr int COLOUR_PROGRESS_FIGURES = 0x4F;
// The window of a screen that shows the catalogue being copied in the
// graphics modes: bright white on black.
inline constexpr int COLOUR_PROGRESS_GRAPHICS = 0x0F;

// ---- buttons and fields

// The button that Enter or the screen's main key means: white on red.
inline constexpr int COLOUR_DEFAULT_BUTTON = 0x47;
// Every other button, its box, an input field and a check box's mark: light
// grey on black.
inline constexpr int COLOUR_BUTTON = 0x07;

// ---- menus and documents

// A pull-down menu's frame, title and items: black on light grey.
inline constexpr int COLOUR_MENU = 0x70;
// The main menu's highlight bar: bright cyan on light grey.
inline constexpr int COLOUR_MENU_BAR = 0x7B;
// The highlight bar of a menu opened beside the main menu: bright cyan on
// brown.
inline constexpr int COLOUR_SIDE_MENU_BAR = 0x6B;
// A document of the Information menu in the viewer: light grey on black
// (the viewer's window takes it bright).
inline constexpr int COLOUR_DOCUMENT = 0x07;

// ---- the registration form

// Its window and the text on it: yellow on blue.
inline constexpr int COLOUR_FORM = 0x1E;
// Its buttons: blue on light grey.
inline constexpr int COLOUR_FORM_BUTTON = 0x71;

// ---- the title screens

// The title box (and the colour the background window opens with): yellow
// on red.
inline constexpr int COLOUR_TITLE = 0x4E;
// The program's name in it: bright white on red.
inline constexpr int COLOUR_TITLE_NAME = 0x4F;
// The line under the name, and the notice box in text mode: white on red.
inline constexpr int COLOUR_TITLE_TEXT = 0x47;
// The pattern of the text-mode background: blue on black.
inline constexpr int COLOUR_PATTERN = 0x01;
// The status line's blanks: black on blue (one panel with its texts, which
// are in the window colour).
inline constexpr int COLOUR_STATUS = 0x10;
// The notice's "  OK  " in text mode: black on light grey.
inline constexpr int COLOUR_NOTICE_OK = 0x70;
// The graphics title: the background and title windows (yellow on black),
// the name (bright white), the line under it (light grey), the dark grey bar
// above the status rows.
inline constexpr int COLOUR_GRAPHICS_TITLE = 0x0E;
inline constexpr int COLOUR_GRAPHICS_NAME = 0x0F;
inline constexpr int COLOUR_GRAPHICS_TEXT = 0x07;
inline constexpr int COLOUR_GRAPHICS_BAR = 0x80;
// The border around the picture (kit_set_border).
inline constexpr int COLOUR_BORDER = 0x38;

// ---- lists

// A list's window, its frame, its title and its scroll bar: brown on black.
inline constexpr int COLOUR_LIST = 0x06;
// A row of a list: light grey on black.
inline constexpr int COLOUR_LIST_ROW = 0x07;
// The highlighted row: black on light grey.
inline constexpr int COLOUR_LIST_BAR = 0x70;
// The highlighted row while another field of the form is current: on blue.
inline constexpr int COLOUR_LIST_BAR_ASIDE = 0x10;
// A row that is done (copied, cannot be chosen) keeps only the blue of the
// colour it would have: the row dark blue, the bar on blue.
constexpr int colour_done(int colour) {
    return colour & 0x11;
}

// The bar of a pick list drawn in the list colour: light grey on black.
inline constexpr int COLOUR_PICK_BAR = 0x07;

// ---- frames

// The frame of a dialog over a screen: double lines with a drop shadow (and
// the style bit 0x20, which the kit takes and ignores).
inline constexpr int FRAME_DIALOG = KIT_FRAME_DOUBLE | KIT_SHADOW | 0x20;
