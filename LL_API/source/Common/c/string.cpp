// Bounded string copy.
#include "LLC.h"

namespace LLC {

// Copies at most n - 1 characters and then terminates dst; n of 0 or src equal to dst writes
// nothing.
char* strnzcpy(char* dst, const char* src, u32 n) {
    if (n == 0 || src == dst) {
        return dst;
    }
    u32 i = 0;
    for (; i + 1 < n && src[i] != '\0'; i++) {
        dst[i] = src[i];
    }
    dst[i] = '\0';
    return dst;
}

} // namespace LLC
