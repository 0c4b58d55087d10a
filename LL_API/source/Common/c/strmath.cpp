// Decimal text to numbers. The float parser works in single precision.
#include "LLC.h"

namespace LLC {

const f32 pow10[17] = {1e-1f,  1e-2f,  1e-3f,  1e-4f,  1e-5f,  1e-6f,  1e-7f,  1e-8f, 1e-9f,
                       1e-10f, 1e-11f, 1e-12f, 1e-13f, 1e-14f, 1e-15f, 1e-16f, 1e-17f};

namespace {

bool _IsDigit(char c) {
    return (CharClass(c) & CT_DIGIT) != 0;
}

const char* _SkipSpace(const char* s) {
    while (CharClass(*s) & CT_SPACE) {
        s++;
    }
    return s;
}

// One optional sign; true when it was "-".
bool _TakeSign(const char*& s) {
    if (*s == '-') {
        s++;
        return true;
    }
    if (*s == '+') {
        s++;
    }
    return false;
}

} // namespace

s32 atoi(const char* str) {
    const char* s = _SkipSpace(str);
    bool negative = _TakeSign(s);
    u32 value = 0; // wraps on overflow, as the game's did
    for (; _IsDigit(*s); s++) {
        value = value * 10 + u32(*s - '0');
    }
    return s32(negative ? 0u - value : value);
}

f64 atof(const char* str) {
    return atoff(str);
}

f32 atoff(const char* str) {
    const char* s = _SkipSpace(str);
    bool negative = _TakeSign(s);
    f32 value = 0.0f;
    for (; _IsDigit(*s); s++) {
        value = value * 10.0f + f32(*s - '0');
    }
    if (*s == '.') {
        s++;
        for (u32 k = 0; _IsDigit(*s); s++, k++) {
            if (k < 17) {
                value += f32(*s - '0') * pow10[k];
            }
        }
    }
    // The character after the "e" is taken as the exponent's sign unless it is
    // a digit, but never past the terminator.
    if ((*s == 'e' || *s == 'E') && s[1] != '\0') {
        s++;
        bool negativeExp = false;
        if (!_IsDigit(*s)) {
            negativeExp = (*s == '-');
            s++;
        }
        u32 exponent = 0;
        for (; _IsDigit(*s); s++) {
            if (exponent < 100000) {
                exponent = exponent * 10 + u32(*s - '0');
            }
        }
        // Once the value is 0 or infinite further steps change nothing.
        for (u32 i = 0; i < exponent && value != 0.0f && value - value == 0.0f; i++) {
            value = negativeExp ? value / 10.0f : value * 10.0f;
        }
    }
    return negative ? -value : value;
}

} // namespace LLC
