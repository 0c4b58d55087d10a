// Shared by the glue's tests: the recording doubles of the game services the
// glue calls (input manager, race manager, flow groups, save messages,
// loading screen and transitions, music), the eleven adapters, and the host
// fixture with a project whose movies trace their names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../adapt/adapttest.h"
#include "interface/flash.h"

struct GlueDoubles {
    std::vector<std::string> log;
    u8 canProcessInputs = 1;
    u8 online = 0;
    u8 gameStarted = 0;
    s32 disconnected = -1;
    u8 homeMenu = 1;
    // Run by InputMgrInputScan: the messages the scan delivers.
    std::function<void()> onInputScan;
    // Run by LLLoadingEndLoadingBar and LLTransDraw.
    std::function<void()> onTransDraw;
    s32 requiredSpace = 4096;
    u32 systemTime = 0;
    void Reset() { *this = GlueDoubles(); }
    // The log lines that begin with a prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;
};
extern GlueDoubles g_Glue;

// The interface and race groups' active stages (-1: group not started), set
// through the engine's flow manager with groups of every stage and no module.
void SetStages(s32 interfaceStage, s32 raceStage);

// The glue's fixture: engine, sample database, a project of movies that
// trace "<name> loaded" and adapters that trace their names.
class GlueTest : public HostTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The script traces since the last call.
    std::vector<std::string> Traces() { return HostTest::Traces(); }
    // A function of the level-0 movie ("_global.TypeOfVar": the type of the
    // named variable, "_global.ValueOfVar": its value) called from here.
    std::string Probe(const char* szFunction, const char* szName);
};

// Writes the glue's fixture project ("UI_PROJ2.DAT") once.
void MakeGlueProject();
// The sample database loaded from the built disc.
bool StartGlueDb();
