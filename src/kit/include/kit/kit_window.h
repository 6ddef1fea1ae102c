// kit_window.h - the window kit shown in a window of its own (SDL2).
//
// A program that offers BMC_VIDEO=vga or ega links the library kit_window
// and calls kit_window_register() before kit_init(). The window shows the
// graphics modes (640x480 or 640x350, 16 colours) and text mode (80x25 cells
// of the 8x16 font), scaled by a whole factor; F12 writes a screenshot
// (PNG) into BMC_SCREENSHOT_DIR (default: the home directory), and so does
// the signal SIGUSR1, for tests. A wait for input sleeps until an event, the
// signal or the wait's end comes.
#pragma once

void kit_window_register();

// The exit code of a program whose window's display went away under it (the
// X server ended): it ends at once with a message of its own on standard
// error, through exit(), so that the program's own clean-up runs.
constexpr int KIT_EXIT_DISPLAY_LOST = 3;
