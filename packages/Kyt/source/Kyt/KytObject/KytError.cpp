// The script Error object.
#include "Kyt/KytError.h"

KytError::KytError(ZoStringC sMessage)
    : KytObject(KytVFT_Error, kHashSize), msMessage(sMessage), msName(ZoStringC("Error")) {}
