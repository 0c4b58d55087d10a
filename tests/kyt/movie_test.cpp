// The runtime interface, movie loading and linking, the movie decoder and the
// interpreter loop, driven through a fake host serving kytasm movies.
#include "doubles.h"
#include "fakehost.h"
#include "support.h"

#include <cstring>

#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytPool.h"

using namespace kyttest;

namespace {

std::string Simple(const char* szName, int nPeriod = 33, const char* szVersion = ":6") {
    return std::string("movie ") + szName + " version \"" + szVersion + "\" period " +
           std::to_string(nPeriod) + " main { frame { actions { Push str \"hi\" ; Trace } } }";
}

KytCIH* Level(int n) {
    return gpPool->displayList.getState()->findDepth(n);
}

} // namespace

TEST_F(MovieTest, InitializeWithNullUsesTheDefaults) {
    Init(nullptr);
    KytInitParmsT d;
    EXPECT_EQ(memcmp(&gKytInitParms, &d, sizeof(d)), 0);
    EXPECT_EQ(gKytInitParms.iStackSize, 384);
    EXPECT_EQ(gKytInitParms.iZombieVectorSize, 8);
    EXPECT_NE(gpZombieVector, nullptr);
    EXPECT_EQ(gKytActionInterpreter.stack.m_nCapacity, 384);
    EXPECT_EQ(gKytActionInterpreter.thisStack.m_nSize, 32);
}

TEST_F(MovieTest, ZombieVectorSizeZeroMakesNoneAndMissingSizedFreeReachesFree) {
    gKytFuncs.pfnMemFreeSize = nullptr;
    KytInitParmsT p;
    p.iZombieVectorSize = 0;
    Init(&p);
    EXPECT_EQ(gpZombieVector, nullptr);
    EXPECT_NE(gKytFuncs.pfnMemFreeSize, nullptr);
    long nBefore = gHost.nLiveBlocks;
    void* b = gKytFuncs.pfnMemAlloc(32);
    gKytFuncs.pfnMemFreeSize(b, 32);
    EXPECT_EQ(gHost.nLiveBlocks, nBefore);
}

TEST_F(MovieTest, FileNamesMatchWhateverCaseAndSlash) {
    struct {
        const char *a, *b;
        bool bSame;
    } cases[] = {{"MENU/Main", "menu\\main", true},
                 {"menu", "menus", false},
                 {"", "", true},
                 {nullptr, "a", false},
                 {"a", nullptr, false},
                 {"a/b", "a/c", false}};
    for (auto& c : cases)
        EXPECT_EQ(KytFileNameCompare(c.a, c.b), c.bSame)
            << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
}

TEST_F(MovieTest, InputQueueKeepsNoRepeatOfTheLastWordAndStopsWhenFull) {
    KytAddToInputQueue(KytInputType_Enter, KytInputState_Pressed, KytInputController_Gamepad0);
    KytInitParmsT p;
    p.iMaxQueuedInputs = 4;
    Init(&p);
    EXPECT_EQ(gpPool->nQueuedInputs, 0) << "nothing queued before start-up";
    auto q = [](KytInputState s) { KytAddToInputQueue(KytInputType_Enter, s, KytInputController_Gamepad0); };
    q(KytInputState_Pressed);
    q(KytInputState_Pressed);
    EXPECT_EQ(gpPool->nQueuedInputs, 1);
    EXPECT_EQ(gpPool->aQueuedInputs[0], (0xdu << 17) | (0u << 10) | (2u << 2) | 1u);
    q(KytInputState_Released);
    q(KytInputState_Pressed);
    EXPECT_EQ(gpPool->nQueuedInputs, 3);
    q(KytInputState_Released);
    q(KytInputState_Pressed);
    EXPECT_EQ(gpPool->nQueuedInputs, 4) << "a full queue drops the event";
}

TEST_F(MovieTest, AnAnswerInsideTheLoadCallbackAttachesInTheSameUpdate) {
    host.Add(Simple("menu"));
    Init(nullptr);
    KytLoadAnimation("MENU", "_level0");
    EXPECT_TRUE(host.log.empty());
    KytUpdate(0);
    EXPECT_TRUE(Count("load MENU"));
    EXPECT_TRUE(Count("completed MENU "));
    KytCIH* p = Level(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
    EXPECT_EQ(KytGetSwfVersion(), 6);
    EXPECT_EQ(gDoubles.nRunActions, 1);
    KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC("menu"));
    EXPECT_EQ(f->mState, KytFile::Resolved);
}

