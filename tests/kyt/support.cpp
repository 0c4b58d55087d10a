/*
 * Stands in for the host program: the callbacks allocate with malloc and record what the runtime
 * asks for in gHost, which the teardown then checks for leaked blocks and unexpected prints.
 * Pools, string pool and release queue come up first. RuntimeTest then adds interpreter stacks
 * backed by its own vectors and the start-up values, and takes them down before the pools. The
 * remaining helpers let tests push arguments, look at live values and reach a value's own table
 * without running a script.
 */
#include "support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytGC.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytString.h"
#include "Kyt/KytStringPool.h"

namespace kyttest {

HostLog gHost;

namespace {

constexpr u32 kMainPool = 64 * 1024;
constexpr u32 kOverflowPool = 16 * 1024;
constexpr s32 kQueueSize = 256;
constexpr s32 kStringPoolSize = 64;
// Capacity of the argument, with and this stacks alike. PushThis and PushWith write straight into
// the array, so a test must stay within 64 entries.
constexpr int kStackSize = 64;

void* HostAlloc(u32 n) {
    ++gHost.nLiveBlocks;
    gHost.allocSizes.push_back(n);
    return malloc(n);
}

void HostFree(void* p) {
    // Freeing null is allowed and must not lower the count, or a real leak could be hidden.
    if (p) --gHost.nLiveBlocks;
    free(p);
}

void HostFreeSize(void* p, u32 n) {
    gHost.freeSizes.push_back(n);
    HostFree(p);
}

// Text beyond 511 characters is cut. A recorded print fails the test in TakePoolsDown, so a test
// that provokes one on purpose has to remove it from gHost.prints first.
void HostPrint(const char* szFormat, ...) {
    char buf[512];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(buf, sizeof(buf), szFormat, args);
    va_end(args);
    gHost.prints.push_back(buf);
}

void HostSetExtern(const char* szVar, const char* szValue) {
    gHost.externWrites.emplace_back(szVar, szValue);
}

void BringPoolsUp() {
    // Must come first: it resets the live block count, so a block allocated earlier would later be
    // freed without having been counted.
    InstallHost();
    KytAllocatorInitialize(kMainPool, kOverflowPool, kMainPool, kOverflowPool);
    ZoStringC::MemInitialize(&gKytFuncs);
    StringPool::Initialize(kStringPoolSize);
    gpValuesToRelease = new KytValueVector(kQueueSize);
}

void TakePoolsDown() {
    gpValuesToRelease->ReleaseValues();
    StringPool::Teardown();
    // Drained again because the string pool's teardown can leave values in the queue. This has to
    // happen while the queue and the allocator still exist.
    gpValuesToRelease->ReleaseValues();
    delete gpValuesToRelease;
    gpValuesToRelease = nullptr;
    ZoStringC::MemUninitialize();
    KytBoolean::ClearPool();
    KytInteger::ClearPool();
    KytFloat::ClearPool();
    StringPool::ClearTemporaryPool();
    KytAllocatorShutdown();
    // Checked after the allocator has shut down, since its own pool blocks count as live until
    // then.
    EXPECT_EQ(gHost.nLiveBlocks, 0) << "host blocks still held";
    for (const std::string& s : gHost.prints)
        ADD_FAILURE() << s;
}

// The stack borrows the vector's memory, so the vector must not be resized or destroyed while the
// stack is in use.
void Bind(KytValuePtrStack& s, std::vector<KytValue*>& storage) {
    storage.assign(kStackSize, nullptr);
    s.m_nElements = 0;
    s.m_nSize = kStackSize;
    s.m_aElements = storage.data();
}

} // namespace

void InstallHost() {
    gHost = HostLog();
    gKytFuncs = KytUserFunctions{};
    gKytFuncs.pfnMemAlloc = HostAlloc;
    gKytFuncs.pfnMemFree = HostFree;
    gKytFuncs.pfnMemFreeSize = HostFreeSize;
    gKytFuncs.pfnDebugPrint = HostPrint;
    gKytFuncs.pfnSetExternVariable = HostSetExtern;
}

void PoolTest::SetUp() {
    BringPoolsUp();
}

void PoolTest::TearDown() {
    TakePoolsDown();
}

void RuntimeTest::SetUp() {
    BringPoolsUp();
    // Tests may change the version, so it is set anew for each one.
    KytSetMovieVersion(6);
    gKytActionInterpreter = KytActionInterpreter{};
    mStack.assign(kStackSize, KytSlot{});
    gKytActionInterpreter.stack.m_nCapacity = kStackSize;
    gKytActionInterpreter.stack.m_aElements = mStack.data();
    Bind(gKytActionInterpreter.withStack, mWith);
    Bind(gKytActionInterpreter.thisStack, mThis);
    KytValueInitialize();
}

void RuntimeTest::TearDown() {
    // The stack is emptied while the value system still stands, and before the interpreter is
    // reset and forgets its slots.
    while (gKytActionInterpreter.stack.m_nElements > 0)
        gKytActionInterpreter.stackPop();
    gKytActionInterpreter = KytActionInterpreter{};
    KytValueShutdown(0);
    KytGC::CleanAll();
    KytValueShutdownRemaining();
    EXPECT_TRUE(LiveValues().empty());
    TakePoolsDown();
}

void RuntimeTest::PushArgs(const std::vector<KytValue*>& args) {
    // Pushed from last to first: for {a, b}, b goes in first and a ends on top.
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        gKytActionInterpreter.stackPush(*it);
}

void RuntimeTest::PopArgs() {
    while (gKytActionInterpreter.stack.m_nElements > 0)
        gKytActionInterpreter.stackPop();
}

void RuntimeTest::PushThis(KytValue* p) {
    auto& s = gKytActionInterpreter.thisStack;
    // No reference is taken, so the caller has to keep the value alive while it is on the stack.
    s.m_aElements[s.m_nElements++] = p;
}

void RuntimeTest::PushWith(KytValue* p) {
    auto& s = gKytActionInterpreter.withStack;
    s.m_aElements[s.m_nElements++] = p;
}

std::vector<KytValue*> LiveValues() {
    std::vector<KytValue*> v;
    for (KytValue* p = gpGCPoolManager->GetFirstKytValue(); p; p = gpGCPoolManager->GetNextKytValue(p))
        v.push_back(p);
    return v;
}

// Compares addresses without reading through p, so it can be asked about a value that may already
// be freed.
bool IsLive(const KytValue* p) {
    for (KytValue* q : LiveValues())
        if (q == p) return true;
    return false;
}

KytValue* Own(KytValue* p, const char* szName) {
    ZoStringC s(szName);
    return p->GetNativeHashVirtual()->Lookup(&s);
}

void Put(KytValue* p, const char* szName, KytValue* v) {
    ZoStringC s(szName);
    p->GetNativeHashVirtual()->Set(&s, v);
}

KytValue* Str(const char* sz) {
    return KytString::Create(sz);
}
KytValue* Int(int n) {
    return KytInteger::Create(n);
}
KytValue* Flt(float f) {
    return KytFloat::Create(f);
}
KytValue* Bool(bool b) {
    return KytBoolean::Create(b);
}

} // namespace kyttest
