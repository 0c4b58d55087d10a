// The save-file layer's console half: the icon resource, the header block's
// reserved part and its validation, size texts and the message table.
#pragma once

#include "Resource.h"
#include "memorycard/memorycard.h"
#include "types.h"

// The icon resource file "icons.dat", open while the memory-card module runs.
void LLmcOpenIconResource(void);
void LLmcCloseIconResource(void);
bool LLmcIconResourceOpen(void);

// Writes the header block's reserved part: a 16-byte title, the save time at
// bytes 16-23, "%d-%s" (slot plus one, name) from byte 32.
void LLmcReservedWrite(u8* block, u32 slot, const char* name);
s32 LLmcGetFileSize(void);
void LLmcCreateSys(void);
s32 LLmcWriteSys(s32 fd, const char* name);
// "N block(s)" for bytes in 131072-byte blocks; " " for a negative size.
void LLmcStringFormatSize(s32 bytes, char* out, u32 len, const char* suffix);
void LLMCGenericStringFormatMessage(s32 id, MemCPortE port, const char* lastAction, const char* size,
                                    char* title, u32 titleLen, char* body, u32 bodyLen, char* options,
                                    u32 optionsLen);
