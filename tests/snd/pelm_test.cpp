// The registry: binding by name and checksum, stale handles, functions,
// global variables, class instances and their references, damaged blocks.
#include "pelm.h"
#include "pelm_support.h"
#include "sndeventlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Pelm;

// Failures are reported with EXPECT because ASSERT needs a function that returns void. If the
// build fails, the test is marked failed and goes on with whatever bytes were produced.
std::vector<u8> Block(const std::string& text) {
    std::vector<u8> b;
    std::string err;
    EXPECT_TRUE(sndevent::Build(text, ".", &b, &err)) << err;
    return b;
}

// Gives each test a restarted registry and checks afterwards that it returned its memory. Blocks
// added through Add are unsubscribed by TearDown, while clients and instances are left for the
// test body to let go.
class PelmTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Alloc = PelmStart();
        // The allocator is a static shared by the whole process, so its count carries over from
        // test to test. Reading it after PelmStart also puts anything Init allocated into the
        // baseline.
        m_Live = m_Alloc->m_Live;
    }
    void TearDown() override {
        // The blocks are fixture members, so their bytes are still there while the registry lets
        // go of them. The live count is compared only after the last one is out.
        for (auto& b : m_Blocks)
            System::Unsubscribe(b.data());
        EXPECT_EQ(m_Alloc->m_Live, m_Live) << "registry memory left";
    }
    // The returned pointer is the vector's own buffer. When m_Blocks grows, the inner vectors are
    // moved and keep their buffers, so addresses already given to Subscribe stay valid.
    const u8* Add(const std::string& text) {
        m_Blocks.push_back(Block(text));
        EXPECT_EQ(System::Subscribe(m_Blocks.back().data(), u32(m_Blocks.back().size())), RESULT_OK);
        return m_Blocks.back().data();
    }
    CountingAllocator* m_Alloc = nullptr;
    int m_Live = 0;
    std::vector<std::vector<u8>> m_Blocks;
};

// Keeps one entry in calls per invocation, even one without parameters, and appends the parameters
// of successive calls to values in one flat list.
struct Recorder {
    std::vector<std::string> calls;
    std::vector<s32> values;
};

// The client's data pointer must be a Recorder. The array is read only for n above 0, so a null
// array with a count of 0 is fine.
void Record(const Parameter* v, s32 n, void* data) {
    Recorder* r = static_cast<Recorder*>(data);
    r->calls.push_back("call");
    for (s32 i = 0; i < n; i++)
        r->values.push_back(v[i].iVal);
}

// The same names and interface checksums are added under two system checksums, so only the middle
// field of the id tells the two functions apart.
TEST_F(PelmTest, BindsByNameAndChecksumPreferringTheSystemChecksum) {
    Add("system 10\nfunction Play 5\nclass Engine 7\n");
    Add("system 20\nfunction Play 5\nclass Engine 7\n");
    FunctionClient older{{}, Record, nullptr}, newer{{}, Record, nullptr};
    Recorder ro, rn;
    older.pClientData = &ro;
    newer.pClientData = &rn;
    FunctionHandle h;
    ASSERT_EQ(h.SetFast({"Play", 10, 5}), RESULT_OK);
    ASSERT_EQ(Function::SubscribeFast(&h, &older), RESULT_OK);
    FunctionHandle g;
    ASSERT_EQ(g.SetFast({"Play", 99, 5}), RESULT_OK); // no system checksum matches: the newest
    ASSERT_EQ(Function::SubscribeFast(&g, &newer), RESULT_OK);
    Parameter p[2] = {{1}, {2}};
    EXPECT_EQ(Function::CallFast(&h, p, 2), RESULT_OK);
    // The handle asked for system 10 and reached that block's client, although the block for
    // system 20 was added later and has the same function.
    EXPECT_EQ(ro.values, (std::vector<s32>{1, 2}));
    EXPECT_TRUE(rn.calls.empty());
    // Wrong interface checksum, wrong case, wrong kind: not found, handle unchanged.
    FunctionHandle k = h;
    for (InterfaceId id :
         {InterfaceId{"Play", 10, 6}, InterfaceId{"play", 10, 5}, InterfaceId{"Engine", 10, 7}})
        EXPECT_EQ(k.SetFast(id), RESULT_ERR_NOTFOUND);
    // k began as a copy of h, so equal keys show that three failed binds left the earlier binding
    // alone.
    EXPECT_EQ(k.mKey, h.mKey);
    // Both clients are locals and TearDown runs after the body has returned, so they are taken off
    // here.
    Function::UnsubscribeFast(&h, &older);
    Function::UnsubscribeFast(&g, &newer);
}

