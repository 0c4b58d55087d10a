// The script Error.
#pragma once

#include "Kyt/KytObject.h"

class KytError : public KytObject {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
    ZoStringC msMessage;
    ZoStringC msName;
};
