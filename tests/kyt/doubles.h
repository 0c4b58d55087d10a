// What the doubles of the runtime's parts not built yet recorded.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

class KytValue;
class KytCIH;

namespace kyttest {

struct SetVariableCall {
    KytValue* pContext;
    KytValue* pWith;
    std::string name;
    KytValue* pValue;
    int bGlobal, bLookInFunctionScope, bIsMember;
};

struct CallRecord {
    KytValue* pThis;
    KytValue* pFunction;
    std::vector<std::string> args; // first argument first
};

struct Doubles {
    std::vector<SetVariableCall> setVariableCalls;
    std::vector<std::string> getVariableNames;
    std::map<std::string, KytValue*> variables; // what getVariable answers
    std::vector<CallRecord> calls;
    KytValue* pCallResult = nullptr;
    std::vector<KytCIH*> cleared;
    bool bZombify = false; // ClearCIH keeps movies as zombies
    std::vector<KytCIH*> ticked;
    std::function<void(KytCIH*)> onTick;
    std::function<void()> onRunActions;
    int nDisplayListTicks = 0;
    int nRenders = 0;
    int nRunActions = 0;
    std::vector<int> timerTicks;
    std::vector<unsigned> processedInputs;
    std::map<int, KytValue*> registers;
    int nStaticPushes = 0;
    int nStaticPops = 0;
    int nCleanNative = 0;
};
extern Doubles gDoubles;

} // namespace kyttest
