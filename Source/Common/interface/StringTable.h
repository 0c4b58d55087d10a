// The localised string table of the game database.
#pragma once

#include "types.h"

class StringTable {
  public:
    // The text of the key into out (size bytes, cut to fit); "Invalid" when
    // the table has no row for the key.
    static void GetString(const char* key, char* out, u32 size);
};
