// The script Key singleton.
#pragma once

#include "Kyt/KytObject.h"

class KytKey : public KytObject {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
    static constexpr s32 kHashSize = 8;
    KytKey() : KytObject(KytVFT_Key, kHashSize) {}
};
