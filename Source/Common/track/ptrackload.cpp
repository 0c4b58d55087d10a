// Loading the physical track: the checked, decoded entry in the high heap,
// its collision assembly in the physics world and the starting grid.
#include <cstdio>

#include "FileIO.h"
#include "Mem.h"
#include "Resource.h"
#include "System.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "lltrack/LLTrack.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "physics/PhysicsManager.h"
#include "race/EventManager.h"
#include "resourceman/resourceman.h"
#include "track/ptrack.h"

namespace {

// What a load holds until its unload.
void* s_resFile = nullptr;
s32 s_resIndex = -1;
void* s_rawBlock = nullptr;
ptrack_t* s_hdr = nullptr; // the decoded block this load made
PhysicsAssemblyFactory* _PTrack_paPhysicsAssemblyFactory = nullptr;
qk::physics::Assembly* _PTrack_paAssembly = nullptr;

constexpr u32 kHeapHigh = 0x80000000u;
const qk::physics::BodyState kStaticBody = qk::physics::BodyState(1); // STATIC_BODY

s32 LoadFailed(const char* why) {
    std::fprintf(stderr, "track: not loaded: %s\n", why);
    PTrackUnload();
    return 0;
}
} // namespace

// Loads the race's track; 0, with nothing loaded or open, when its row, its
// entry or its collision assembly is missing or refused.
s32 PTrackLoad(void) {
    PTrackUnload();
    s32 index = -1;
    if (VDbCompilePerformOp(nullptr,
                            "select 'KCRT'.'DIPT' into \x82 from 'KCRT' inner join 'FNIG' on 'KCRT'.'DIRT' = "
                            "'FNIG'.'DIRT'\n",
                            &index) != VDB_ERROR_NONE ||
        index < 0)
        return LoadFailed("no physical id for the race's track");
    s_resFile = ResOpenDevice("tk_phys.dat", FILE_DEVICE_DEFAULT);
    // A file that is there but whose container the reader refuses is damaged,
    // not missing.
    if (!s_resFile)
        return LoadFailed(SysGetLastError() == RES_ERROR_BADFILE ? "tk_phys.dat is damaged"
                                                                 : "cannot open tk_phys.dat");
    if (u32(index) >= ResGetNumResources(s_resFile)) return LoadFailed("no tk_phys.dat entry for the track");
    s_rawBlock = ResLoad(s_resFile, index, kHeapHigh);
    if (!s_rawBlock)
        return LoadFailed(SysGetLastError() == RES_ERROR_BADFILE ? "the tk_phys.dat entry is damaged"
                                                                 : "cannot load the tk_phys.dat entry");
    s_resIndex = index;
    s_hdr = PTrackSetupStruct(s_rawBlock, ResGetSize(s_resFile, index));
    if (!s_hdr) {
        char why[160];
        std::snprintf(why, sizeof why, "tk_phys.dat entry %d refused: %s", int(index), PTrackSetupError());
        return LoadFailed(why);
    }
    PTrack_pHdr = s_hdr;
    LLPtkProcessShadow();
    LLPtkInitSliceVis();

    PhysicsManager* pm = PhysicsManager::GetInstance();
    if (!pm) return LoadFailed("no physics manager");
    ResManOpenResource(RESFILE_TK_COLLISION);
    _PTrack_paPhysicsAssemblyFactory =
        pm->CreatePhysicsAssemblyFactoryFromResource(ResManGetResource(RESFILE_TK_COLLISION), index);
    ResManCloseResource(RESFILE_TK_COLLISION);
    if (_PTrack_paPhysicsAssemblyFactory)
        _PTrack_paAssembly = _PTrack_paPhysicsAssemblyFactory->CreatePhysicsAssembly();
    if (!_PTrack_paAssembly) return LoadFailed("no collision assembly from tk_collision.dat");
    if (!pm->AddPhysRep(_PTrack_paAssembly, kStaticBody)) {
        MemFree(_PTrack_paAssembly);
        _PTrack_paAssembly = nullptr;
        return LoadFailed("the physics world refused the track's assembly");
    }
    pm->UpdateOctree();
    _PTrackGenerateStartingGridPositions(PTrack_pHdr);
    return 1;
}

// Undoes what a load made, whatever step it reached.
void PTrackUnload(void) {
    PhysicsManager* pm = PhysicsManager::GetInstance();
    if (_PTrack_paAssembly) {
        if (pm) pm->RemovePhysRep(_PTrack_paAssembly);
        MemFree(_PTrack_paAssembly);
        _PTrack_paAssembly = nullptr;
    }
    if (_PTrack_paPhysicsAssemblyFactory) {
        delete _PTrack_paPhysicsAssemblyFactory;
        _PTrack_paPhysicsAssemblyFactory = nullptr;
    }
    if (s_hdr) {
        LLPtkShutdownSliceVis();
        if (PTrack_pHdr == s_hdr) PTrack_pHdr = nullptr;
        PTrackFreeStruct(s_hdr);
        s_hdr = nullptr;
    }
    if (s_resFile) {
        if (s_rawBlock) ResUnLoad(s_resFile, s_resIndex);
        ResClose(s_resFile);
    }
    s_resFile = nullptr;
    s_rawBlock = nullptr;
    s_resIndex = -1;
}
