// The movie runtime's face towards its host: the host callback table and the
// module-level functions the rest of the runtime shares.
#pragma once

#include "types.h"

class KytValue;
class KytCIH;
class KytExtObject;

// The host's callbacks. Every text argument is a zero-terminated byte string
// owned by the caller and valid during the call.
struct KytUserFunctions {
    void* (*pfnMemAlloc)(u32 nSize);
    void (*pfnMemFree)(void* pData);
    void (*pfnMemFreeSize)(void* pData, u32 nSize);
    void (*pfnDebugPrint)(const char* szFormat, ...);
    void (*pfnSetExternVariable)(const char* szVar, const char* szValue);
};

extern KytUserFunctions gKytFuncs;

// Builds the two value pools from the host's sizes; gKytFuncs must be filled.
void KytAllocatorInitialize(u32 nGCMainPoolSize, u32 nGCOverflowPoolSize, u32 nNonGCMainPoolSize,
                            u32 nNonGCOverflowPoolSize);
void KytAllocatorShutdown();

void KytRegisterExtension(KytExtObject* pExtObject);
void KytUnRegisterExtension(KytExtObject* pExtObject);

void KytSetSwfVersion(int nVersion);
int KytGetSwfVersion();

// The collector's walk of the roots outside the collected object graph.
void KytRegisterGlobalReferences();

// Size of a value's block as it was allocated.
u32 KytGetSizeOfKytValue(const KytValue* pValue);

// The holder of the movie at a level, made empty when there is none.
KytCIH* _KytGetAnimationAtLevel(int nLevel);

// Text to number: white space, an optional sign, then decimal digits (and for
// the float form a fraction and an exponent). No digits give 0; the integer
// form wraps modulo 2^32, the float form computes in single precision.
s32 Kyt_atoi(const char* szText);
float Kyt_atoff(const char* szText);
