// What the player has unlocked: drivers, tracks and event types are locked
// while their rows are in 'RDLU', 'DCLU' and 'VELU'; trophies are the rows of
// 'RERT' once earned. The per-race stat tables are cleared by the stat manager.
#pragma once

#include "V3Db.h"
#include "gamemanager/GameManager.h"
#include "stylepoints/achievements.h"
#include "types.h"

VDbErrorE UnlockAllDrivers(void);
VDbErrorE UnlockAllTracks(void);
VDbErrorE UnlockAllEvents(void);
VDbErrorE UnlockDriver(s32 driverId);
VDbErrorE UnlockTrack(s32 trackId);
// A failed query also reports the item as locked.
bool UnlockIsDriverLocked(s32 driverId);
bool UnlockIsTrackLocked(s32 trackId);
bool UnlockIsEventLocked(EventTypeE eventType);
// Locked while no reverse partner of the five paired forward types is open.
bool UnlockIsReverseLocked(void);
// Opens the type, and once reverse is open every open forward type's partner.
void UnlockEvent(EventTypeE eventType);
// Records a new trophy; trophy counts of 43 and 51 also unlock drivers 23
// and 22 with their trophies 11 and 10. The active profile keeps the count.
void UnlockTrophy(AchievementE trophyId);

extern bool _StatMgrInit;
void StatMgrInit(void);
void StatMgrShutdown(void);
