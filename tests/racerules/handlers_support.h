// Shared set-up of the race rules tests: a harness race of standing cars,
// records queued and dispatched, and the records queued on the way.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eventqueue/eventqueue.h"
#include "harness.h"
#include "racedoubles.h"
#include "types.h"

namespace rrtest {

using Log = std::vector<std::string>;

// The log since the last call, cleared.
Log TakeLog();

// A zero-filled payload.
template <typename T> T Zeroed() {
    T p;
    std::memset(&p, 0, sizeof(p));
    return p;
}

// Every record queued while it is registered: type, size and payload bytes.
struct Queued {
    u16 type;
    std::vector<u8> bytes;
};

class Fixture : public ::testing::Test {
  protected:
    // n standing cars; player ids per car (cars past the list are AI).
    void BeginField(s32 n, const std::vector<s8>& playerIds = {}, s32 laps = 3);
    void TearDown() override;
    // Queues the payload (its own size) and dispatches the queue.
    template <typename T> void Send(EQEventType_e type, const T& payload) {
        EQEnqueueEvent(u16(sizeof(T)), type, &payload, 0);
        EQProcessEvents();
    }
    // The records of a type queued since BeginField.
    std::vector<Queued> QueuedOf(EQEventType_e type) const;

    bool m_Begun = false;
};

} // namespace rrtest
