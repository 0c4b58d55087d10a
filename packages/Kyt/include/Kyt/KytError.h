// The script Error.
#pragma once

#include "Kyt/KytObject.h"

class KytError : public KytObject {
  public:
    ZoStringC msMessage;
    ZoStringC msName;
};
