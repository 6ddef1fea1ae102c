/*
 * Shows message and retry boxes through the screen kit, folding every dialog answer but 1 into 2.
 */
#include "copy_ui.h"

#include <cstring>

#include "kit.h"
#include "screen.h"

void copy_ui_message(const char* text) {
    message_box(text);
}

int copy_ui_retry_cancel(const char* text, void* save, size_t save_size) {
    (void)save_size;
    int width = static_cast<int>(std::strlen(text));
    int answer = kit_dialog2(" RETRY ", " CANCEL ", 2, 0x17, text, 1, width, 0x47, save);
    return answer == 1 ? 1 : 2;
}
