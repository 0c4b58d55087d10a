// Private to the animation module: state shared between its files.
#pragma once

#include "Anim.h"

#include <cstdint>

extern u8 _Anim_ModuleActive;
extern AnimFileSeqVersionE _Anim_SeqVersion;
extern AnimUserOpcodeFunc_t _Anim_pUserOpcodeCallback;
extern AnimUserOpcodeFunc_t _Anim_pUserOpcodeSkipCallback;
extern AnimFileRelocateFunc_t _AnimFile_RelocateFunc;

void AnimResetUserContext(void);
// Unpacks a frame's joint values (compressed with cmp, or plain when cmp is
// null), mirrored when asked; returns the number of values written to out
// (room for ANIM_MAX_DOFS). The frame has passed relocation's checks.
u32 AnimFrameDecode(const u8* frame, const AnimCmpInfo_t* cmp, bool mirror, s16* out);

// Entry i of a frame list named by an offset field. (Through an integer, so
// the compiler does not take the list for the 4-byte field naming it.)
inline BESelfOffset* AnimFrameEntry(const BESelfOffset& list, u32 i) {
    return reinterpret_cast<BESelfOffset*>(reinterpret_cast<uintptr_t>(list.Get<u8>()) + 4 * uintptr_t(i));
}
