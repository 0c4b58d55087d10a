// Later race Parts: the race event handler table; each handler logs
// "Handle<type>(<first payload word>)". Types 21 and 24 have no handler, as
// in the game's table.
#include "racedoubles.h"

#include "race/eventhandlers.h"

#include <cstring>

namespace {

void RecordingHandler(_TorvikEvent_t* pEvent) {
    u32 word = 0;
    std::memcpy(&word, EQEventData(pEvent), pEvent->size < 4 ? pEvent->size : 4);
    RaceLog("Handle" + std::to_string(pEvent->type) + "(" + std::to_string(word) + ")");
    if (g_RaceDoubleHandlerHook) g_RaceDoubleHandlerHook(pEvent);
}

} // namespace

EventHandleTable eventHandleTable[RACEEVENT_TOTAL + 1] = {
    {0, RecordingHandler},  {1, RecordingHandler},  {2, RecordingHandler},  {3, RecordingHandler},
    {4, RecordingHandler},  {5, RecordingHandler},  {6, RecordingHandler},  {7, RecordingHandler},
    {8, RecordingHandler},  {9, RecordingHandler},  {10, RecordingHandler}, {11, RecordingHandler},
    {12, RecordingHandler}, {13, RecordingHandler}, {14, RecordingHandler}, {15, RecordingHandler},
    {16, RecordingHandler}, {17, RecordingHandler}, {18, RecordingHandler}, {19, RecordingHandler},
    {20, RecordingHandler}, {21, nullptr},          {22, RecordingHandler}, {23, RecordingHandler},
    {24, nullptr},          {25, nullptr},
};
