// Particles: the manager hands out systems from pools per kind and logs
// every request as "ParticleAdd(kind, world?, local x y z, follows, car,
// entity) = sysN".
#include "racedoubles.h"

#include <cstdio>
#include <memory>

#include "ParticleLib.h"
#include "entities/gameentity.h"
#include "lltrack/LLTrack.h"
#include "race/eventhandlers.h"
#include "render/marks.h"
#include "render/particles.h"

namespace {
// Hands out particle systems and names them in the log by the order they were given. ParticleAdd
// copies the template into a new system, which Owned() keeps alive while ParticleDoublesSystems()
// lists it for the tests and for SysArg. The later calls on a system only log its name, and
// nothing is freed before ParticleDoublesReset.
std::vector<std::unique_ptr<ParticleSysObjT>>& Owned() {
    static std::vector<std::unique_ptr<ParticleSysObjT>> v;
    return v;
}
std::unique_ptr<ParticleSysObjT>& Template() {
    static std::unique_ptr<ParticleSysObjT> t = std::make_unique<ParticleSysObjT>();
    return t;
}
} // namespace

std::vector<ParticleSysObjT*>& ParticleDoublesSystems() {
    static std::vector<ParticleSysObjT*> v;
    return v;
}
// The reset replaces the template object, so a reference taken before it must not be used after
// it.
ParticleSysObjT& ParticleDoublesTemplate() {
    return *Template();
}
std::string SysArg(const ParticleSysObjT* sys) {
    if (!sys) return "null";
    const auto& v = ParticleDoublesSystems();
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == sys) return "sys" + std::to_string(i);
    // A pointer that is not null but is not in the list, such as one that ParticleAdd never
    // returned.
    return "sys?";
}
void ParticleDoublesReset() {
    // The plain pointers go before their owners, so the list never holds a freed system. Numbering
    // starts again at sys0.
    ParticleDoublesSystems().clear();
    Owned().clear();
    Template() = std::make_unique<ParticleSysObjT>();
}

void ParticlesUpdateAll(s32 ticks) {
    RaceLog(RaceCall("ParticlesUpdateAll", {ticks}));
}
u8 ParticleIsInit(void) {
    return RD().particlesInit;
}
ParticleSysObjT* ParticleAdd(Particles_parm_t* pParm, u8 bIsWorldSystem, u8 parent) {
    // Stays "none" when the request has no local matrix. Three %g numbers and two spaces fit well
    // within 64 characters.
    char at[64] = "none";
    if (pParm->pLocalMat)
        std::snprintf(at, sizeof(at), "%g %g %g", pParm->pLocalMat->m[3], pParm->pLocalMat->m[7],
                      pParm->pLocalMat->m[11]);
    const std::string call =
        "ParticleAdd(" + std::to_string(pParm->Type) + ", " + (pParm->pWorldMat ? "world" : "noworld") +
        ", " + at + ", " + std::to_string(bIsWorldSystem) + ", " + std::to_string(parent) + ", " +
        std::to_string(CarArg(pParm->pCar)) + ", " + (pParm->pEntity ? "entity" : "noentity") + ")";
    // A reference, so the countdown below changes the answer in RD(). Type indexes an array of 50
    // and must be 0 to 49.
    s32& free = RD().particlesFree[pParm->Type];
    if (free == 0) {
        RaceLog(call + " = null");
        return nullptr;
    }
    // Only a positive count runs down: 2 allows two systems and then gives null, while -1 never
    // changes and so never runs out.
    if (free > 0) free--;
    Owned().push_back(std::make_unique<ParticleSysObjT>(*Template()));
    ParticleSysObjT* sys = Owned().back().get();
    // Set after the copy, so the caller's value replaces the one in the template.
    sys->hasParentXform = parent;
    // Must come before the log line, or SysArg would not find the system and would print "sys?".
    ParticleDoublesSystems().push_back(sys);
    RaceLog(call + " = " + SysArg(sys));
    return sys;
}
// Logs only: the system keeps its number, and its kind's free count does not go back up.
void ParticleDel(ParticleSysObjT* sys) {
    RaceLog("ParticleDel(" + SysArg(sys) + ")");
}
void ParticleAutoDelZeroEmit(ParticleSysObjT* sys) {
    RaceLog("ParticleAutoDelZeroEmit(" + SysArg(sys) + ")");
}
void ParticlesInitDistEmit(ParticleSysObjT* sys) {
    RaceLog("ParticlesInitDistEmit(" + SysArg(sys) + ")");
}
void ParticlesInitEmitPos(ParticleSysObjT* sys) {
    RaceLog("ParticlesInitEmitPos(" + SysArg(sys) + ")");
}
void FlameTrailStart(Car_t* car) {
    RaceLog(RaceCall("FlameTrailStart", {CarArg(car)}));
}
// The double's systems read no owner's matrix.
void ParticlesOwnerGone(const Mat_t*) {}
void ParticlesCarGone(Car_t* car) {
    RaceLog(RaceCall("ParticlesCarGone", {CarArg(car)}));
}
void ParticlesResetAllDefault(void) {
    RaceLog("ParticlesResetAllDefault()");
}
void FlameTrailStop(Car_t* car) {
    RaceLog(RaceCall("FlameTrailStop", {CarArg(car)}));
}

// The marks: the race events that switch the skid flags and the clears.
void HandleRaceEventSkid(_TorvikEvent_t*) {
    RaceLog("HandleRaceEventSkid()");
}
void HandleRaceEventScuff(_TorvikEvent_t*) {
    RaceLog("HandleRaceEventScuff()");
}
void SkidClearSkids(void) {
    RaceLog("SkidClearSkids()");
}
void ScuffClearScuffs(void) {
    RaceLog("ScuffClearScuffs()");
}

// The track's fog.
void LLFogInit(u16 id) {
    RaceLog(RaceCall("LLFogInit", {id}));
}
