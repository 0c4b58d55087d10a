// Share-draft mode (see sharedraft.h): set-up from the database and each
// local player's draft car, tick by tick.
#include "race/sharedraft.h"

#include "FlowMan.h"
#include "Mem.h"
#include "V3DbStmt.h"
#include "career/CareerPlayerRatings.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "nflowman/gsflowman.h"
#include "race/EventManager.h"
#include "race/racestate.h"

// Keeps one status record per local player while a practice, final practice or race session runs,
// and records which car each of them is drafting. ShareDraftInit decides from the race and event
// type whether the mode runs, allocates the records and loads the tuning values. ShareDraftUpdate
// then refreshes the draft cars on each call, and ShareDraftShutdown frees the records. The bInit
// flag and the player count in the module data gate the other entry points.
ShareDraftInfo_t _ShareDraft_ModuleData = {0, -1, 0.0f, 0, 0.0f, nullptr, 0, 1.0f, 1.0f, 0, 0.0f, 0.0f};
ShareDraftPlayerStatus_t* _ShareDraft_pPlayerStatus = nullptr;
f32 _ShareDraft__fDraftTimer = -1.0f;
// While one of these flags is set, the matching values already in the module data are kept at
// set-up. Shutdown clears all three, so they must be set again before each ShareDraftInit.
u8 _ShareDraft_bUseExternalBonusParams = 0;
u8 _ShareDraft_bUseExternalPenaltyParams = 0;
u8 _ShareDraft_bUseExternalTweakParams = 0;
const f32 _ShareDraft_RespectCurve[SHARE_DRAFT_RESPECT_ENTRIES] = {0.2f, 0.4f, 0.5f, 0.6f, 0.6f,
                                                                   0.7f, 0.8f, 0.8f, 0.9f, 1.0f};
const f32 _ShareDraft_CareerRespectCurve[SHARE_DRAFT_RESPECT_ENTRIES] = {0.1f, 0.3f, 0.5f, 0.5f, 0.5f,
                                                                         0.7f, 0.7f, 0.8f, 0.8f, 1.0f};

namespace {

enum : s8 { kNeutralHeroVillain = 3 };

// Leaves iHeroVillainLevel alone, so a reset from ShareDraftEnd keeps the level that
// ShareDraftInit stored.
void ResetStatus(ShareDraftPlayerStatus_t* s) {
    s->eMode = SHARE_DRAFT_MODE_NONE;
    s->fDraftLossTimerStart = 0.0f;
    s->fNextBonusTimerStart = 0.0f;
    s->fNextPenaltyTimerStart = 0.0f;
    s->pDraftCar = nullptr;
    s->pLockedCar = nullptr;
    s->fAvgDraft = -1.0f;
    s->iTotalRespectIncr = 0;
}

void _ShareDraftInitConstants() {
    ShareDraftInfo_t& m = _ShareDraft_ModuleData;
    const bool career =
        flowManager.IsGroupStarted(FLOW_GROUP_CAREER) || flowManager.IsGroupStarted(FLOW_GROUP_SEASON);
    m.pRespectCurve = career ? _ShareDraft_CareerRespectCurve : _ShareDraft_RespectCurve;
    m.uNumRespEntries = SHARE_DRAFT_RESPECT_ENTRIES;
    // The results land in the pointers in the order the columns are selected, with the row key
    // passed last; keep both lists in step.
    if (!_ShareDraft_bUseExternalBonusParams)
        VDbCompilePerformOp(
            nullptr,
            "select 'LDMS' into \x86 and 'PMDS' into \x83 and 'RCDS' into \x86 from 'RPDS' where "
            "'NLRS' = \x81\n",
            &m.fMinDraft, &m.uMaxPoints, &m.fChangeRate, s32(GameGetRaceLength()));
    if (!_ShareDraft_bUseExternalPenaltyParams)
        VDbCompilePerformOp(
            nullptr,
            "select 'PMDS' into \x83 and 'RCDS' into \x86 and 'PDDS' into \x86 from 'LPDS' where "
            "'FIDS' = \x83\n",
            &m.uLossPoints, &m.fLossChangeRate, &m.fDropLossPct, u32(GameGetDifficultySetting()));
    if (!_ShareDraft_bUseExternalTweakParams) m.fRespectTweak = m.fDraftTweak = 1.0f;
}

bool Enabled() {
    return _ShareDraft_ModuleData.bInit != 0;
}

} // namespace

