// Screen calls of the copy routine, the browser and the copy dialog, kept in
// one place (internal to the copy library).
#pragma once

#include <cstddef>

// One-line box with " OK ".
void copy_ui_message(const char* text);

// One-line box with " RETRY " and " CANCEL " (frame style 2, box attribute
// 0x17, width = the text length, button attribute 0x47) saving the screen in
// `save` (`save_size` bytes).  Returns 1 for RETRY, 2 for CANCEL.
int copy_ui_retry_cancel(const char* text, void* save, size_t save_size);
