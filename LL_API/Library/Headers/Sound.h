// Sound module of the engine.
#pragma once

#include "Stream.h"

// The stream file registered in the slot named by the two digits after "YORP".
StreamFile_t* SndYorpDerefrenceFileDesc(const char* pName);

// True when the sound module runs (sound may be switched off as a whole).
bool SndEnabled(void);
