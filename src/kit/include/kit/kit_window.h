// kit_window.h - the window kit shown in a window of its own (SDL2).
//
// A program that offers BMC_VIDEO=vga or ega links the library kit_window
// and calls kit_window_register() before kit_init(). The window shows the
// graphics modes (640x480 or 640x350, 16 colours) and text mode (80x25 cells
// of the 8x16 font), scaled by a whole factor; F12 writes a screenshot
// (PNG) into BMC_SCREENSHOT_DIR (default: the home directory), and so does
// the signal SIGUSR1, for tests.
#pragma once

void kit_window_register();
