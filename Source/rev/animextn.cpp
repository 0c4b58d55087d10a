// The game's custom relocation step for animation files: the compression
// records, file-wide or per state group. Runs after the file's checks.
#include "Anim.h"

void AnimExtnRelocateFile(AnimFileFormat_t* pFile) {
    const u16 flags = pFile->FileFormat;
    if (!(flags & ANIMFILE_COMPRESSED)) return;
    if (!(flags & ANIMFILE_PERSTATE)) {
        AnimRelocateCmpInfo(pFile, &pFile->pCompressInfo);
        return;
    }
    pFile->pCompressInfo.SetRaw(0);
    if (!(flags & ANIMFILE_STATETABLE)) return;
    // Offsets still count from the base here except those the core rewrote.
    const u32 n = *pFile->pNumGlobalFramesList.Get<BEU32>();
    auto* g = pFile->pCompressPerStateList.Get<AnimFileCompressPerStateFrames_t>();
    for (u32 i = 0; i < n; i++)
        AnimRelocateCmpInfo(pFile, &g[i].pCompressInfo);
    // With a frame cache the frames stay in the file block.
}
