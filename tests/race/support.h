// Race tests: engine bring-up, the sample game database, and a fixture that
// gives every test fresh doubles, car records and a known clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "racedoubles.h"
#include "racedoubles_objects.h"

namespace racetest {

using Log = std::vector<std::string>;

// Heaps, files, resources over the sample disc, matrices (once per process).
void HostUp();

// The log since the last call, cleared.
Log TakeLog();

// The sample disc's game database loaded and made the default.
class SampleDb : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    static void Exec(const char* statement);
    static s32 Int(const char* statement);
};

} // namespace racetest
