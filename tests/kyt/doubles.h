// What the doubles of the runtime's parts not built yet recorded.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

class KytValue;
class KytCIH;

namespace kyttest {

struct FrameCall {
    KytCIH* pCIH;
    int nFrame;
};

struct PropertyWrite {
    int nProperty;
    float fValue;
    bool bScript;
};

struct Doubles {
    std::vector<KytCIH*> cleared;
    bool bZombify = false; // ClearCIH keeps movies as zombies
    std::vector<KytCIH*> ticked;
    std::function<void(KytCIH*)> onTick;
    std::function<void()> onRunActions;
    int nDisplayListTicks = 0;
    int nRenders = 0;
    int nRunActions = 0;
    std::vector<unsigned> processedInputs;
    std::vector<FrameCall> jumps;
    std::vector<FrameCall> frameRuns;
    std::vector<KytCIH*> removedClones;
    std::vector<PropertyWrite> propertyWrites;
    int nCleanNative = 0;
};
extern Doubles gDoubles;

} // namespace kyttest