TEST_F(PelmTest, HandleStatesAndTheirResults) {
    const u8* block = Add("system 1\nfunction F 3\n");
    FunctionHandle h;
    EXPECT_EQ(Function::CallFast(&h, nullptr, 0), RESULT_ERR_HANDLEEXPIRED); // never bound
    FunctionHandle odd;
    // Tells a handle with a key but a null target apart from one that was never bound: the results
    // are UNINITIALIZED and HANDLEEXPIRED.
    odd.mKey = 5; // a key but no target
    EXPECT_EQ(Function::CallFast(&odd, nullptr, 0), RESULT_ERR_UNINITIALIZED);
    ASSERT_EQ(h.SetFast({"F", 1, 3}), RESULT_OK);
    EXPECT_EQ(h.mKey >> 16, 3);
    // The handle is good but no client is subscribed, which has its own result.
    EXPECT_EQ(Function::CallFast(&h, nullptr, 0), RESULT_ERR_UNUSED);
    System::Unsubscribe(block);
    // Frees the block's bytes as well and keeps TearDown from unsubscribing it a second time. The
    // next call has to recognise the stale handle with the block's memory gone.
    m_Blocks.clear();
    EXPECT_EQ(Function::CallFast(&h, nullptr, 0), RESULT_ERR_HANDLEEXPIRED);
    // The failed call rewrites the handle: the key becomes the error code and the target null. A
    // later call therefore gives the same result without the old target.
    EXPECT_EQ(h.mKey, RESULT_ERR_HANDLEEXPIRED);
    EXPECT_EQ(h.mpPrivate, nullptr);
    EXPECT_EQ(Function::CallFast(&h, nullptr, 0), RESULT_ERR_HANDLEEXPIRED);
}

TEST_F(PelmTest, CallsEveryClientNewestFirstWithItsCount) {
    Add("system 1\nfunction F 3\n");
    FunctionHandle h;
    ASSERT_EQ(h.SetFast({"F", 1, 3}), RESULT_OK);
    std::vector<int> order;
    struct C {
        FunctionClient c;
        std::vector<int>* order;
        int id;
    } a{{{}, nullptr, nullptr}, &order, 1}, b{{{}, nullptr, nullptr}, &order, 2};
    for (C* c : {&a, &b}) {
        // A lambda without captures converts to a plain function pointer, so the object comes back
        // through pClientData. The pushed number holds both who was called and the count: id 2
        // with 3 parameters gives 23.
        c->c.pClientFunc = [](const Parameter*, s32 n, void* d) {
            C* self = static_cast<C*>(d);
            self->order->push_back(self->id * 10 + n);
        };
        c->c.pClientData = c;
        Function::SubscribeFast(&h, &c->c);
    }
    Parameter p[3] = {};
    Function::CallFast(&h, p, 3);
    // b subscribed last and is called first: 2 * 10 + 3, then 1 * 10 + 3.
    EXPECT_EQ(order, (std::vector<int>{23, 13}));
    Function::UnsubscribeFast(&h, &b.c);
    Function::CallFast(&h, nullptr, 7); // no array, no words
    // Only a is left, and the null array turned the count of 7 into 0, so it pushes 1 * 10 + 0.
    EXPECT_EQ(order.back(), 10);
    Function::UnsubscribeFast(&h, &a.c);
}

