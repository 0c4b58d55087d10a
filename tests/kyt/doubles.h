// What the doubles of the runtime's parts not built yet recorded.
#pragma once

#include <string>
#include <vector>

class KytValue;

namespace kyttest {

struct SetVariableCall {
    KytValue* pContext;
    KytValue* pWith;
    std::string name;
    KytValue* pValue;
    int bGlobal, bLookInFunctionScope, bIsMember;
};

struct Doubles {
    std::vector<SetVariableCall> setVariableCalls;
    std::vector<int> levelsAsked;
};
extern Doubles gDoubles;

} // namespace kyttest
