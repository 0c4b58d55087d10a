// The headless race's view of the real particle manager (see particlewatch.h).
#include "particlewatch.h"

#include <algorithm>

#include "DS.h"
#include "Object.h"
#include "ParticleLib.h"

namespace headless {
namespace {
ParticleWatchFigures s_figures;
bool s_up = false;
} // namespace

void ParticleWatchStart() {
    s_figures = {};
    s_up = true;
}

void ParticleWatchStop() {
    s_up = false;
}

void ParticleWatchFrame() {
    ObjListHdr_t* list = ParticleLibGetSysList();
    if (!s_up || !list) return;
    s32 active = 0;
    for (void* n = DSGetListNode(list->pList, DS_NODE_FIRST); n; n = DSNextListNode(list->pList, n)) {
        const auto* s = *static_cast<ParticleSysObjT**>(n);
        if (s && s->active) active++;
    }
    s_figures.peak = std::max(s_figures.peak, active);
    bool over = false;
    for (s32 i = 0; i < partLibState.iMaxNumPools; i++) {
        if (!worldPoolMan.pPoolReg[i]) continue;
        const ParticlePoolT& p = worldPoolMan.pPoolArray[i];
        over |= p.numBorrowed > p.numSystems || p.numBorrowed + p.numAvailable != p.numSystems;
    }
    if (over) s_figures.poolsOver++;
}

ParticleWatchFigures ParticleWatchGetFigures() {
    return s_figures;
}

} // namespace headless

// The race doubles' log resets their particle manager with the rest; the
// headless race runs the real one.
void ParticleDoublesReset() {}