TEST_F(PelmTest, GlobalVariablesNotifyOnChangeAndOnSubscription) {
    Add("system 1\nvariable Speed 4 25\n");
    GlobalVariableHandle h;
    ASSERT_EQ(h.SetFast({"Speed", 1, 4}), RESULT_OK);
    Recorder r;
    FunctionClient c{{}, Record, &r};
    GlobalVariable::SubscribeFast(&h, &c);
    // Subscribing calls the client at once with the current value, here the 25 the block declares.
    EXPECT_EQ(r.values, (std::vector<s32>{25}));
    Parameter same{25}, other{30};
    GlobalVariable::SetFast(&h, &same);
    // Setting 25 over 25 is no change, so the only call is still the one from subscribing.
    EXPECT_EQ(r.calls.size(), 1u);
    GlobalVariable::SetFast(&h, &other);
    EXPECT_EQ(r.values, (std::vector<s32>{25, 30}));
    GlobalVariable::UnsubscribeFast(&h, &c);
    GlobalVariable::SetFast(&h, &same);
    // Going from 30 back to 25 is a real change, but the client has left, so the count stays at 2.
    EXPECT_EQ(r.calls.size(), 2u);
}

// The clients a constructor callback hooks to a new instance, with a log of the order they are
// called in. It must outlive those subscriptions, since the instance is given the addresses of its
// members.
struct TwoClients {
    FunctionClient data[2];
    ClassDestructorClient destroyed;
    std::vector<std::string> log;
};

TEST_F(PelmTest, InstancesLiveUntilCreatorAndClientsLetGo) {
    Add("system 1\nclass Car 2\n");
    ClassHandle h;
    Class* inst = nullptr;
    // Read after Add, so the difference later on counts instances and not the class registration.
    s32 before = m_Alloc->m_Live;
    EXPECT_EQ(Class::CreateInstance(&h, nullptr, 0, &inst), RESULT_ERR_HANDLEEXPIRED);
    EXPECT_EQ(m_Alloc->m_Live, before);
    ASSERT_EQ(h.Set({"Car", 1, 2}), RESULT_OK);
    TwoClients tc;
    ClassConstructorClient ctor{{}, nullptr, &tc};
    // Runs inside CreateInstance. It reads m[0] without looking at n, so the instance must be
    // created with at least one parameter.
    ctor.pClientFunc = [](Class* c, const Parameter* m, s32 n, void* d) {
        TwoClients* t = static_cast<TwoClients*>(d);
        t->log.push_back("ctor " + std::to_string(n) + " " + std::to_string(m[0].iVal));
        for (FunctionClient& f : t->data) {
            f.pClientFunc = [](const Parameter* v, s32 k, void* dd) {
                static_cast<TwoClients*>(dd)->log.push_back("data " + std::to_string(k ? v[0].iVal : -1));
            };
            f.pClientData = t;
            // Subscribing to member data delivers the current data at once, which is why "data 7"
            // is logged twice before CreateInstance returns.
            c->SubscribeMemberDataFast(&f);
        }
        t->destroyed.pClientFunc = [](Class*, void* dd) {
            static_cast<TwoClients*>(dd)->log.push_back("dtor");
        };
        t->destroyed.pClientData = t;
        c->SubscribeDestructorFast(&t->destroyed);
    };
    System::Lock();
    Class::SubscribeConstructorFast(&h, &ctor);
    System::Unlock();
    Parameter m{7};
    ASSERT_EQ(Class::CreateInstance(&h, &m, 1, &inst), RESULT_OK);
    s32 refs = 0;
    inst->GetRefCount(&refs);
    EXPECT_EQ(refs, 4); // creator, two member-data clients, destructor client
    EXPECT_EQ(tc.log, (std::vector<std::string>{"ctor 1 7", "data 7", "data 7"}));
    Parameter n{9};
    inst->SetMemberData(&n, 1);
    // Three entries from creation plus one for each of the two data clients.
    EXPECT_EQ(tc.log.size(), 5u);
    inst->Release();
    // The creator's release already tells the destructor client, although three of the four
    // references remain and the memory stays.
    EXPECT_EQ(tc.log.back(), "dtor");
    inst->UnsubscribeDestructorFast(&tc.destroyed);
    inst->UnsubscribeMemberDataFast(&tc.data[0]);
    EXPECT_EQ(m_Alloc->m_Live, before + 1); // the instance
    // Drops the last reference and frees the instance, so inst must not be used after this line.
    inst->UnsubscribeMemberDataFast(&tc.data[1]);
    EXPECT_EQ(m_Alloc->m_Live, before);
    System::Lock();
    Class::UnsubscribeConstructorFast(&h, &ctor);
    System::Unlock();
}

