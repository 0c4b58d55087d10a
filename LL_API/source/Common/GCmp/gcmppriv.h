// Compression module internals shared by the codecs.
#pragma once

#include "GCmp.h"

// Codec working memory lives on heap 1, as the module's table does.
void* _GCmpAlloc(u32 size);
void _GCmpFree(void* p);

// Records the error as the last error and answers the error state.
GCmpState_t _GCmpFail(u32 code);
// Start functions: record the error and answer GCMP_START_FAILED.
void* _GCmpStartFail(u32 code);

// Bytes left to read or write in a block.
inline u32 _GCmpLeft(const GCmpBlock_t* b) {
    return b->Cursor < b->Size ? b->Size - b->Cursor : 0;
}

extern const GCmpType_t _GCmpNoneType;
extern const GCmpType_t _GCmpRleType;
extern const GCmpType_t _GCmpHuffType;
extern const GCmpType_t _GCmpLzmType;
extern const GCmpType_t _GCmpLzhType;
