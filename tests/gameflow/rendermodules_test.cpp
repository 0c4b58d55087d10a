// The track's render modules: the sky's start and stop order, the swap
// objects' and custom banners' patches, and the pit banners switching off
// every run of stalls no racer uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"
#include "racedoubles.h"

extern bool _gmInit;

namespace {

struct PitCase {
    const char* name;
    SeriesE series;
    std::vector<s32> pits; // one per racer
    std::vector<std::string> want;
};

} // namespace

TEST(PitBanners, EveryRunOfUnusedStallsIsSwitchedOff) {
    const std::string on = "LLTrackObj_TurnOnPits_Range(0, 11)";
    const PitCase cases[] = {
        {"three racers", SERIES_VELTRA, {0, 1, 2}, {on, "LLTrackObj_TurnOffPits_Range(3, 11)"}},
        {"modified series uses none",
         SERIES_MODIFIED,
         {0, 1, 2},
         {on, "LLTrackObj_TurnOffPits_Range(0, 11)"}},
        {"every stall used", SERIES_HARLO, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {on}},
        {"runs between used stalls",
         SERIES_VELTRA,
         {1, 5, 6, 11},
         {on, "LLTrackObj_TurnOffPits_Range(0, 0)", "LLTrackObj_TurnOffPits_Range(2, 4)",
          "LLTrackObj_TurnOffPits_Range(7, 10)"}},
        // Stall 12 is counted but never switched; numbers beyond mark nothing.
        {"out of range",
         SERIES_VELTRA,
         {12, -1, 13, 4000, 3},
         {on, "LLTrackObj_TurnOffPits_Range(0, 2)", "LLTrackObj_TurnOffPits_Range(4, 11)"}},
    };
    const bool wasInit = _gmInit;
    const GameManagerData saved = _gmData;
    _gmInit = true;
    for (const PitCase& c : cases) {
        _gmData.eSeries = c.series;
        _gmData.numCars = s8(c.pits.size());
        for (size_t i = 0; i < c.pits.size(); i++)
            cars[i].pit.pitNum = c.pits[i];
        RaceDoubleLog().clear();
        _NMPitBnr_TurnOffInappropriatePits();
        EXPECT_EQ(RaceDoubleLog(), c.want) << c.name;
    }
    for (Car_t& car : cars)
        car.pit.pitNum = 0;
    _gmData = saved;
    _gmInit = wasInit;
}

TEST(RenderModules, SkyStartsOpticsFirstAndStopsThemLast) {
    RaceDoubleLog().clear();
    EXPECT_EQ(FMRenderSky.GSStart(), 1);
    EXPECT_EQ(FMRenderSky.GSStop(), 1);
    const std::vector<std::string> want = {"OpticsInit()",
                                           "CameraFlashInit()",
                                           "SkyObjAddObjType()",
                                           "LLTracklightInstallTextures()",
                                           "LLTracklightUninstallTextures()",
                                           "SkyObjDelObjType()",
                                           "CameraFlashShutdown()",
                                           "OpticsShutdown()"};
    std::vector<std::string> got;
    for (const std::string& line : RaceDoubleLog())
        if (line.find("Optics") != std::string::npos || line.find("CameraFlash") != std::string::npos ||
            line.find("SkyObj") != std::string::npos || line.find("Tracklight") != std::string::npos)
            got.push_back(line);
    EXPECT_EQ(got, want);
}
