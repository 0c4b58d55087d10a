// Particle parameter files and animated-texture descriptions. The first byte
// picks the reader: even, a parameter file read in both byte orders, and a
// set the reader accepts is made into a pool and run for a few updates; odd,
// an animated-texture block added, drawn from and deleted. Every read is
// from a block of exactly the input's size.
#include "AnimTexLib.h"
#include "Maths.h"
#include "Matrix.h"
#include "Mem.h"
#include "Object.h"
#include "ParticleLib.h"
#include "Tex.h"
#include "gcmphost.h"

#include <cstring>
#include <vector>

namespace {

bool Ready() {
    if (!GCmpHostInit() || MathInit() != 0 || MatInit(2) != 0 || MatNewStack(1, 16) != 0) return false;
    MatSetStack(1);
    if (ObjInit(8) != 0 || TexInit(MEM_HEAP_HI, 1, 1) != 0) return false;
    AnimTexInitParms a = {2, 0, 0};
    AnimTexLibInit(&a);
    return gLibState.isInit;
}

void RunSet(ParticleSysParm_t* set) {
    // The file sets the capacity; keep each run small.
    if (set->SysDef.useParticleLimit && set->SysDef.particleLimit > 512) return;
    ParticleSysInitParms p = {};
    p.ObjTypeID = 3;
    p.maxNumSystems = 4;
    p.maxNumPariclesPerSys = 64;
    p.updatesPerSecond = 60;
    p.accGrav = 32.0f;
    p.usePoolHeap = set->SysDef.name[0] & 1;
    p.poolHeapSize = 0x3C280;
    p.iMaxNumPools = 2;
    p.orientType = (set->SysDef.name[0] & 2) ? PLIB_SPACE_Z_UP : PLIB_SPACE_Y_UP;
    if (!ParticleLibInit(&p)) return;
    const s32 pool = ParticlePoolCreate(2, set);
    if (pool >= 0) {
        ParticleSysObjT* s = ParticlePoolBorrow(u16(pool), 0);
        if (s) {
            PColExtNodeT plane = {PCOL_PLANE, {}};
            plane.colData.planeData.planeEq = {0.0f, 1.0f, 0.0f, 1.0f};
            PsysColExtAdd(s, &plane);
            s->bSpreadEmission = 1;
            s->emitterVel = {1.0f, 2.0f, 3.0f};
            for (s32 t = 1; t <= 6 && s->active; t++) {
                ParticleObjUpdate(&s->header, t);
                Vec3_t c;
                for (u32 i = 0; i < s->numParticles && s->pColorRamp; i++)
                    s->pArray[i]->uColorIndex = u8(ColorRampEval(s->pColorRamp, s->pArray[i]->percentLife, &c,
                                                                 s->pArray[i]->uColorIndex));
            }
        }
        ParticlePoolResetAll(u16(pool));
    }
    ParticleLibShutdown();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bReady = Ready();
    if (!s_bReady || size < 1 || size > (1u << 16)) return 0;
    std::vector<u8> block(data + 1, data + size);
    const u32 n = u32(block.size());
    if ((data[0] & 1) == 0) {
        static ParticleSysParm_t set;
        for (u8 order = 0; order < 2; order++)
            if (ParticleParmLoad(&set, block.data(), n, order) && (data[0] & 2)) RunSet(&set);
        return 0;
    }
    if (n < sizeof(AnimTexParms)) return 0;
    AnimExternRes ext = {};
    AnimTexObj_t* obj = AnimTexObjAddExtern(reinterpret_cast<AnimTexParms*>(block.data()), n, &ext, 0);
    if (!obj) return 0;
    Vec2_t uv[4];
    for (u32 t = 0; t < 4; t++)
        AnimTexGenUVsWithOffset(obj, t * 977u, t * 3u, t, uv);
    AnimTexObjDelete(obj);
    return 0;
}
