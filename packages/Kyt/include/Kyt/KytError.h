// The script Error.
#pragma once

#include "Kyt/KytObject.h"

class KytError : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    // Named "Error".
    explicit KytError(ZoStringC sMessage);
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
    ZoStringC msMessage;
    ZoStringC msName;
};
