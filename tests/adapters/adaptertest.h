// The adapters' fixture: the front end's host started with the real
// adapters registered, the sample database, and scripts that call
// "Adapter.Method(arguments)" and trace each answer as "type:value".
#pragma once

#include <string>
#include <vector>

#include "adapterdoubles.h"
#include "gluetest.h"

// One call and the answer it traces: "number:3", "string:INVALID",
// "boolean:true", "undefined:".
struct CallCase {
    const char* call;
    const char* answer;
};

class AdapterTest : public GlueTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the calls, in order, in one movie frame; answers their traces.
    std::vector<std::string> Run(const std::vector<std::string>& calls);
    std::string Call(const std::string& call) {
        std::vector<std::string> t = Run({call});
        return t.size() == 1 ? t[0] : "<" + std::to_string(t.size()) + " traces>";
    }
    // Each row's call answers its answer (calls run one after another, so a
    // row sees what the rows before it did).
    void ExpectCalls(const std::vector<CallCase>& rows);

  private:
    // The settings the menus change (rumble, difficulty), as SetUp found
    // them: TearDown puts them back, so no test sees another's.
    u8 m_Rumble = 0;
    s32 m_Difficulty = 0;
};

// A statement on the test database (no outputs), for fixtures.
void Sql(const char* text);
// kytasm instructions that call "Adapter.Method(a, b)" and trace the answer.
// Arguments: integers, "text", true, false, undefined.
std::string CallInstructions(const std::string& call);
