// The race world's objects: the game object manager places them at the
// start and deletes them at the stop.
#include "AllocManager/AllocManager.h"
#include "entities/gameentity.h"
#include "nflowmodules/nflowmodules.h"
#include "objects/gameobjectmanager.h"
#include "race/track.h"

GS_FLOW_MODULE(FlowModuleSimpleObjectC, FMSimpleObject, "Simple Object", &FMGameManager, &FMGlib,
               &FMGlibRender, &FMLogicalTrack, &FMPhysicalTrack, &FMRenderTrack, &FMAnim)

u8 FlowModuleSimpleObjectC::GSStart() {
    GameObjectManager::GetInstance()->Init(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1),
                                           u8(TrackGetTrackID()));
    return 1;
}

u8 FlowModuleSimpleObjectC::GSStop() {
    if (GameEntityManager* m = GameEntityManager::GetInstance()) m->ShutdownAll();
    GameObjectManager::GetInstance()->Shutdown();
    return 1;
}
