// Placeholder bodies: replaced by the real implementation.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "kit.h"
#include <cstdarg>

// Each function here ignores its arguments, follows no pointer and keeps no state, so the order of
// calls makes no difference to any result. The int functions return 0 and the void ones return at
// once. That 0 equals KIT_OK where a status is expected, but it carries its own meaning in calls
// that report a key, a button, a count or a cell.
int kit_init() { return 0; }
int kit_restore_video(int what) { return 0; }
void kit_install_exit_restore() {  }
// None of the five pointers is written, so a caller that uses columns or rows afterwards must have
// set them beforehand.
int kit_get_video_info(int* adapter, int* display, int* columns, int* rows, int* mode) { return 0; }
int kit_set_video_mode(int mode) { return 0; }
int kit_set_monochrome(int on) { return 0; }
int kit_set_border(int colour) { return 0; }
int kit_set_option(int option, int value) { return 0; }
int kit_fade_out(int speed, int keep_colour) { return 0; }
int kit_fade_in(int speed) { return 0; }
void kit_wait_ticks(int ticks) {  }
void kit_beep() {  }
int kit_define_font(int slot, int height, int width, void* buffer, size_t buffer_size) { return 0; }
int kit_load_font(int slot, const char* path) { return 0; }
int kit_select_font(int slot) { return 0; }
// The result 0 is neither an icon count (those are above 0) nor a negative error code, so tests
// for < 0 and <= 0 take different paths.
int kit_load_icons(int slot, const char* path, void* buffer, size_t buffer_size) { return 0; }
int kit_select_icon_library(int slot) { return 0; }
int kit_draw_icon(int window, int x, int y, const char* name) { return 0; }
int kit_draw_icon_number(int window, int x, int y, int library, int number) { return 0; }
// The handle is not written: a variable that starts at 0 is still 0 afterwards, outside the range
// 1..KIT_MAX_WINDOWS.
int kit_open_window(int x1, int y1, int x2, int y2, int frame, int attr, const char* title, int* handle) { return 0; }
int kit_open_window_saved(int x1, int y1, int x2, int y2, int frame, int attr, const char* title, void* save, int* handle) { return 0; }
int kit_close_window(int handle) { return 0; }
int kit_release_window(int handle) { return 0; }
int kit_clear_window(int handle) { return 0; }
int kit_set_window_attr(int handle, int attr) { return 0; }
int kit_set_window_flag(int handle, int flag) { return 0; }
int kit_set_window_title(int handle, const char* title, int position, int attr) { return 0; }
int kit_set_cursor(int handle, int column, int row) { return 0; }
int kit_hide_cursor(int handle) { return 0; }
int kit_scroll_window(int handle, int direction) { return 0; }
int kit_print_at(int handle, int column, int row, int attr, const char* text) { return 0; }
int kit_print_glyphs_at(int handle, int column, int row, int attr, const char* text) { return 0; }
int kit_print_codes_at(int handle, int column, int row, int attr, const char* text) { return 0; }
int kit_print_centred(int handle, int row, int attr, const char* text) { return 0; }
int kit_print_at_cursor(int handle, const char* text) { return 0; }
int kit_fill_area(int handle, int col1, int row1, int col2, int row2, int ch, int attr) { return 0; }
// Any position, even one outside the screen, gives 0, which splits into character 0 and attribute
// 0 and differs from the -1 for outside.
int kit_read_cell(int column, int row) { return 0; }
int kit_poll_key() { return 0; }
// Returns without waiting, and 0 matches no KEY_ constant, so a loop that runs until a certain key
// arrives keeps spinning.
int kit_wait_key() { return 0; }
// 0 stands for no mouse; -1 would report one.
int kit_reset_mouse() { return 0; }
// The return value says no button is down, while *buttons, *x and *y keep whatever the caller
// stored there.
int kit_get_mouse_state(int* buttons, int* x, int* y) { return 0; }
int kit_set_mouse_pos(int x, int y) { return 0; }
void kit_hide_mouse() {  }
void kit_show_mouse() {  }
// *state comes back unchanged: KIT_MENU_OPEN (3) stays 3, which is neither KIT_MENU_CHOSEN (1) nor
// KIT_MENU_KEY (2).
int kit_run_menu(int column, int row, int frame, int attr_frame, int attr_item, int attr_bar, int count, const char* const* items, void* save, int* choice, int* key, int* state) { return 0; }
int kit_close_menu() { return 0; }
int kit_message_box(const char* button, int frame, int attr_box, const char* text, int lines, int width, int attr_button, void* save) { return 0; }
// Buttons count from 1, so 0 names none of them and falls to the default branch of a caller's
// switch.
int kit_dialog2(const char* button1, const char* button2, int frame, int attr_box, const char* text, int lines, int width, int attr_button, void* save) { return 0; }
int kit_dialog3(const char* button1, const char* button2, const char* button3, int frame, int attr_box, const char* text, int lines, int width, int attr_button, void* save) { return 0; }
int kit_begin_form(int window, int count, int current) { return 0; }
int kit_add_button(int id, int column, int row, const char* label, int frame, int attr_box, int attr_label) { return 0; }
int kit_add_check_box(int id, int column, int row, const char* label, int attr_mark, int attr_label, int checked) { return 0; }
int kit_add_radio_button(int id, int column, int row, const char* label, int attr_mark, int attr_label, int group, int set) { return 0; }
int kit_add_list_field(int id, int column, int row, int width, int height, const char* const* items, int count, int* item, int attr_text, int attr_frame, int attr_bar, int options) { return 0; }
int kit_add_input_field(int id, int column, int row, const char* prompt, int attr_prompt, int flags, int attr_field, int frame, const char* allowed, char* buffer, int width) { return 0; }
int kit_add_hot_area(int id, int column, int row, int width, int height) { return 0; }
int kit_add_icon_button(int id, int column, int row, int icon_up, int icon_focus, int icon_pressed) { return 0; }
// The meaning of 0 depends on the command: clear for KIT_CMD_GET_STATE, the first item for
// KIT_CMD_GET_ITEM, success for the setting commands.
int kit_field_command(int id, int command, int value) { return 0; }
int kit_edit_line(int window, char* buffer, int cursor, int length, int flags, const char* allowed, int* key, int* state) { return 0; }
// The three outputs are left alone, so a loop must reset *activated before each call or an old 1
// counts again.
int kit_run_form(int* field, int* activated, int* key) { return 0; }
int kit_goto_field(int id) { return 0; }
int kit_save_form(void* buffer) { return 0; }
int kit_restore_form(void* buffer) { return 0; }
int kit_end_form() { return 0; }
