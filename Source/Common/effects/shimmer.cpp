// Heat shimmer: allowed only in demo races on a track whose row asks for it.
// Its screen mesh is built but never drawn; what shows is the quarter-size
// frame copy that switching it on selects.
#include "effects/shimmer.h"

#include "Mem.h"
#include "V3DbStmt.h"
#include "gametime/gametime.h"
#include "race/racestate.h"
#include "render/framebuffer.h"
#include "render/shimmer.h"

// Decides once, in ShimmerInit, whether shimmer may run, and keeps the answer in one flag that
// gates both switching it on and freeing the mesh. ShimmerSetEnable hands permitted requests to
// the LLShimmer functions, which hold the current state and switch the frame buffer's quarter
// buffer. Shutdown switches that buffer off whether or not shimmer was allowed.
u8 _Shimmer_bShimmerAllowed;
ShimmerVertexT* _Shimmer_pVertices;
u16* _Shimmer_pIndices;
u32 _Shimmer_uPrevUpdateTime;
u8 _LLShimmer_bEnabled;

namespace {
// Copes with one buffer missing, so it also cleans up when only one of the two allocations
// succeeded; the nulls make a second call harmless.
void FreeMesh() {
    if (_Shimmer_pVertices) MemFree(_Shimmer_pVertices);
    if (_Shimmer_pIndices) MemFree(_Shimmer_pIndices);
    _Shimmer_pVertices = nullptr;
    _Shimmer_pIndices = nullptr;
}
} // namespace

void LLShimmerInit(void) {
    _LLShimmer_bEnabled = 0;
}

void LLShimmerShutdown(void) {
    _LLShimmer_bEnabled = 0;
    LLFrameBufferSetQuarterBufferActive(0);
}

void LLShimmerSetEnable(u8 enable) {
    _LLShimmer_bEnabled = enable;
    LLFrameBufferSetQuarterBufferActive(enable);
}

// A failed allocation leaves the shimmer not allowed, not half built.
void ShimmerInit(void) {
    _Shimmer_bShimmerAllowed = 0;
    if (RSGetRaceType() != RS_RACETYPE_DEMO) return;
    u8 flag = 0;
    if (VDbCompilePerformOp(nullptr,
                            "select 'KCRT'.'MIHS' into \x83 from 'KCRT' inner join 'FNIG' on 'KCRT'.'DIRT' = "
                            "'FNIG'.'DIRT'\n",
                            &flag) != VDB_ERROR_NONE)
        flag = 0;
    if (!flag) return;
    _Shimmer_pVertices = static_cast<ShimmerVertexT*>(
        MemHAllocMem(0, SHIMMER_GRID * SHIMMER_GRID * sizeof(ShimmerVertexT), 0, 0));
    _Shimmer_pIndices = static_cast<u16*>(MemHAllocMem(0, SHIMMER_INDICES * sizeof(u16), 0, 0));
    if (!_Shimmer_pVertices || !_Shimmer_pIndices) {
        FreeMesh();
        return;
    }
    for (u32 r = 0; r < SHIMMER_GRID; r++)
        for (u32 c = 0; c < SHIMMER_GRID; c++) {
            ShimmerVertexT& v = _Shimmer_pVertices[SHIMMER_GRID * r + c];
            // Dividing by 31, not 32, puts the last row and column exactly at 1.
            const f32 x = f32(c) / 31.0f, y = f32(r) / 31.0f;
            v.position = Vec3_t{x, y, SHIMMER_DISTANCE};
            v.texCoord = Vec2_t{x, y};
            v.color = ShimmerColorT{255, 255, 255, 255};
        }
    u16* idx = _Shimmer_pIndices;
    // Each pair of neighbouring rows gives 64 indices, zigzagging between them: 0, 32, 1, 33 and
    // so on.
    for (u32 r = 0; r + 1 < SHIMMER_GRID; r++)
        for (u32 c = 0; c < SHIMMER_GRID; c++) {
            *idx++ = u16(SHIMMER_GRID * r + c);
            *idx++ = u16(SHIMMER_GRID * (r + 1) + c);
        }
    const f32 ms = gameData.fGameMilliseconds;
    // A float outside the range of u32 has no defined conversion, so a clock that is zero,
    // negative or too large starts at 0.
    _Shimmer_uPrevUpdateTime = !gameData._TIME_useFPSHack        ? gameData.uGameMilliseconds
                               : ms > 0.0f && ms < 4294967040.0f ? u32(ms)
                                                                 : 0;
    _Shimmer_bShimmerAllowed = 1;
    LLShimmerInit();
}

void ShimmerShutdown(void) {
    LLShimmerShutdown();
    if (!_Shimmer_bShimmerAllowed) return;
    FreeMesh();
    _Shimmer_bShimmerAllowed = 0;
}

void ShimmerSetEnable(const u8 enable) {
    if (_Shimmer_bShimmerAllowed) LLShimmerSetEnable(enable);
}
