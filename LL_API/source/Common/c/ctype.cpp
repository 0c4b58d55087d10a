// Character classes of ASCII in the default locale; 128-255 have none.
#include "LLC.h"

namespace LLC {

namespace {

// Sorts characters into class bits, builds a lookup table of them at compile time and changes
// letter case by it.
constexpr u8 _ClassOf(s32 c) {
    u8 bits = 0;
    if (c >= 'A' && c <= 'Z') {
        bits |= CT_UPPER | ((c <= 'F') ? CT_HEX : 0);
    } else if (c >= 'a' && c <= 'z') {
        bits |= CT_LOWER | ((c <= 'f') ? CT_HEX : 0);
    } else if (c >= '0' && c <= '9') {
        // Digits do not get CT_HEX, so a test for hexadecimal digits needs CT_DIGIT as well.
        bits |= CT_DIGIT;
    } else if (c == ' ') {
        bits |= CT_SPACE | CT_BLANK;
    } else if (c < 0x20 || c == 0x7F) {
        bits |= CT_CONTROL | ((c >= 0x09 && c <= 0x0D) ? CT_SPACE : 0);
    } else if (c < 0x80) {
        bits |= CT_PUNCT;
    }
    return bits;
}

struct CtypeTable {
    u8 v[257];
};

constexpr CtypeTable _MakeTable() {
    CtypeTable table{};
    for (s32 c = 0; c < 256; c++) {
        // Entries are shifted by one, which leaves v[0] without a class: 'A', 65, is at v[66].
        table.v[c + 1] = _ClassOf(c);
    }
    return table;
}

constexpr CtypeTable kTable = _MakeTable();

} // namespace

const u8 (&_ctype_)[257] = kTable.v;

s32 toupper(s32 c) {
    // The two cases lie 32 apart: 'a', 97, gives 'A', 65. Other characters come back unchanged.
    return (CharClass(c) & CT_LOWER) ? c - 32 : c;
}

s32 tolower(s32 c) {
    return (CharClass(c) & CT_UPPER) ? c + 32 : c;
}

} // namespace LLC
