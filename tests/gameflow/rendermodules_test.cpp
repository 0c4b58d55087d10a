// The sky module's start and stop order (the pit banners' switch-off runs
// in the race group's tests, race_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nflowmodules/nflowmodules.h"
#include "racedoubles.h"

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
