// Pit manager: stalls, pit rows and the per-car pit state.
#pragma once

#include "types.h"

enum PitGrade : s32 { PIT_GOOD = 0, PIT_OKAY = 1, PIT_SUCKED = 2 };

// The pit part of every car, embedded.
struct CarPit_t {
    s32 pitRowIndex;
    s32 pitNum; // stall
    s32 pitPlace;
    PitGrade pitGrade;
    u8 pitSeqStarted;
    u8 pitSeqMsgSent;
    u8 speedLimitExceeded; // broke the pit-road speed limit on this stop
    u8 bPitActionBegin;
    u8 bPitActionForceBegin;
    f32 fFakeRevTime;
    f32 fAIPitTime;
};

void PitManagerUpdate(f32 ticks);
