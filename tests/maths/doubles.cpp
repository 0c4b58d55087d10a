// Recording doubles of the graphics-engine calls the viewport module makes,
// and of the file module's disc-error check that the system module calls.
#include "doubles.h"
#include "FileIO.h"
#include "GLib.h"

GfxCalls g_gfx;

u32 GlibGetZDepthBits(void) {
    return g_gfx.zDepthBits;
}
void GlibSetProjection(const Mat_t* pMat) {
    g_gfx.projections.push_back(*pMat);
}
void GlibSetScissor(u32 uPosX, u32 uSizeX, u32 uPosY, u32 uSizeY) {
    g_gfx.scissors.push_back({uPosX, uSizeX, uPosY, uSizeY});
}
void GlibSyncFrame(void) {
    ++g_gfx.syncFrames;
}

void FileAsyncCheckError(void) {}
