/*
 * Defines the program-wide settings and screen state with their start values.
 */
#include "screen/globals.h"

ProgramSettings settings;

int screen_bottom_row = 24;
int menu_row = 8;
int shadow_bit = 0x10;
int background_window = 0;
int title_window = 0;
int intro_shown = 0;
int reopen_information = 0;
