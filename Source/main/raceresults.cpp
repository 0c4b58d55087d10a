// The race results printed when the post-race menu shows them (see
// raceresults.h).
#include "raceresults.h"

#include <cstring>

#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "nflowman/gsflowman.h"
#include "racemon/racemon.h"

namespace {

bool s_shown = false;

void Print(std::FILE* out) {
    const s32 racers = GameGetNumRacers();
    std::fprintf(out, "race results: %d racers, %d laps\n", racers, GameGetNumLaps());
    std::fprintf(out, "place number driver result best-lap player\n");
    const s32 locals = GameGetNumPlayersLocal();
    for (s32 p = 0; p < racers && p < CAR_MAX_CARS; p++) {
        const Car_t* c = RMOGetCarByPosition(u8(p));
        if (!c || !c->pInfo) continue;
        const s32 i = s32(c - cars);
        // Names the database leaves empty (a new profile's driver) show as "-".
        char driver[40], number[8];
        std::snprintf(driver, sizeof(driver), "%.15s %.15s", c->pInfo->driverFirstName,
                      c->pInfo->driverLastName);
        std::snprintf(number, sizeof(number), "%.5s", c->pInfo->logoNumber);
        if (std::strcmp(driver, " ") == 0) std::snprintf(driver, sizeof(driver), "-");
        if (number[0] == 0) std::snprintf(number, sizeof(number), "-");
        // A car that did not finish shows the share of the race it ran.
        char result[32];
        if (RMOGetRaceFinishTime(i) != 0.0f)
            std::snprintf(result, sizeof(result), "%.3f", double(RMOGetRaceFinishTime(i)));
        else
            std::snprintf(result, sizeof(result), "%.3f-laps", double(RMOGetAmtRaceCompleted(i)));
        // Local player k drives car k: the row says whose it is.
        char player[16] = "-";
        if (i < locals) std::snprintf(player, sizeof(player), "P%d", i + 1);
        std::fprintf(out, "%d %s %s %s %.3f %s\n", p + 1, number, driver, result,
                     double(RMOGetFastestLapTime(i)), player);
    }
    std::fflush(out);
}

} // namespace

void RaceResultsWatch(std::FILE* out) {
    const s32 stage =
        flowManager.IsGroupStarted(FLOW_GROUP_RACE) ? flowManager.GetActiveStage(FLOW_GROUP_RACE) : -1;
    if (stage == FLOW_STAGE_RACE_RACE) s_shown = false;
    if (stage == FLOW_STAGE_RACE_POSTRACEMENU && !s_shown) {
        Print(out);
        s_shown = true;
    }
}
