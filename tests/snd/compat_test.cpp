// The compatibility system: class instances turned into create, member-data
// and destroy calls, reference counts, removal, a second block, damaged blocks.
#include "pelm_support.h"
#include "sndeventlib.h"
#include "syorp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Pelm;

// Builds a binary block from its text form. The tests rely on this to describe good and damaged
// blocks alike.
std::vector<u8> Block(const std::string& text) {
    std::vector<u8> b;
    std::string err;
    EXPECT_TRUE(sndevent::Build(text, ".", &b, &err)) << err;
    return b;
}

// The ids here must match the handles SetUp makes: functions 10 to 13 in the order of its names
// array, all under system 3.
const char* kSystem = "system 3\nclass Skid 1\nclass Crash 2\nclass Wind 5\n"
                      "function SkidOn 10\nfunction SkidData 11\nfunction SkidOff 12\nfunction CrashOn 13\n";
// Three functions on Skid, a create only on Crash, an entry whose class no system declares.
const char* kCompat = "compat\n"
                      "entry Skid 3 1 create SkidOn 3 10 member SkidData 3 11 destroy SkidOff 3 12\n"
                      "entry Crash 3 2 create CrashOn 3 13\n"
                      "entry Ghost 3 9 create SkidOn 3 10\n";

// The four functions share one log, so the order of its lines is the order of the calls across all
// of them.
struct Log {
    std::vector<std::string> lines;
};

class CompatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Alloc = PelmStart();
        m_System = Block(kSystem);
        // The system is subscribed before the handles are set, since they name functions it
        // declares.
        ASSERT_EQ(System::Subscribe(m_System.data(), u32(m_System.size())), RESULT_OK);
        const char* names[] = {"SkidOn", "SkidData", "SkidOff", "CrashOn"};
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(m_Fn[i].SetFast({names[i], 3, s16(10 + i)}), RESULT_OK);
            m_Client[i].pClientData = &m_Log;
            // The function captures nothing and reaches the log through its client data. It writes
            // the words it was given but not which function ran, so tests tell calls apart by
            // order and words.
            m_Client[i].pClientFunc = [](const Parameter* v, s32 n, void* d) {
                std::string s = "call";
                for (s32 k = 0; k < n; k++)
                    s += " " + std::to_string(v[k].iVal);
                static_cast<Log*>(d)->lines.push_back(s);
            };
            Function::SubscribeFast(&m_Fn[i], &m_Client[i]);
        }
        // Built here but not added; each test decides whether and when to add it.
        m_Block = Block(kCompat);
    }
    void TearDown() override {
        // The result is ignored on purpose: a test may have removed the block already or never
        // added one, and removal then returns -4.
        Snd::Yorp::RemoveYorp1CompatibilitySystem();
        for (int i = 0; i < 4; i++)
            Function::UnsubscribeFast(&m_Fn[i], &m_Client[i]);
        System::Unsubscribe(m_System.data());
    }
    CountingAllocator* m_Alloc = nullptr;
    // Unsubscribe is given the same address as Subscribe, so m_System must not be resized or
    // replaced while it is subscribed.
    std::vector<u8> m_System, m_Block;
    FunctionHandle m_Fn[4];
    FunctionClient m_Client[4];
    Log m_Log;
};

// Skid has all three kinds of entry, so one instance shows the whole sequence. Create and destroy
// pass no words; only member data carries the instance's parameters.
TEST_F(CompatTest, InstancesCallCreateMemberDataAndDestroy) {
    ASSERT_EQ(Snd::Yorp::AddYorp1CompatibilitySystem(m_Block.data(), u32(m_Block.size())), 0);
    ClassHandle skid;
    ASSERT_EQ(skid.Set({"Skid", 3, 1}), RESULT_OK);
    Parameter m[2] = {{4}, {5}};
    Class* inst = nullptr;
    // Taken after the handle is set and before the instance exists, so the later differences count
    // only what the instance brings with it.
    int live = m_Alloc->m_Live;
    ASSERT_EQ(Class::CreateInstance(&skid, m, 2, &inst), RESULT_OK);
    s32 refs = 0;
    inst->GetRefCount(&refs);
    EXPECT_EQ(refs, 1); // the compatibility clients keep no reference
    Parameter n[1] = {{6}};
    inst->SetMemberData(n, 1);
    EXPECT_EQ(m_Alloc->m_Live, live + 2); // instance and record
    inst->Release();
    EXPECT_EQ(m_Alloc->m_Live, live);
    // create, member data at creation (twice: the call, then the registry's first delivery), update, destroy
    EXPECT_EQ(m_Log.lines, (std::vector<std::string>{"call", "call 4 5", "call 4 5", "call 6", "call"}));
}

