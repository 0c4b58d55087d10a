// Sound module of the engine.
#pragma once

#include "Stream.h"

// The stream file registered in the slot named by the two digits after "YORP".
StreamFile_t* SndYorpDerefrenceFileDesc(const char* pName);

// True when the sound module runs (sound may be switched off as a whole).
bool SndEnabled(void);

// Sound banks loaded from resource files, and their patches.
struct SndBankInfo_t;
struct SNDPLAYOPTS;
void SndFillPatchOpts(SNDPLAYOPTS* pOpts);
SndBankInfo_t* SndLoadBank(void* pResFile, s32 index, u32 flags);
void SndUnloadBank(SndBankInfo_t* pBank);
s32 SndPlayPatch(SndBankInfo_t* pBank, s32 patch, SNDPLAYOPTS* pOpts);
