// Screen pieces the catalogue files and the result search show (private to
// the catalogue library).
#pragma once

// message_box with printf formatting; the text is cut at 239 characters.
void cat_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// " Copying INSTALL\FILES.DAT to %s" in a released window (in the graphics
// modes in their colours).
void cat_show_copying(const char* path, bool text_mode);

// True for a device, FIFO or socket (the host's system attribute): opening
// one could wait for ever for a partner, so the readers refuse it as access
// denied before they open it.
bool cat_is_device(const char* path);

// Progress window of the result search (a CatProgressFn): `user` points at
// the int that holds the window's handle from k = -1 (opened) to k = -2
// (released).
void cat_show_progress(int k, int n, void* user);

#include <string>

// The last text cat_message showed, and how many it showed (for tests).
extern std::string cat_last_message;
extern int cat_message_count;
