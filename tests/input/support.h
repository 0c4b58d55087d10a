// The input layer brought up as the peripheral module does, over the
// scripted host controllers and the recording doubles.
#pragma once

#include "doubles.h"
#include "gametime/gametime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class InputTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Loads a script (must parse).
    void Script(const std::string& text);
    // One video field, then the device scan and the input scan.
    void Frame();
    void Frames(u32 n) {
        for (u32 i = 0; i < n; i++)
            Frame();
    }
    // Puts the race group in its race stage with the race handler's table,
    // locks the devices and assigns channel c to player p.
    void Race(u32 c, s32 p);
};

// Records (channel, message, value) of a channel instead of its callback.
struct MessageTrace {
    static std::vector<std::string>& Log();
    static void Record(u32 channel, u32 msg, f32 value);
};
std::string Msg(u32 channel, u32 msg, f32 value);
