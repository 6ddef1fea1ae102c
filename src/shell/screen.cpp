// Placeholder bodies: replaced by the real implementation.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "screen.h"
#include <cstdarg>

// Every function here ignores its arguments and has no effect, returning zero or null where it
// returns a value; since far_alloc yields null, information_menu takes its out-of-memory path and
// returns 0 before opening its menu.
void* far_alloc(size_t size) { return nullptr; }
void far_free(void* p) {  }
uint32_t far_free_bytes() { return 0; }
void far_set_budget(size_t bytes) {  }
long saved_window_size(int x1, int y1, int x2, int y2) { return 0; }
void message_box(const char* text) {  }
int mouse_button_wait() { return 0; }
void memory_gauge() {  }
// Leaves *handle unwritten, so the caller must set it beforehand.
void open_saved_window(int x1, int y1, int x2, int y2, int frame, int attr, const char* title, int* handle) {  }
void close_saved_window(int handle) {  }
void flush_keys() {  }
void draw_scroll_bar(int window, int column, int top, int bottom, int attr, int* thumb, int* track_length) {  }
int kit_window_printf(int window, const char* format, ...) { return 0; }
int kit_window_printf_at(int window, int column, int row, int attr, const char* format, ...) { return 0; }
