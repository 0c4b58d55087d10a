// Practice and qualifying: the practice session's tick, and the qualifying
// table (one row per qualified driver and series) that orders the grid.
#pragma once

#include "gamemanager/GameManager.h"
#include "types.h"

// A recorded lap time at or above this (milliseconds) is no qualifying result.
constexpr s32 QUALIFY_NOT_QUALIFIED_MS = 9999990;

// Cars in the field, as given to QualifyInit.
extern s8 _Qualify_iNumSelectedCars;

// A race set-up: the AI drivers' results generated unless every player
// already has one in the active series.
void QualifyInit(s8 numSelectedCars);
// Forgets every driver's qualifying results.
void QualifyClearAllStats(void);
// A driver's qualifying position in a series, 1 for pole; -1 when it has none.
s32 QualifyGetQualifyPosition(SeriesE eSeries, s32 iDriverId);
// The lap time in seconds at a position (from 0); false when there is none.
u8 QualifyGetQualifyingTimeByPosition(SeriesE eSeries, s8 position, f32* pfLapTime);
// The fastest and slowest AI qualifying times of the track at the difficulty.
void QualifyAIGetBestWorstTrackPoleTimes(SeriesE eSeries, f32* pTrackBestPoleTime, f32* pTrackWorstPoleTime);
// Drivers with a result in a series.
s32 QualifyGetNumDriversQualified(SeriesE eSeries);
// Players who skipped qualifying get a generated result near mid-field.
void QualifyPlayerGenerateQualifyingResults(void);
// The season's boost: how many drivers and the largest boost.
void _QualifyAIGetSeasonBoostParmaters(u8* uNumDrivers, u8* uMaxBoost);
// Every AI driver's result, from the track's pole times and the skills.
void _QualifyAIGenerateQualifyResults(SeriesE eSeries);
