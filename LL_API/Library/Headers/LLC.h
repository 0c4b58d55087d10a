// The engine's own character classes, case conversion, bounded string copy and
// number parsing. They live in a namespace so they never meet the host C
// library's functions of the same names.
#pragma once

#include "types.h"

namespace LLC {

// Class bits of _ctype_, indexed by character + 1 (entry 0 is end of file).
enum : u8 {
    CT_UPPER = 0x01,
    CT_LOWER = 0x02,
    CT_DIGIT = 0x04,
    CT_SPACE = 0x08,
    CT_PUNCT = 0x10,
    CT_CONTROL = 0x20,
    CT_HEX = 0x40,
    CT_BLANK = 0x80,
};

extern const u8 (&_ctype_)[257];
// 0.1, 0.01, ..., 1e-17: the weight of each fraction digit.
extern const f32 pow10[17];

// Class bits of a character (looked up by its low 8 bits).
inline u8 CharClass(s32 c) {
    return _ctype_[u8(c) + 1];
}

s32 toupper(s32 c);
s32 tolower(s32 c);

// Copies at most n - 1 characters and always terminates dst; n = 0 or
// src == dst does nothing. Returns dst.
char* strnzcpy(char* dst, const char* src, u32 n);

s32 atoi(const char* str);
f64 atof(const char* str);
f32 atoff(const char* str);

} // namespace LLC