TEST_F(PelmTest, AllocationFailureLeavesNoInstance) {
    Add("system 1\nclass Car 2\n");
    ClassHandle h;
    ASSERT_EQ(h.Set({"Car", 1, 2}), RESULT_OK);
    // Any non-null value will do: it lets the check below prove that a failed creation clears the
    // pointer.
    Class* inst = reinterpret_cast<Class*>(&h);
    // The flag is used up by the next allocation, so it is set directly before the call under
    // test.
    m_Alloc->m_FailNext = true;
    EXPECT_EQ(Class::CreateInstance(&h, nullptr, 0, &inst), RESULT_ERR_MEM);
    EXPECT_EQ(inst, nullptr);
}

TEST_F(PelmTest, SetAllocatorAfterInitIsRefused) {
    CountingAllocator other;
    EXPECT_EQ(System::SetAllocator(&other), RESULT_ERR_ILLEGALOP);
    // Its allocations must still go through the first allocator, the one TearDown compares. The
    // refused one is a local that is gone by then.
    Add("system 1\nclass Car 2\n"); // still the first allocator
}

TEST_F(PelmTest, KeysRunToTheLimitThenWrapToOne) {
    // One block of many functions walks the counter past 32767.
    std::string text = "system 1\n";
    for (int i = 0; i < 33000; i++)
        text += "function f" + std::to_string(i) + " 1\n";
    Add(text);
    FunctionHandle h;
    ASSERT_EQ(h.SetFast({"f32999", 1, 1}), RESULT_OK);
    // The low 16 bits must lie in 1 to 32766, so neither 0 nor the limit is accepted. The last
    // function declared is used because 33000 entries have carried the counter past its end.
    EXPECT_GE(h.mKey & 0xFFFF, 1);
    EXPECT_LT(h.mKey & 0xFFFF, 32767);
    Recorder r;
    FunctionClient c{{}, Record, &r};
    EXPECT_EQ(Function::SubscribeFast(&h, &c), RESULT_OK);
    EXPECT_EQ(Function::CallFast(&h, nullptr, 0), RESULT_OK);
    Function::UnsubscribeFast(&h, &c);
}

TEST_F(PelmTest, DamagedBlocksAreRefusedWhole) {
    struct Row {
        const char* what;
        std::string text;
    } rows[] = {
        {"shorter than its header", "system 1\nsize 39\n"},
        {"counts past the end", "system 1\nfunction F 1\npoke 10 0100\n"},
        {"name offset past the end", "system 1\nfunction F 1\npoke 44 00ffffff\n"},
        {"name without its NUL", "system 1\nvariable V 1\nsize 57\n"},
    };
    for (const Row& row : rows) {
        // Not kept in m_Blocks: a refused block has nothing to unsubscribe and may be freed at the
        // end of the pass.
        std::vector<u8> b = Block(row.text);
        const char* why = nullptr;
        EXPECT_EQ(System::Check(b.data(), u32(b.size()), &why), RESULT_ERR_BADBLOCK) << row.what;
        EXPECT_NE(why, nullptr);
        EXPECT_EQ(System::Subscribe(b.data(), u32(b.size())), RESULT_ERR_BADBLOCK) << row.what;
        FunctionHandle h;
        // Looks for the function the damaged block declares, to show that a refused block leaves
        // no part of itself registered.
        EXPECT_EQ(h.SetFast({"F", 1, 1}), RESULT_ERR_NOTFOUND) << row.what;
    }
}

} // namespace
