// Shared by the host's tests: a fixture disc made by kytasm and mkui, doubles
// of the subsystems not built yet, a recording host interface, and the host
// brought up and down around a test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Adapt/Adapt.h"
#include "Adapt/AdaptControls.h"
#include "Adapt/AdaptMessage.h"
#include "mkui.h"

std::string AdaptDiscRoot();
// Writes a text file into the disc folder.
void WriteDiscFile(const std::string& name, const std::string& text);
// Builds a project description (movies' .kasm paths relative to the disc
// folder) into "UI_PROJ2.DAT" and its group files; false (and a test
// failure) when mkui refuses it.
bool MakeProject(const std::string& desc, const std::string& projectFile = "UI_PROJ2.DAT");
// Builds FONTS.DAT from (name, size, pixel height) entries of mkfont test
// fonts: every glyph of a font is `width` pixels wide.
bool MakeFonts(const std::vector<std::tuple<std::string, u8, u32>>& fonts,
               const std::string& file = "FONTS.DAT");

// Recording doubles of the subsystems not built yet.
struct Doubles {
    bool sndEnabled = true;
    bool sonxEnabled = false;
    u8 autosave = 1;
    s32 pausePlayer = 0;
    s32 channelOfPlayer = 0;
    s32 localPlayers = 1;
    u32 time = 1234;
    std::vector<std::string> log;
    void Reset() { *this = Doubles(); }
};
extern Doubles g_Doubles;
void SetWidescreen(bool on);

// A host interface that records what the host asks and answers nothing.
class RecordingInterface : public AdaptInterface {
  public:
    std::vector<std::string> log;
    bool bOverride = false;
    std::string overrideName;
    void SendMessage(u32 id, const AdaptMessage& params, AdaptMessage* returns) override;
    KytValue* GetExternVariable(const char* szName) override;
    void SetExternVariable(const char* szName, const char* szValue) override;
    void SendCommand(const char* szCommand, const char* szParams) override;
    KytValue* LoadVariables(const char*) override { return nullptr; }
    void CustomRender(const KytCXForm&, const char* szType, const char* szTarget, const char* szProperties,
                      f32 l, f32 t, f32 r, f32 b) override;
    bool OnOverrideAnimation(const char* szName, char* szNewName) override;
    void OnUnloadMemoryAnimation(const char* szName, void*) override {
        log.push_back(std::string("free ") + szName);
    }
    // Answers of SendMessage: filled into the returns.
    std::vector<std::pair<AdaptFieldTypeE, std::string>> answers;
};

// The host around a test: Start builds it over an interface, Frame advances
// the runtime, Stop tears it down (also at the end of the test).
class HostTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    void Start(AdaptInterface* pInterface);
    void Stop();
    void Frame(u32 ms = 33) { adapt->Process(ms); }
    // Loads a movie into level 0 and runs one frame.
    void Load(const char* szName, const char* szTarget = "_level0");
    // Script traces seen since the last call.
    std::vector<std::string> Traces();
    // Runs frame actions (kytasm instructions) in a movie of their own,
    // loaded through its own project; answers the traces.
    std::vector<std::string> RunScript(const std::string& actions, const std::string& chars = "");

    Adapt* adapt = nullptr;
    RecordingInterface rec;
};
