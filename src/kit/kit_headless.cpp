// Placeholder bodies: replaced by the real implementation.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "kit_headless.h"
#include <cstdarg>

void kit_headless_select() {  }
void kit_headless_set_mouse(int present) {  }
void kit_headless_set_colour(int colour) {  }
void kit_headless_push_key(int key) {  }
void kit_headless_push_text(const char* text) {  }
void kit_headless_push_mouse_move(int column, int row) {  }
void kit_headless_push_mouse_down(int button, int column, int row) {  }
void kit_headless_push_mouse_up(int button, int column, int row) {  }
void kit_headless_push_click(int column, int row, int button) {  }
int kit_headless_pending() { return 0; }
void kit_headless_clear_queue() {  }
std::string kit_headless_dump() { return {}; }
std::string kit_headless_row(int row) { return {}; }
std::string kit_headless_dump_attrs() { return {}; }
int kit_headless_char(int column, int row) { return 0; }
int kit_headless_attr(int column, int row) { return 0; }
bool kit_headless_cursor(int* column, int* row) { return false; }
int kit_headless_beeps() { return 0; }
long kit_headless_ticks() { return 0; }
int kit_headless_find(const char* text, int* column, int* row) { return 0; }
unsigned kit_cp437_to_unicode(unsigned char c) { return 0; }
void kit_append_utf8(std::string& out, unsigned code_point) {  }
