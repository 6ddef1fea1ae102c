// Allocation of the viewer's line copies (internal to the viewer library).
#ifndef BMC_VIEWER_VIEWER_ALLOC_H
#define BMC_VIEWER_VIEWER_ALLOC_H

#include <cstddef>
#include <cstdlib>

inline void* viewer_alloc(std::size_t n) {
    return std::malloc(n);
}
inline void viewer_free(void* p) {
    std::free(p);
}

#endif  // BMC_VIEWER_VIEWER_ALLOC_H
