// Case-insensitive polynomial string hash.
#include "Hash.h"
#include "LLC.h"

u32 HashString(const char* hash_str, u32 radix_base) {
    u32 length = 0;
    while (hash_str[length] != '\0') {
        length++;
    }
    // From the last character to the first, so the first carries the highest
    // power of the radix.
    u32 hash = 0;
    u32 multiplier = 1;
    while (length > 0) {
        hash += u32(LLC::toupper(u8(hash_str[--length]))) * multiplier;
        multiplier *= radix_base;
    }
    return hash;
}