// Needs the race type already read by RSTransition. ShareDraftShutdown must run before a second
// call, because the record pointer is overwritten without being freed.
void ShareDraftInit(void) {
    ShareDraftInfo_t& m = _ShareDraft_ModuleData;
    const RSRaceTypeE race = RSGetRaceType();
    const EventManager* events = EventManager::sEventManagerInstance;
    // Without an event manager the event counts as invalid, which does not switch the mode off.
    const EventTypeE event = events ? events->mEventType : EVENTTYPE_INVALID;
    m.bInit = (race == RS_RACETYPE_PRACTICE || race == RS_RACETYPE_QUELLMOOR || race == RS_RACETYPE_RACE) &&
              event != EVENTTYPE_BESTLAP && event != EVENTTYPE_BESTLAP_REVERSE;
    if (!m.bInit) return;
    s32 players = GameGetNumPlayersLocal();
    players = players < 0 ? 0 : players > MAX_PLAYERS ? MAX_PLAYERS : players;
    m.iNumPlayers = s8(players);
    _ShareDraft_pPlayerStatus = players > 0 ? static_cast<ShareDraftPlayerStatus_t*>(MemAllocMem(
                                                  u32(players) * sizeof(ShareDraftPlayerStatus_t), 0, 0))
                                            : nullptr;
    // With no records the count drops to 0, so the loops and range checks below never reach the
    // null pointer, even though bInit stays 1.
    if (!_ShareDraft_pPlayerStatus) m.iNumPlayers = 0;
    // Career levels are offsets around 3: a career value of -2 is stored as 1. Outside career
    // every player gets 3.
    const s8 level = flowManager.IsGroupStarted(FLOW_GROUP_CAREER)
                         ? s8(CareerPlayerLevelGetHvsV() + kNeutralHeroVillain)
                         : s8(kNeutralHeroVillain);
    for (s32 p = 0; p < m.iNumPlayers; p++) {
        ResetStatus(&_ShareDraft_pPlayerStatus[p]);
        _ShareDraft_pPlayerStatus[p].iHeroVillainLevel = level;
    }
    _ShareDraftInitConstants();
    _ShareDraft__fDraftTimer = -1.0f;
}

void ShareDraftShutdown(void) {
    ShareDraftInfo_t& m = _ShareDraft_ModuleData;
    // Clearing the pointer and bInit afterwards makes a repeated call harmless.
    if (m.bInit && _ShareDraft_pPlayerStatus) MemFree(_ShareDraft_pPlayerStatus);
    _ShareDraft_pPlayerStatus = nullptr;
    m.bInit = 0;
    m.iNumPlayers = -1;
    _ShareDraft_bUseExternalBonusParams = 0;
    _ShareDraft_bUseExternalPenaltyParams = 0;
    _ShareDraft_bUseExternalTweakParams = 0;
    _ShareDraft__fDraftTimer = -1.0f;
}

// Each player's draft car follows the driving model's draft index.
void ShareDraftUpdate(void) {
    if (!Enabled()) return;
    for (s32 p = 0; p < _ShareDraft_ModuleData.iNumPlayers; p++) {
        ShareDraftPlayerStatus_t& s = _ShareDraft_pPlayerStatus[p];
        // Local player p drives cars[p], so one index serves both arrays. A negative or too large
        // draft index means no draft car.
        const s8 draft = cars[p].pPhysics->iDraftCarIndex;
        Car_t* car = draft >= 0 && draft < CAR_MAX_CARS ? &cars[draft] : nullptr;
        if (s.pDraftCar != car) s.pDraftCar = car;
        // Nothing locks a partner, so the partner's rules have nothing to run.
    }
}

ShareDraftModeE ShareDraftMode(s8 player) {
    if (!Enabled() || player < 0 || player >= _ShareDraft_ModuleData.iNumPlayers)
        return SHARE_DRAFT_MODE_NONE;
    return _ShareDraft_pPlayerStatus[player].eMode;
}

void ShareDraftEnd(s8 player) {
    if (!Enabled() || player < 0 || player >= _ShareDraft_ModuleData.iNumPlayers) return;
    ShareDraftPlayerStatus_t& s = _ShareDraft_pPlayerStatus[player];
    // Without a locked partner the call changes nothing, even if a draft car is recorded.
    if (!s.pLockedCar) return;
    ResetStatus(&s);
    // One timer serves all players; -1 marks it as not running.
    if (_ShareDraft__fDraftTimer > 0.0f) _ShareDraft__fDraftTimer = -1.0f;
}

void OscInit(void) {}
void OscShutdown(void) {}
