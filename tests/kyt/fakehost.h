// A host of the movie runtime for tests: serves movies assembled from kytasm
// text out of memory, answers loads at once or when told, records every
// callback, and checks that blocks come back exactly as delivered.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionCode.h"
#include "kytasm.h"

namespace kyttest {

struct FakeHost {
    bool bAnswerAtOnce = true;
    std::map<std::string, kytasm::Movie> movies; // by file name
    std::vector<KytSharedPtr<KytFile>> pending;  // loads not answered yet
    std::vector<std::string> log;                // every callback, in order
    int nLiveHandles = 0;                        // shapes, sounds, textures
    int nLiveBlocks = 0;                         // images and constant files lent
    int nChangedBlocks = 0;                      // blocks that came back altered

    // Assembles the text (ADD_FAILURE on an error) and serves it under its name.
    void Add(const std::string& text);
    // Answers the oldest pending load (false when none).
    bool AnswerNext();
    void DropPending() { pending.clear(); }
};
extern FakeHost* gpFakeHost;

// Fills the callback table: memory from InstallHost, loads from gpFakeHost.
void InstallFakeHost(FakeHost* pHost);

// The runtime brought up and down around each test, with a fake host.
class MovieTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    void Init(const KytInitParmsT* pParms);
    void Shutdown();
    // The decoded stream of frame 0's first control of a loaded movie.
    const KytInstruction* FirstActions(const char* szFile);
    bool Count(const std::string& entry) const;

    FakeHost host;
    bool bUp = false;
};

} // namespace kyttest
