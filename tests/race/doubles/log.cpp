// The one ordered log of the race-service doubles and their answers.
#include "racedoubles.h"

#include "cars/car.h"
#include "entities/gameentity.h"

// Holds the ordered log, the answers behind RD() and the reset that the doubles share. A double
// builds its line, often with RaceCall, and hands it to RaceLog, which appends it and then runs
// the hook.
std::vector<std::string>& RaceDoubleLog() {
    static std::vector<std::string> log;
    return log;
}

std::function<void(const std::string&)> g_RaceLogHook;

namespace {
bool s_logging = true;
}

void RaceDoublesSetLogging(bool on) {
    s_logging = on;
}

bool RaceDoublesLogging() {
    return s_logging;
}

void RaceLog(const std::string& line) {
    if (s_logging) RaceDoubleLog().push_back(line);
    // Runs even with logging off, and after the append, so a hook can already find the line in the
    // log.
    if (g_RaceLogHook) g_RaceLogHook(line);
}

std::string RaceCall(const char* name, std::initializer_list<s64> args) {
    std::string s = std::string(name) + "(";
    bool first = true;
    for (s64 a : args) {
        if (!first) s += ", ";
        s += std::to_string(a);
        first = false;
    }
    return s + ")";
}

s64 CarArg(const Car_t* car) {
    // A pointer distance, so car must point into the cars array: &cars[2] gives 2.
    return car ? s64(car - cars) : -1;
}

std::function<void(_TorvikEvent_t*)> g_RaceDoubleHandlerHook;

RaceDoubleState& RD() {
    static RaceDoubleState s;
    return s;
}

void RaceDoublesReset() {
    RaceDoubleLog().clear();
    // Assigning a new state also runs its constructor, which sets particlesFree back to -1 for
    // every kind.
    RD() = RaceDoubleState{};
    ParticleDoublesReset();
    g_RaceDoubleHandlerHook = nullptr;
    g_RaceLogHook = nullptr;
    s_logging = true;
    // A fresh entity manager: ids start again at 0.
    GameEntityManager::DestroyInstance();
    GameEntityManager::CreateInstance();
}
