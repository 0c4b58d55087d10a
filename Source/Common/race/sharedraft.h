// Share-draft mode: for each local player, the car it drafts and the state
// of a share-draft session with a locked partner. No operation locks a
// partner, so the session rules never run; the mode tracks draft cars.
#pragma once

#include "types.h"

struct Car_t;

enum ShareDraftModeE : s32 {
    SHARE_DRAFT_MODE_NONE = 0,
    SHARE_DRAFT_MODE_SHARE_DRAFT = 1,
    SHARE_DRAFT_MODE_APPLY_PRESSURE = 2,
};

struct ShareDraftPlayerStatus_t {
    ShareDraftModeE eMode;
    f32 fDraftLossTimerStart;   // game seconds the partner's draft was lost
    f32 fNextBonusTimerStart;   // start of the bonus interval (s)
    f32 fNextPenaltyTimerStart; // start of the penalty interval (s)
    Car_t* pDraftCar;           // the car drafted now
    Car_t* pLockedCar;          // the session's locked partner
    f32 fAvgDraft;              // -1 = none
    s32 iTotalRespectIncr;
    s8 iHeroVillainLevel; // 0..6, 3 neutral
};

struct ShareDraftInfo_t {
    u8 bInit; // enabled for this session
    s8 iNumPlayers;
    f32 fMinDraft;
    u8 uMaxPoints;
    f32 fChangeRate; // bonus interval (s)
    const f32* pRespectCurve;
    u8 uNumRespEntries;
    f32 fRespectTweak;
    f32 fDraftTweak;
    u8 uLossPoints;
    f32 fLossChangeRate; // penalty interval (s)
    f32 fDropLossPct;
};

enum : s32 { SHARE_DRAFT_RESPECT_ENTRIES = 10 };

extern ShareDraftInfo_t _ShareDraft_ModuleData;
extern ShareDraftPlayerStatus_t* _ShareDraft_pPlayerStatus;
extern f32 _ShareDraft__fDraftTimer;
extern u8 _ShareDraft_bUseExternalBonusParams;
extern u8 _ShareDraft_bUseExternalPenaltyParams;
extern u8 _ShareDraft_bUseExternalTweakParams;
extern const f32 _ShareDraft_RespectCurve[SHARE_DRAFT_RESPECT_ENTRIES];
extern const f32 _ShareDraft_CareerRespectCurve[SHARE_DRAFT_RESPECT_ENTRIES];

// Enabled for practice, final practice and race sessions outside best-lap
// events: one status per local player and the constants from the database.
void ShareDraftInit(void);
void ShareDraftShutdown(void);
// The per-tick share-draft update.
void ShareDraftUpdate(void);
ShareDraftModeE ShareDraftMode(s8 player);
void ShareDraftEnd(s8 player);
// The debug oscilloscope's start and stop: nothing.
void OscInit(void);
void OscShutdown(void);
