// far_heap.h - the memory arena that stands in for the DOS far heap.
//
// A fixed budget of bytes (environment setting BMC_MEMORY_KB, in kilobytes;
// default FAR_DEFAULT_BUDGET_KB) from which the program takes its buffers of
// the sizes it is known to need (save buffers, copy buffer, line tables, mark
// tables). far_free_bytes() is what the memory gauge shows, so the figure
// moves as screens open and close, and a small budget makes every
// "Out of memory" path reachable. It knows no screen: batch tools and the
// screens share it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr long FAR_DEFAULT_BUDGET_KB = 400;

// Allocates size bytes (zero-filled) charged to the budget; nullptr when the
// budget (or the machine) cannot give them. size 0 is charged as 1 byte.
void* far_alloc(size_t size);
// Frees a block from far_alloc (nullptr is ignored) and gives its bytes back.
void far_free(void* p);
// Bytes of the budget not allocated (32 bits, as DOS reported it).
uint32_t far_free_bytes();
// Sets the budget in bytes (tests); blocks already allocated stay charged.
// The first use of the arena reads BMC_MEMORY_KB when this was not called.
void far_set_budget(size_t bytes);