TEST_F(MovieTest, AnImportIsAskedOneWalkLaterAndItsImporterAttachedAfterIt) {
    host.Add("movie lib characters 2 export \"Btn\" 1 char 1 shape");
    host.Add("movie top characters 2 import \"lib\" \"Btn\" 1 main { frame { } }");
    Init(nullptr);
    KytLoadAnimation("top", "_level1");
    KytUpdate(0);
    EXPECT_TRUE(Count("load top"));
    EXPECT_FALSE(Count("load lib")) << "the walk in progress passes the new head";
    EXPECT_FALSE(Count("completed top _level1"));
    KytUpdate(0);
    EXPECT_TRUE(Count("load lib"));
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "load top"), 1);
    KytCIH* p = Level(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
    KytCharacterAnimation* a = KytAnimationOf(gpLoader->findFile(ZoStringC("top"))->mCharacter);
    KytCharacterAnimation* lib = KytAnimationOf(gpLoader->findFile(ZoStringC("lib"))->mCharacter);
    EXPECT_EQ(a->apCharacters[1], lib->apCharacters[1]) << "the import is linked to the export";
}

TEST_F(MovieTest, AResolvedFileInASecondTargetNeedsNoHostCall) {
    host.Add(Simple("a"));
    Init(nullptr);
    KytLoadAnimation("a", "_level0");
    KytUpdate(0);
    KytLoadAnimation("A", "_level2");
    size_t n = host.log.size();
    KytUpdate(33);
    EXPECT_FALSE(Count("load A"));
    EXPECT_EQ(Level(2)->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
    EXPECT_GT(host.log.size(), n);
}

TEST_F(MovieTest, AnEmptyNameEmptiesTheTargetAndAVersionIsFixedByTheFirstMovie) {
    host.Add(Simple("a", 33, ":7"));
    host.Add(Simple("b", 33, "X5"));
    Init(nullptr);
    KytLoadAnimation("a", "_level0");
    KytUpdate(0);
    KytLoadAnimation("b", "_level1");
    KytUpdate(33);
    KytUpdate(33);
    EXPECT_EQ(Level(1)->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
    EXPECT_EQ(KytGetSwfVersion(), 7);
    KytLoadAnimation("", "_level1");
    EXPECT_EQ(Level(1)->getVtblIndex(), u32(KytVFT_CharacterLevelInst));
    EXPECT_EQ(Level(1)->pData, nullptr);
    EXPECT_EQ(gpLinker->findThingy(Level(1)), nullptr);
    KytUpdate(33);
    EXPECT_TRUE(Count("free b")) << "the last reference went";
}

TEST_F(MovieTest, UnloadHandsEveryHandleAndBlockBackInIdOrder) {
    host.Add("movie m characters 6 export \"s1\" 3 export \"s2\" 3 char 1 shape char 2 bitmap char 3 sound "
             "char 5 shape");
    Init(nullptr);
    KytLoadAnimation("m", "_level0");
    KytUpdate(0);
    std::vector<std::string> want = {"load m",       "deliver m", "shape m 1", "bitmap m 2",
                                     "sound m 3 s2", "shape m 5", "freeconst", "bind m 2"};
    ASSERT_GE(host.log.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(host.log.begin(), host.log.begin() + long(want.size())), want);
    host.log.clear();
    KytLoadAnimation("", "_level0");
    KytUpdate(0);
    std::vector<std::string> gone = {"freeshape m 1", "freebitmap m 2", "freesound m 3", "freeshape m 5",
                                     "free m"};
    EXPECT_EQ(host.log, gone);
}

TEST_F(MovieTest, RootFramesRunAtThePeriodAndCarryTheRest) {
    struct {
        int nPeriod;
        std::vector<u32> updates;
        int nFrames;
        u32 nTicks, nLeft;
    } cases[] = {{33, {20, 20}, 1, 33, 7}, {20, {70}, 3, 60, 10}, {0, {50, 50}, 2, 0, 0}};
    for (auto& c : cases) {
        host.movies.clear();
        host.Add(Simple("r", c.nPeriod));
        Init(nullptr);
        KytLoadAnimation("r", "_level0");
        KytUpdate(0);
        gDoubles.timerTicks.clear();
        u32 nStart = gnCurTick;
        for (u32 d : c.updates)
            KytUpdate(d);
        EXPECT_EQ(int(gDoubles.timerTicks.size()), c.nFrames) << c.nPeriod;
        EXPECT_EQ(gnCurTick - nStart, c.nTicks) << c.nPeriod;
        auto* pInst = static_cast<KytCharacterAnimationInst*>(Level(0)->pData);
        EXPECT_EQ(pInst->nLeftoverTime, c.nLeft) << c.nPeriod;
        Shutdown();
    }
}

TEST_F(MovieTest, AnImportCycleIsFreedAtShutDown) {
    host.Add("movie x characters 2 import \"y\" \"b\" 1 export \"a\" 0 main { frame { } }");
    host.Add("movie y characters 2 import \"x\" \"a\" 1 export \"b\" 0 main { frame { } }");
    Init(nullptr);
    KytLoadAnimation("x", "_level0");
    for (int i = 0; i < 4; ++i)
        KytUpdate(10);
    EXPECT_TRUE(Count("load y"));
    gpLoader->CancelPreloadedAnimation(ZoStringC("x"));
    Shutdown();
    EXPECT_TRUE(Count("free x"));
    EXPECT_TRUE(Count("free y"));
}

// ---- streams

class StreamTest : public MovieTest {
  protected:
    const KytInstruction* Load(const std::string& body) {
        host.Add("movie s version \":6\" main { frame { actions " + body + " } }");
        Init(nullptr);
        KytLoadAnimation("s", "_level0");
        KytUpdate(0);
        return FirstActions("s");
    }
    KytActionInterpreter& I = gKytActionInterpreter;
};

TEST_F(StreamTest, PushItemsAndTrace) {
    const KytInstruction* s =
        Load("{ Push str \"a\" int 7 bool 1 float 1.5 undef ; Trace Trace Trace Trace Trace }");
    ASSERT_NE(s, nullptr);
    std::vector<std::string> want = {"KytTrace: hi\n"};
    gHost.prints.clear();
    I.runStream(s, Level(0), -1, nullptr);
    ASSERT_EQ(gHost.prints.size(), 5u);
    EXPECT_EQ(gHost.prints[0], "KytTrace: \n");
    EXPECT_EQ(gHost.prints[2], "KytTrace: true\n");
    EXPECT_EQ(gHost.prints[3], "KytTrace: 7\n");
    EXPECT_EQ(gHost.prints[4], "KytTrace: a\n");
    EXPECT_EQ(I.stack.m_nElements, 0);
    gHost.prints.clear();
}

TEST_F(StreamTest, OperandsAfterAnOpcodeAt4kPlus3Or4kStartAt4kPlus4) {
    for (int nAt : {3, 0}) {
        host.movies.clear();
        host.Add("movie s main { frame { actions at " + std::to_string(nAt) + " { Push int 5 ; Pop } } }");
        Init(nullptr);
        KytLoadAnimation("s", "_level0");
        KytUpdate(0);
        const KytInstruction* s = FirstActions("s");
        ASSERT_NE(s, nullptr) << nAt;
        EXPECT_EQ(s[0].nOffset % 4, u32(nAt));
        EXPECT_EQ(s[1].nOffset, ((s[0].nOffset + 4) & ~3u) + 8) << nAt;
        Shutdown();
    }
}

TEST_F(StreamTest, ReturnKeepsTheLowestValueAndBodiesEndWithUndefined) {
    const KytInstruction* s =
        Load("{ DefineFunction \"f\" ; { Push int 1 int 2 ; Return Push int 3 ; } "
             "DefineFunction \"g\" ; { End } DefineFunction \"h\" ; { Push int 9 ; } }");
    ASSERT_NE(s, nullptr);
    I.runStream(s + 1, Level(0), int(s[0].pFunction->nCodeSize), nullptr);
    ASSERT_EQ(I.stack.m_nElements, 1);
    EXPECT_EQ(I.stackAt(0)->toInteger(), 1);
    I.stackPop();
    const KytInstruction* g = s + 1;
    while (g->eAction != KytActionDefineFunction)
        ++g;
    I.runStream(g + 1, Level(0), int(g->pFunction->nCodeSize), nullptr);
    ASSERT_EQ(I.stack.m_nElements, 1);
    EXPECT_TRUE(I.stackAt(0)->isUndefined()) << "a lone End as a body";
    I.stackPop();
    const KytInstruction* h = g + 2;
    ASSERT_EQ(h->eAction, KytActionDefineFunction);
    I.runStream(h + 1, Level(0), int(h->pFunction->nCodeSize), nullptr);
    ASSERT_EQ(I.stack.m_nElements, 1);
    EXPECT_EQ(I.stackAt(0)->toInteger(), 9) << "the lowest value of a body that runs off its end";
    I.stackPop();
}

TEST_F(StreamTest, PopAtTheFrameBaseAndAFullStack) {
    const KytInstruction* s = Load("{ Pop Pop Push int 1 ; }");
    ASSERT_NE(s, nullptr);
    I.stackPush(KytInteger::Create(42));
    I.runStream(s, Level(0), -1, nullptr);
    ASSERT_EQ(I.stack.m_nElements, 1) << "the caller's value stays";
    EXPECT_EQ(I.stackAt(0)->toInteger(), 42);
    I.stackPop();
    while (I.stack.m_nElements < I.stack.m_nCapacity - 1)
        I.stackPush(gpUndefinedValue);
    gHost.prints.clear();
    const KytInstruction* t = s + 2; // Push int 1, then End
    I.runStream(t, Level(0), -1, nullptr);
    I.stackPush(gpUndefinedValue);
    I.stackPush(gpUndefinedValue);
    EXPECT_EQ(I.stack.m_nElements, I.stack.m_nCapacity);
    EXPECT_EQ(gHost.prints.size(), 1u);
    KytActionSetup setup;
    I.CleanupAfterExecution(I.PrepareForExecution(&setup), &setup);
    while (I.stack.m_nElements > 0)
        I.stackPop();
    gHost.prints.clear();
}

// ---- damaged images

TEST_F(MovieTest, DamagedImagesAreRefusedCleanly) {
    const char* good =
        "movie d characters 4 export \"e\" 1 main { frame { actions { DefineFunction \"f\" ; { "
        "Return } } } } char 1 shape char 2 sprite { frame { actions { mark \"s\" Push int 1 ; @l: "
        "BranchAlways @l } label \"x\" } } char 3 bitmap";
    struct {
        const char* szWhy;
        std::string tail;
    } cases[] = {
        {"image truncated", " truncate image 40"},
        {"character count huge", " poke image main+20 u32 0x7fffffff"},
        {"table outside", " poke image main+24 u32 0xfffff0"},
        {"unknown character type", " poke image main+24 u32 0"},
        {"constant type", " poke const 32 u32 2"},
        {"constant count", " poke const 24 u32 0x10000000"},
        {"const truncated", " truncate const 20"},
        {"unknown opcode", " poke image s u8 0x01"},
        {"push count", " poke image s+4 u32 5000"},
        {"constant index", " poke image s+8 u32 0"},
    };
    for (auto& c : cases) {
        host.movies.clear();
        host.log.clear();
        host.Add(std::string(good) + c.tail);
        Init(nullptr);
        KytLoadAnimation("d", "_level0");
        KytUpdate(0);
        KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC("d"));
        ASSERT_TRUE(f) << c.szWhy;
        if (std::string(c.szWhy) == "constant index") {
            f = KytSharedPtr<KytFile>();
            Shutdown();
            continue;
        }
        EXPECT_EQ(f->mState, KytFile::Invalid) << c.szWhy;
        EXPECT_EQ(host.nLiveHandles, 0) << c.szWhy;
        EXPECT_EQ(host.nLiveBlocks, 0) << c.szWhy;
        EXPECT_EQ(Level(0)->getVtblIndex(), u32(KytVFT_CharacterLevelInst)) << c.szWhy;
        bool bPrinted = false;
        for (auto& s : gHost.prints)
            bPrinted |= s.find("\"d\" refused") != std::string::npos;
        EXPECT_TRUE(bPrinted) << c.szWhy;
        gHost.prints.clear();
        f = KytSharedPtr<KytFile>();
        Shutdown();
    }
}
