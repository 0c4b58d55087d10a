// Host callbacks and runtime fixtures of the movie runtime's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kyt/KytValue.h"

namespace kyttest {

// What the host callbacks saw.
struct HostLog {
    long nLiveBlocks = 0;
    std::vector<unsigned> allocSizes;
    std::vector<unsigned> freeSizes;
    std::vector<std::string> prints;
    std::vector<std::pair<std::string, std::string>> externWrites;
};
extern HostLog gHost;

// Fills the callback table with malloc/free and recording callbacks.
void InstallHost();

// Pools and the deferred-release queue only.
class PoolTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// The whole value system: pools, string pool, queue and the start-up graph,
// with interpreter stacks the tests push on.
class RuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The interpreter's argument stack, first argument on top.
    void PushArgs(const std::vector<KytValue*>& args);
    void PopArgs();
    void PushThis(KytValue* p);
    void PushWith(KytValue* p);

    static void Drain() { gpValuesToRelease->ReleaseValues(); }

  private:
    std::vector<KytSlot> mStack;
    std::vector<KytValue*> mWith, mThis;
};

// A member of a value's own table, read and written directly.
KytValue* Own(KytValue* p, const char* szName);
void Put(KytValue* p, const char* szName, KytValue* v);

// Live values of the collected pool.
std::vector<KytValue*> LiveValues();
bool IsLive(const KytValue* p);

KytValue* Str(const char* sz);
KytValue* Int(int n);
KytValue* Flt(float f);
KytValue* Bool(bool b);

} // namespace kyttest
