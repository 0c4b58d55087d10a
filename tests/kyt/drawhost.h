// A recording draw host on the fake host: every drawing, text, sound and
// hit-test callback appends one text line (floats printed exactly), and
// golden logs are compared line for line.
#pragma once

#include <string>
#include <vector>

namespace kyttest {

struct DrawHost {
    std::vector<std::string> log;
    int nLiveStrings = 0;
    int nNextString = 1;
    int nHitAnswer = 1;
    int nBytes = 1234;
    bool bCustomUpdate = true;
    // Scripted layout: each character is this wide; a box that sizes itself
    // takes the text's width.
    float fCharWidth = 10.0f;

    std::string Text() const;
};
extern DrawHost* gpDrawHost;

// Installs the callbacks over the fake host's (call after InstallFakeHost).
void InstallDrawHost(DrawHost* p);

// Compares the log with tests/kyt/golden/NAME.log; with KYT_UPDATE_GOLDEN=1 in
// the environment the file is rewritten instead (review the diff).
void ExpectGolden(const std::string& name, const std::string& text);

// A float as the shortest text that reads back the same f32.
std::string F(float f);

} // namespace kyttest
