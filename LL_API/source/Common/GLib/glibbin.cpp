// Graphics library: the list of named render bins. The game sets it up once;
// this platform never draws through it.
#include "GLib.h"

namespace {
GlibRenderBin_T* s_pBins = nullptr;
u32 s_nBins = 0;
} // namespace

u32 GlibRenderInit(void) {
    return 0;
}

u32 GlibRenderShutdown(void) {
    return 0;
}

// Chains n bins in array order, each visible with its timings and DMA tags
// cleared; the last one ends the chain.
void GlibBinAllocList(GlibRenderBin_T* bins, u32 n) {
    for (u32 i = 0; i < n; i++) {
        GlibRenderBin_T& b = bins[i];
        b.CycleTime = 0;
        b.CycleEnd = 0;
        b.pVIF1Base = b.pGIF3Base = b.pVIF1Tag = b.pGIF3Tag = b.pAsyncGIF3Tag = nullptr;
        b.bVisible = 1;
        b.pNextBin = i + 1 < n ? &bins[i + 1] : nullptr;
    }
}

// Walks the chain; the bins own nothing to free.
void GlibBinFreeList(GlibRenderBin_T* bins) {
    for (GlibRenderBin_T* b = bins; b; b = b->pNextBin) {
    }
}

void GlibRenderSetBinList(GlibRenderBin_T* bins, u32 n) {
    s_pBins = bins;
    s_nBins = n;
}

// No bound check: callers pass i below the count they set.
GlibRenderBin_T* GlibRenderGetBin(u32 i) {
    return &s_pBins[i];
}

void GlibRenderSetDefaultBin(GlibRenderBin_T*) {}

void GlibRenderFreeList(void) {}
