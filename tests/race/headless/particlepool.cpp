// The particle manager's stand-in for the headless race (see particlepool.h).
// It also stands for the race doubles' particle manager, whose reset the
// doubles' log calls.
#include "particlepool.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ParticleLib.h"
#include "render/particles.h"

namespace headless {
namespace {

struct Pool {
    bool up = false;
    std::vector<ParticleSysObjT> records; // kParticlePoolPerKind per kind
    std::vector<bool> ending;             // emission stopped: back at the next update
    ParticlePoolFigures figures;
};

Pool& P() {
    static Pool p;
    return p;
}

// The record's slot in the pool, or -1 for a pointer the pool never gave.
s32 SlotOf(const ParticleSysObjT* sys) {
    Pool& p = P();
    if (!sys || p.records.empty()) return -1;
    const ParticleSysObjT* first = p.records.data();
    if (sys < first || sys >= first + p.records.size()) return -1;
    return s32(sys - first);
}

void GiveBack(s32 slot) {
    Pool& p = P();
    if (slot < 0 || !p.records[size_t(slot)].active) return;
    p.records[size_t(slot)].active = 0;
    p.ending[size_t(slot)] = false;
    p.figures.inUse--;
}

} // namespace

void ParticlePoolStart() {
    Pool& p = P();
    p.records.assign(size_t(PARTICLETYPE_TOTAL) * kParticlePoolPerKind, ParticleSysObjT{});
    p.ending.assign(p.records.size(), false);
    p.figures = {};
    p.up = true;
}

void ParticlePoolStop() {
    Pool& p = P();
    p.up = false;
    p.records.clear();
    p.ending.clear();
}

ParticlePoolFigures ParticlePoolGetFigures() {
    return P().figures;
}

} // namespace headless

using headless::P;

u8 ParticleIsInit(void) {
    return P().up ? 1 : 0;
}

ParticleSysObjT* ParticleAdd(Particles_parm_t* pParm, u8 /*bIsWorldSystem*/, u8 parent) {
    auto& p = P();
    if (!p.up || !pParm || pParm->Type < 0 || pParm->Type >= PARTICLETYPE_TOTAL) return nullptr;
    const size_t first = size_t(pParm->Type) * headless::kParticlePoolPerKind;
    for (size_t i = first; i < first + headless::kParticlePoolPerKind; i++) {
        ParticleSysObjT& sys = p.records[i];
        if (sys.active) continue;
        sys = ParticleSysObjT{};
        sys.active = 1;
        sys.poolMember = 1;
        sys.hasParentXform = parent;
        p.figures.borrowed++;
        p.figures.inUse++;
        p.figures.peakInUse = std::max(p.figures.peakInUse, p.figures.inUse);
        return &sys;
    }
    p.figures.refused++;
    return nullptr;
}

void ParticleDel(ParticleSysObjT* sys) {
    headless::GiveBack(headless::SlotOf(sys));
}

void ParticleAutoDelZeroEmit(ParticleSysObjT* sys) {
    const s32 slot = headless::SlotOf(sys);
    if (slot < 0 || !sys->active) return;
    sys->pausedEmission = 1;
    P().ending[size_t(slot)] = true;
}

void ParticlesUpdateAll(s32 /*ticks*/) {
    auto& p = P();
    for (size_t i = 0; i < p.ending.size(); i++)
        if (p.ending[i]) headless::GiveBack(s32(i));
}

void ParticlesInitDistEmit(ParticleSysObjT*) {}
void ParticlesInitEmitPos(ParticleSysObjT*) {}
void FlameTrailStart(Car_t*) {}
void FlameTrailStop(Car_t*) {}

// The race doubles' log resets their particle manager with the rest.
void ParticleDoublesReset() {}
