#include "screen/globals.h"

int text_mode = 0;
int colour_attributes = 1;
int allow_special_names = 0;
char cdrom_drive = 0;
char catalog_copy_path[CATALOG_COPY_PATH_SIZE] = "C:\\FILES.DAT";
int mouse_status = 0;
int video_mode = 3;
int saved_verify = 0;

int screen_bottom_row = 24;
int menu_row = 8;
int shadow_bit = 0x10;
int background_window = 0;
int title_window = 0;
int intro_shown = 0;
int reopen_information = 0;
