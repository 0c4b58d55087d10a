// Career player ratings: prestige, fan support and hero-versus-villain.
#pragma once

#include "gamemanager/GameManager.h"
#include "season/SeasonMgr.h"
#include "types.h"

s32 CareerPlayerRatingsGetPrestige(void);
// -3..3 by bands of the hero-versus-villain value.
s32 CareerPlayerLevelGetHvsV(void);
f32 CareerPlayerLevelGetHvsVPercentToNextLevel(void);
void CareerPlayerRatingsUpdateAfterAppt(SeasonAppointmentT* pAppt);
void _CPRUpdateFanSupportFromHvsV(SeriesE eSeries);

extern s32 _CPRLastApptPrestige;
extern s32 _CPRLastApptFanSupport;
extern s32 _CPRLastApptHvsV;
extern s32 _CPRLastApptTeamPrestige;
