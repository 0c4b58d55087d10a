// The movie loader over images of any shape: the input is a movie image and
// its constant file (u32 big-endian image length, image, constant file). The
// runtime is brought up, the movie delivered, linked, played for a few frames
// with renders, queued inputs and a jump, and unloaded, and every block,
// handle and text object must come back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Kyt/Kyt.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytLoader.h"

namespace {

// These four describe the current input in place and do not own it. They are set anew for each
// run, because the load callback receives just a name and a context and has no other way to reach
// the bytes.
const u8* gpImage;
u32 gnImage;
const u8* gpConst;
u32 gnConst;
// Running balances: each hand-out adds one and each return takes one off. They are not reset
// between runs, so every run has to end with all three at zero.
long gnHandles;
long gnBlocks;
long gnMemory;

void* Alloc(u32 n) {
    ++gnMemory;
    // malloc(0) may return null, and Free does not count a null, so a zero-size request asks for
    // one byte to keep the balance right.
    return malloc(n ? n : 1);
}
void Free(void* p) {
    if (p) --gnMemory;
    free(p);
}
void FreeSize(void* p, u32) {
    Free(p);
}
void Print(const char*, ...) {}

u8* Lend(const u8* p, u32 n) {
    ++gnBlocks;
    // aligned_alloc wants a multiple of the alignment, and the formula also leaves at least one
    // spare byte: n = 0 gives 16, n = 15 gives 16, n = 16 gives 32.
    u8* b = static_cast<u8*>(aligned_alloc(16, (size_t(n) + 16) & ~size_t(15)));
    if (n) memcpy(b, p, n);
    return b;
}

void LoadAnimation(const char* szName, KytSharedPtr<KytFile> ctx) {
    // Only the movie under test is served; imports wait for ever.
    if (strcmp(szName, "fuzz") != 0) return;
    // Both blocks are lent as copies and must each come back through FreeBlock, which is installed
    // for the animation and for the constant table alike.
    u8* pImage = Lend(gpImage, gnImage);
    u8* pConst = Lend(gpConst, gnConst);
    KytCompleteAnimationAsyncLoad(ctx, pImage, gnImage, pConst, gnConst, pImage);
}
void FreeBlock(void* p) {
    --gnBlocks;
    free(p);
}
void* NewHandle(void*, int) {
    ++gnHandles;
    // A made-up handle that is not null and that no callback here dereferences. With none
    // outstanding the first is 0x1001; values can recur after frees, since they follow the
    // balance.
    return reinterpret_cast<void*>(uintptr_t(0x1000 + gnHandles));
}
void* NewSound(void* ud, int n, const char*) {
    return NewHandle(ud, n);
}
void FreeHandle(void*) {
    --gnHandles;
}
void Bind(void*, int, void*) {}
void Draw(void*, KytMaskRenderOperation) {}
void* AllocString(KytAllocateStringParameters* p) {
    ++gnHandles;
    // Gives the text a plain width of 8 units per byte, so "abc" ends 24 units right of x0.
    p->x1 = p->x0 + 8.0f * float(strlen(p->szString));
    return reinterpret_cast<void*>(uintptr_t(0x1000 + gnHandles));
}
void FreeString(void*, u32) {
    --gnHandles;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    u32 n = (u32(data[0]) << 24) | (u32(data[1]) << 16) | (u32(data[2]) << 8) | u32(data[3]);
    // The size check above keeps size - 4 from wrapping. With 10 input bytes, n = 6 is taken with
    // an empty constant file and n = 7 is refused.
    if (n > size - 4) return 0;
    gpImage = data + 4;
    gnImage = n;
    gpConst = data + 4 + n;
    gnConst = u32(size - 4 - n);

    // Clears the whole table first, so no callback set late in the previous run is still present
    // while the runtime starts.
    gKytFuncs = KytUserFunctions{};
    gKytFuncs.pfnMemAlloc = Alloc;
    gKytFuncs.pfnMemFree = Free;
    gKytFuncs.pfnMemFreeSize = FreeSize;
    gKytFuncs.pfnDebugPrint = Print;
    gKytFuncs.pfnLoadAnimation = LoadAnimation;
    gKytFuncs.pfnFreeAnimation = FreeBlock;
    gKytFuncs.pfnFreeConstantTable = FreeBlock;
    gKytFuncs.pfnLoadRenderingUnit = NewHandle;
    gKytFuncs.pfnFreeRenderingUnit = FreeHandle;
    gKytFuncs.pfnLoadTexture = NewHandle;
    gKytFuncs.pfnFreeTexture = FreeHandle;
    gKytFuncs.pfnBindTexture = Bind;
    gKytFuncs.pfnLoadSound = NewSound;
    gKytFuncs.pfnFreeSound = FreeHandle;

    KytAllocatorInitialize(256 * 1024, 64 * 1024, 256 * 1024, 64 * 1024);
    KytInitParmsT parms;
    parms.iStringPoolSize = 256;
    KytInitialize(&parms);
    gKytFuncs.pfnDrawRenderingUnit = Draw;
    gKytFuncs.pfnDrawString = Draw;
    gKytFuncs.pfnAllocateString = AllocString;
    gKytFuncs.pfnDeallocateString = FreeString;
    KytLoadAnimation("fuzz", "_level0");
    KytUpdate(0);
    for (int i = 0; i < 4; ++i) {
        KytAddToInputQueue(i & 1 ? KytInputType_Down : KytInputType_Right, KytInputState_Pressed,
                           KytInputController_Gamepad0);
        KytAddToInputQueue(KytInputType_Enter, KytInputState_Released, KytInputController_Gamepad0);
        KytUpdate(33);
        // Alternates the option flags between 0 and 4, so both settings get rendered twice.
        gKytOptFlags = u32(i & 1) * 4;
        KytRender();
        if (i == 1 && gpPool && gpPool->displayList.getState()) {
            // The state may hold no root, or one that is not a sprite, so both are tested before
            // the jump. The target is two frames on and is not checked against the movie's length.
            KytCIH* pRoot = gpPool->displayList.getState()->findDepth(0);
            if (pRoot && pRoot->isSpriteInstBase())
                pRoot->jumpToFrame(pRoot->getSpriteInstBase()->nFrame + 2);
        }
    }
    gKytOptFlags = 0;
    KytLoadAnimation("", "_level0");
    KytUpdate(0);
    KytShutdown(0);
    KytAllocatorShutdown();
    // Checked after both shutdowns, since blocks may be returned right up to then. A positive
    // balance means something was kept, a negative one that something was returned too often.
    if (gnHandles != 0 || gnBlocks != 0 || gnMemory != 0) abort();
    return 0;
}