// Removing the block stops it from acting on new instances, but an instance made earlier keeps its
// record and still gets its destroy call.
TEST_F(CompatTest, RemovalKeepsExistingInstancesAndStopsNewOnes) {
    ASSERT_EQ(Snd::Yorp::AddYorp1CompatibilitySystem(m_Block.data(), u32(m_Block.size())), 0);
    ClassHandle crash, skid;
    ASSERT_EQ(crash.Set({"Crash", 3, 2}), RESULT_OK);
    ASSERT_EQ(skid.Set({"Skid", 3, 1}), RESULT_OK);
    Class *a = nullptr, *b = nullptr;
    ASSERT_EQ(Class::CreateInstance(&crash, nullptr, 0, &a), RESULT_OK);
    ASSERT_EQ(Class::CreateInstance(&skid, nullptr, 0, &b), RESULT_OK);
    EXPECT_EQ(m_Log.lines.size(), 4u); // CrashOn; SkidOn, SkidData with no words twice
    EXPECT_EQ(Snd::Yorp::RemoveYorp1CompatibilitySystem(), 0);
    // With no block added any more, a second removal reports -4 instead of succeeding quietly.
    EXPECT_EQ(Snd::Yorp::RemoveYorp1CompatibilitySystem(), -4);
    Class* c = nullptr;
    ASSERT_EQ(Class::CreateInstance(&crash, nullptr, 0, &c), RESULT_OK);
    // The count stays at 4 although another Crash was created: CrashOn is no longer called.
    EXPECT_EQ(m_Log.lines.size(), 4u);
    b->Release(); // its record still calls SkidOff
    EXPECT_EQ(m_Log.lines.back(), "call");
    EXPECT_EQ(m_Log.lines.size(), 5u);
    a->Release(); // Crash has no destroy function
    c->Release();
    EXPECT_EQ(m_Log.lines.size(), 5u);
}

// The second block has the same contents at another address. It is refused while the first is in
// place, and the first keeps working as before.
TEST_F(CompatTest, ASecondBlockIsRefused) {
    ASSERT_EQ(Snd::Yorp::AddYorp1CompatibilitySystem(m_Block.data(), u32(m_Block.size())), 0);
    std::vector<u8> other = m_Block;
    EXPECT_EQ(Snd::Yorp::AddYorp1CompatibilitySystem(other.data(), u32(other.size())), SND_ERR_BANKBUSY);
    ClassHandle crash;
    ASSERT_EQ(crash.Set({"Crash", 3, 2}), RESULT_OK);
    Class* a = nullptr;
    ASSERT_EQ(Class::CreateInstance(&crash, nullptr, 0, &a), RESULT_OK);
    EXPECT_EQ(m_Log.lines.size(), 1u); // called once, not twice
    a->Release();
}

// Each tail is appended to good text and spoils the built block: size cuts it to a length, poke
// overwrites bytes at an offset. Check and Add must both refuse it.
TEST_F(CompatTest, DamagedBlocksAreRefusedWhole) {
    struct Row {
        const char* what;
        std::string tail;
    } rows[] = {
        {"shorter than its header", "size 12\n"},
        {"entries past the end", "poke 10 0009\n"},
        {"class name past the end", "poke 68 00ffffff\n"},
        {"function name past the end", "poke 76 00ffffff\n"},
        {"names without their NUL", std::string("size ") + std::to_string(Block(kCompat).size() - 4) + "\n"},
    };
    for (const Row& row : rows) {
        std::vector<u8> b = Block(std::string(kCompat) + row.tail);
        const char* why = nullptr;
        EXPECT_EQ(Snd::Yorp::CheckYorp1CompatibilitySystem(b.data(), u32(b.size()), &why), SND_ERR_INVALID)
            << row.what;
        EXPECT_EQ(Snd::Yorp::AddYorp1CompatibilitySystem(b.data(), u32(b.size())), SND_ERR_INVALID)
            << row.what;
    }
    // Removal finds nothing to remove, which shows that none of the refused blocks was partly
    // added.
    EXPECT_EQ(Snd::Yorp::RemoveYorp1CompatibilitySystem(), -4);
}

// In 16 bits 224 * 256 equals -32 * 256, so the first pair lies symmetrically around zero. The
// last argument matters as well: two channels get other angles for target 1 than for target 2.
TEST(DefaultAzimuths, FoldDownTargets) {
    u16 az[6] = {};
    Snd::Util::SetDefaultAzimuths(az, 2, 2);
    EXPECT_EQ(az[0], 224 * 256);
    EXPECT_EQ(az[1], 32 * 256);
    Snd::Util::SetDefaultAzimuths(az, 2, 1);
    EXPECT_EQ(az[0], 192 * 256);
    Snd::Util::SetDefaultAzimuths(az, 4, 3);
    EXPECT_EQ(az[2], 160 * 256);
}

} // namespace
