// The sky module's start and stop order (the pit banners' switch-off runs
// in the race group's tests, race_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nflowmodules/nflowmodules.h"
#include "racedoubles.h"

// Start and stop run back to back against one log, so a single comparison covers the order within
// each and across both.
TEST(RenderModules, SkyStartsOpticsFirstAndStopsThemLast) {
    // Both tests read this same log, so lines left from earlier calls would otherwise end up in
    // the comparison.
    RaceDoubleLog().clear();
    EXPECT_EQ(FMRenderSky.GSStart(), 1);
    EXPECT_EQ(FMRenderSky.GSStop(), 1);
    // The last four lines undo the first four in reverse: the track light textures go in fourth
    // and come out fifth, optics is first and eighth.
    const std::vector<std::string> want = {"OpticsInit()",
                                           "CameraFlashInit()",
                                           "SkyObjAddObjType()",
                                           "LLTracklightInstallTextures()",
                                           "LLTracklightUninstallTextures()",
                                           "SkyObjDelObjType()",
                                           "CameraFlashShutdown()",
                                           "OpticsShutdown()"};
    std::vector<std::string> got;
    // Other recorded calls are skipped, but a new call containing one of these words would be kept
    // and fail the test.
    for (const std::string& line : RaceDoubleLog())
        if (line.find("Optics") != std::string::npos || line.find("CameraFlash") != std::string::npos ||
            line.find("SkyObj") != std::string::npos || line.find("Tracklight") != std::string::npos)
            got.push_back(line);
    EXPECT_EQ(got, want);
}

// The particle manager starts before the flame trail and the limit table and
// stops after them; the marks start and stop skids before scuffs.
TEST(RenderModules, ParticlesAndMarksStartAndStopWhole) {
    const struct {
        FlowModuleC* module;
        std::vector<std::string> want;
    } cases[] = {
        {&FMParticleSys,
         {"ParticlesInit", "FlameTrailInit()", "ParticleLimitsInit()", "ParticleLimitsShutdown()",
          "FlameTrailShutdown()", "ParticlesShutdown()"}},
        {&FMMarks, {"SkidInitSkids()", "ScuffInitScuffs()", "SkidDestroySkids()", "ScuffDestroyScuffs()"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module->GSGetModuleName());
        // The filter below accepts both modules' lines, so without this the particle calls would
        // show up in the marks case.
        RaceDoubleLog().clear();
        EXPECT_EQ(c.module->GSStart(), 1);
        EXPECT_EQ(c.module->GSStop(), 1);
        std::vector<std::string> got;
        // ParticlesInit is cut at its parenthesis so its arguments don't matter; other lines, such
        // as ParticleLimitsInit(), are compared whole.
        for (const std::string& line : RaceDoubleLog())
            if (line.find("Particle") != std::string::npos || line.find("FlameTrail") != std::string::npos ||
                line.find("Skid") != std::string::npos || line.find("Scuff") != std::string::npos)
                got.push_back(line.substr(0, line.find('(')) == "ParticlesInit" ? "ParticlesInit" : line);
        EXPECT_EQ(got, c.want);
    }
}
