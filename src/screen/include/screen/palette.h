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

// ---- frames

// The frame of a dialog over a screen: double lines with a drop shadow (and
// the style bit 0x20, which the kit takes and ignores).
inline constexpr int FRAME_DIALOG = KIT_FRAME_DOUBLE | KIT_SHADOW | 0x20;
