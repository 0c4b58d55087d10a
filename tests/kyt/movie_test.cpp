// The runtime interface, movie loading and linking, the movie decoder and the
// interpreter loop, driven through a fake host serving kytasm movies.
#include "fakehost.h"
#include "support.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytSavedInput.h"
#include "Kyt/KytString.h"

using namespace kyttest;

namespace {

// One frame that traces "hi", so a test can tell that the movie ran by finding "KytTrace: hi\n"
// among the prints. The two characters of szVersion decide the movie version: the default ":6"
// gives 6.
std::string Simple(const char* szName, int nPeriod = 33, const char* szVersion = ":6") {
    return std::string("movie ") + szName + " version \"" + szVersion + "\" period " +
           std::to_string(nPeriod) + " main { frame { actions { Push str \"hi\" ; Trace } } }";
}

// Level n sits at depth n of the root display list. The result can be null when nothing has been
// put at that depth, so tests that go on to use it assert first or load a movie there beforehand.
KytCIH* Level(int n) {
    return gpPool->displayList.getState()->findDepth(n);
}

// A movie of n frames, each tracing "f".
std::string Frames(const char* szName, int nPeriod, int n) {
    std::string s = std::string("movie ") + szName + " period " + std::to_string(nPeriod) + " main {";
    for (int i = 0; i < n; ++i)
        s += " frame { actions { Push str \"f\" ; Trace } }";
    return s + " }";
}

// Frames played since the last call (their traces).
int FramesRun() {
    // Clears the whole print log and not just the counted lines. Tests call it once and ignore the
    // result to drop the frame that runs when the movie is attached, and only then start to
    // measure.
    int n = int(std::count(gHost.prints.begin(), gHost.prints.end(), std::string("KytTrace: f\n")));
    gHost.prints.clear();
    return n;
}

} // namespace

TEST_F(MovieTest, InitializeWithNullUsesTheDefaults) {
    Init(nullptr);
    // Field by field: the padding after the flags holds whatever was there.
    auto fields = [](const KytInitParmsT& p) {
        return std::tuple(p.iButtonSetSize, p.iInputSetSize, p.iListenerSetSize, p.iActionPoolSize,
                          p.iMaxIntervalFunctions, p.iMaxButtonInstances, p.iMaxNewMovieClipsPerFrame,
                          p.iMaxQueuedInputs, p.iStackSize, p.iCallStackDepth, p.iDeferedVectorSize,
                          p.iStringPoolSize, p.iRegArraySize, p.iZombieVectorSize, p.bDefaultMouseWheelFlag,
                          p.bPrintZombieDump);
    };
    // Starting with null must give the same settings as a default-constructed KytInitParmsT. The
    // literal numbers that follow pin the defaults themselves, which this comparison would not
    // notice changing.
    EXPECT_EQ(fields(gKytInitParms), fields(KytInitParmsT{}));
    EXPECT_EQ(gKytInitParms.iStackSize, 384);
    EXPECT_EQ(gKytInitParms.iZombieVectorSize, 8);
    EXPECT_NE(gpZombieVector, nullptr);
    // The interpreter's capacity is read as well, to show that iStackSize was passed on to the
    // stack and not just stored in the parameters.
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
    // Counted after Init, since start-up makes allocations of its own that are still alive here.
    long nBefore = gHost.nLiveBlocks;
    void* b = gKytFuncs.pfnMemAlloc(32);
    gKytFuncs.pfnMemFreeSize(b, 32);
    EXPECT_EQ(gHost.nLiveBlocks, nBefore);
}

TEST_F(MovieTest, FileNamesMatchWhateverCaseAndSlash) {
    // Case and the kind of slash are ignored, but length is not: "menu" is no match for "menus". A
    // null on either side matches no real name, while two empty names are equal.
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
    // Called before there is a pool to queue into. The event has to be dropped without harm, and
    // the count of 0 after Init shows that it was not kept for later.
    KytAddToInputQueue(KytInputType_Enter, KytInputState_Pressed, KytInputController_Gamepad0);
    KytInitParmsT p;
    p.iMaxQueuedInputs = 4;
    Init(&p);
    EXPECT_EQ(gpPool->nQueuedInputs, 0) << "nothing queued before start-up";
    auto q = [](KytInputState s) { KytAddToInputQueue(KytInputType_Enter, s, KytInputController_Gamepad0); };
    q(KytInputState_Pressed);
    q(KytInputState_Pressed);
    EXPECT_EQ(gpPool->nQueuedInputs, 1);
    // The packed word comes to 0x1a0009: 0xd placed at bit 17 gives 0x1a0000, 0 at bit 10 adds
    // nothing, 2 at bit 2 adds 8 and the lowest bit adds 1.
    EXPECT_EQ(gpPool->aQueuedInputs[0], (0xdu << 17) | (0u << 10) | (2u << 2) | 1u);
    // Only the last queued word is compared with a new one. The second press here equals the first
    // entry but follows a release, so it is kept and the count goes from 1 to 3. The next release
    // fills the fourth slot, and the press after it finds no room.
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
    // Loading by name only notes the request. The host is first called from KytUpdate, so a movie
    // is not there yet when KytLoadAnimation returns.
    EXPECT_TRUE(host.log.empty());
    KytUpdate(0);
    EXPECT_TRUE(Count("load MENU"));
    EXPECT_TRUE(Count("completed MENU "));
    KytCIH* p = Level(0);
    ASSERT_NE(p, nullptr);
    // The vtable index is how these tests tell what a level holds: KytVFT_CharacterAnimationInst
    // for an attached movie, KytVFT_CharacterLevelInst for an empty holder.
    EXPECT_EQ(p->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
    EXPECT_EQ(KytGetMovieVersion(), 6);
    EXPECT_EQ(std::count(gHost.prints.begin(), gHost.prints.end(), std::string("KytTrace: hi\n")), 1)
        << "the first frame ran in the same update";
    // Asked for as "MENU" and found as "menu". The host still sees the spelling the caller used,
    // as the "load MENU" entry shows.
    KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC("menu"));
    EXPECT_EQ(f->mState, KytFile::Resolved);
}

TEST_F(MovieTest, AnImportIsAskedOneWalkLaterAndItsImporterAttachedAfterIt) {
    host.Add("movie lib characters 2 export \"Btn\" 1 char 1 shape");
    host.Add("movie top characters 2 import \"lib\" \"Btn\" 1 main { frame { } }");
    Init(nullptr);
    KytLoadAnimation("top", "_level1");
    // The first update asks for top, whose answer arrives inside the callback and adds lib at the
    // head of the file list. The walk is already past the head, so lib is asked for in the second
    // update. In that same update lib is resolved, top is linked and then attached.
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
    // The same pointer and not an equal copy: the importer's table refers to the character owned
    // by the library, which therefore has to stay loaded as long as the importer does.
    EXPECT_EQ(a->apCharacters[1], lib->apCharacters[1]) << "the import is linked to the export";
}

TEST_F(MovieTest, AResolvedFileInASecondTargetNeedsNoHostCall) {
    host.Add(Simple("a"));
    Init(nullptr);
    KytLoadAnimation("a", "_level0");
    KytUpdate(0);
    KytLoadAnimation("A", "_level2");
    // Taken after the request and before the update. The log is expected to grow during the update
    // although no "load A" appears: reusing a resolved file skips the load call but still reports
    // to the host.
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
    // "X5" does not start with a colon, so it would count as version 6 by itself. With the version
    // already fixed at 7 by the first movie, neither that default nor the digit 5 may replace it.
    KytLoadAnimation("b", "_level1");
    KytUpdate(33);
    KytUpdate(33);
    EXPECT_EQ(Level(1)->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
    EXPECT_EQ(KytGetMovieVersion(), 7);
    // An empty name takes effect inside the call, with no update in between: the level is an empty
    // holder again and the linker keeps no entry for it. The file's own release is looked for only
    // after the next update.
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
    // Assets are asked for by ascending id, and the unused id 4 leaves no entry. Sound 3 has two
    // export names and the host is given the later one, s2. Bitmap 2 is bound after the constants
    // have been handed back.
    std::vector<std::string> want = {"load m",       "deliver m", "shape m 1", "bitmap m 2",
                                     "sound m 3 s2", "shape m 5", "freeconst", "bind m 2"};
    ASSERT_GE(host.log.size(), want.size());
    // Only the start of the log is compared, because attaching the movie adds entries of its own.
    // The size check above keeps the end iterator within the log.
    EXPECT_EQ(std::vector<std::string>(host.log.begin(), host.log.begin() + long(want.size())), want);
    host.log.clear();
    KytLoadAnimation("", "_level0");
    KytUpdate(0);
    std::vector<std::string> gone = {"freeshape m 1", "freebitmap m 2", "freesound m 3", "freeshape m 5",
                                     "free m"};
    // Here the whole log has to match: the handles go back in id order, the movie's own data goes
    // last, and no other host call is made.
    EXPECT_EQ(host.log, gone);
}

TEST_F(MovieTest, RootFramesRunAtThePeriodAndCarryTheRest) {
    struct {
        int nPeriod;
        std::vector<u32> updates;
        int nFrames;
        // With period 33, updates of 20 and 20 make 40: one frame runs and 7 is carried over. With
        // period 20, a single update of 70 runs three frames and leaves 10. Period 0 runs one
        // frame per update and uses up all the time given, so nothing is carried.
        u32 nTicks, nLeft;
    } cases[] = {{33, {20, 20}, 1, 33, 7}, {20, {70}, 3, 60, 10}, {0, {50, 50}, 2, 100, 0}};
    for (auto& c : cases) {
        host.movies.clear();
        host.Add(Frames("r", c.nPeriod, 8));
        Init(nullptr);
        KytLoadAnimation("r", "_level0");
        KytUpdate(0);
        // Drops the trace of the frame that ran on attaching. Together with the three frames of
        // the longest case that makes four of the eight in the movie, so no case reaches the
        // movie's last frame.
        FramesRun();
        u32 nStart = gnCurTick;
        for (u32 d : c.updates)
            KytUpdate(d);
        EXPECT_EQ(FramesRun(), c.nFrames) << c.nPeriod;
        // The clock moves by whole frames and not by the time passed in: 40 milliseconds at period
        // 33 move it by 33, and the other 7 wait in nLeftoverTime.
        EXPECT_EQ(gnCurTick - nStart, c.nTicks) << c.nPeriod;
        auto* pInst = static_cast<KytCharacterAnimationInst*>(Level(0)->pData);
        EXPECT_EQ(pInst->nLeftoverTime, c.nLeft) << c.nPeriod;
        // Start-up and shutdown belong inside the loop, since the next case uses the same movie
        // name and must not find the file, clock or leftover time of the one before.
        Shutdown();
    }
}

TEST_F(MovieTest, AnImportCycleIsFreedAtShutDown) {
    // Each movie exports its entry 0, the main character, and imports the other's. Linked this way
    // the two files keep each other alive, so dropping references from outside cannot free them
    // and shutdown has to break the ring.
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

TEST_F(MovieTest, VersionBytesGiveTheMovieVersion) {
    struct {
        const char* szBytes;
        int nVersion;
    } cases[] = {{":7", 7}, {":6", 6}, {"X8", 6}, {"  ", 6}};
    for (auto& c : cases) {
        host.movies.clear();
        host.Add(Simple("v", 33, c.szBytes));
        Init(nullptr);
        KytLoadAnimation("v", "_level0");
        KytUpdate(0);
        EXPECT_EQ(KytGetMovieVersion(), c.nVersion) << c.szBytes;
        Shutdown();
    }
}

TEST_F(MovieTest, LinkingFillsReferencesAndLeavesEmptyEntriesNull) {
    host.Add("movie lib characters 3 export \"Pic\" 1 export \"Low\" -2147483648 char 1 shape char 2 bitmap");
    // Entry 2 is a good import, entry 4 names an export that lib does not have, and entry 6 names
    // one with an id that fits no table. The morph and the font refer to entries 6 and 2, so their
    // references depend on how those imports turn out.
    host.Add(
        "movie m characters 7 import \"lib\" \"Pic\" 2 import \"lib\" \"Gone\" 4 import \"lib\" \"Low\" 6 "
        "char 1 shape char 3 morph 1 6 char 5 font { name \"f\" glyphs 1 2 ; }");
    Init(nullptr);
    KytLoadAnimation("m", "_level0");
    KytUpdate(0);
    // The second update is needed because lib is asked for one walk after m.
    KytUpdate(0);
    KytCharacterAnimation* m = KytAnimationOf(gpLoader->findFile(ZoStringC("m"))->mCharacter);
    KytCharacterAnimation* lib = KytAnimationOf(gpLoader->findFile(ZoStringC("lib"))->mCharacter);
    ASSERT_TRUE(m && lib);
    EXPECT_EQ(m->apCharacters[2], lib->apCharacters[1]);
    EXPECT_EQ(m->apCharacters[4], nullptr) << "a missing export links to none";
    EXPECT_EQ(m->apCharacters[6], nullptr) << "an export of the lowest id links to none";
    KytCharacter* morph = m->apCharacters[3];
    EXPECT_EQ(morph->morph.pStartCharacter, m->apCharacters[1]);
    EXPECT_EQ(morph->morph.pEndCharacter, nullptr) << "an empty entry links to none";
    // Glyph 1 names entry 2, which is itself an import, so the font has to end up with lib's
    // character. References inside characters can therefore be filled in only once the import
    // entries are known.
    EXPECT_EQ(m->apCharacters[5]->font.apGlyphs[1], lib->apCharacters[1]);
    host.log.clear();
    KytLoadAnimation("", "_level0");
    KytUpdate(0);
    EXPECT_TRUE(Count("freeshape m 1"));
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "freeshape lib 1"), 1)
        << "the import's entry is the other file's: freed once, by it";
    EXPECT_TRUE(Count("free m"));
    EXPECT_TRUE(Count("free lib")) << "nothing holds the import any more";
}

TEST_F(MovieTest, PushItemsResolveAcrossStreamsAndCharacters) {
    host.Add("movie p characters 4 main { frame { actions { Push int 10 str \"a\" ; } actions { Push float "
             "2.5 ; } } } "
             "char 1 sprite { frame { actions { Push bool 1 undef ; } } } "
             "char 3 button { cond 1 { Push reg 2 lookup 3 int -4 ; } }");
    Init(nullptr);
    KytLoadAnimation("p", "_level0");
    KytUpdate(0);
    KytCharacterAnimation* a = KytAnimationOf(gpLoader->findFile(ZoStringC("p"))->mCharacter);
    ASSERT_NE(a, nullptr);
    // Reads the operand of the first instruction as a push, which holds only because each stream
    // in this movie begins with Push.
    auto items = [](const KytInstruction* s) { return s[0].push; };
    KytConstantPool p0 = items(a->movie.aFrames[0].apControls[0]->pActions);
    KytConstantPool p1 = items(a->movie.aFrames[0].apControls[1]->pActions);
    KytConstantPool p2 = items(a->apCharacters[1]->sprite.aFrames[0].apControls[0]->pActions);
    KytConstantPool p3 = items(a->apCharacters[3]->button.aActionConditions[0].pActions);
    ASSERT_EQ(p0.nItems, 2);
    EXPECT_EQ(p0.apItems[0]->toInteger(), 10);
    ZoStringC sA;
    p0.apItems[1]->toString(sA);
    EXPECT_STREQ(sA.c_str(), "a");
    EXPECT_FLOAT_EQ(p1.apItems[0]->toFloat(), 2.5f);
    EXPECT_TRUE(p2.apItems[0]->toBool());
    // Compared by pointer: undefined is one shared value and is not created anew for each push.
    EXPECT_EQ(p2.apItems[1], gpUndefinedValue);
    ASSERT_EQ(p3.nItems, 3);
    // Registers and lookups stay what they are after loading, keeping just their number. They
    // stand for something to be found when the push runs, unlike the integer beside them, which is
    // already a finished value.
    ASSERT_TRUE(p3.apItems[0]->isRegister());
    EXPECT_EQ(p3.apItems[0]->c_register()->nVal, 2);
    ASSERT_TRUE(p3.apItems[1]->isLookup());
    EXPECT_EQ(p3.apItems[1]->c_lookup()->nLookup, 3);
    EXPECT_EQ(p3.apItems[2]->toInteger(), -4);
    // Two action blocks in the main frame, one in the sprite and one in the button's condition
    // make four streams.
    EXPECT_EQ(a->nStreams, 4);
}

TEST_F(MovieTest, AnswersLaterAndTwiceAndForUnknownNames) {
    host.bAnswerAtOnce = false;
    host.Add(Simple("late"));
    Init(nullptr);
    KytLoadAnimation("late", "_level0");
    KytLoadAnimation("nobody", "_level1");
    KytUpdate(0);
    // A second update while the host still owes its answer must not ask again. Both files remain
    // in the loader and the levels stay empty holders.
    KytUpdate(0);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "load late"), 1) << "each file asked once";
    EXPECT_EQ(Level(0)->getVtblIndex(), u32(KytVFT_CharacterLevelInst));
    KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC("late"));
    EXPECT_EQ(f->mState, KytFile::WaitingForData);
    ASSERT_EQ(host.pending.size(), 2u);
    // The order in which the loader asks for the two files is not part of the test, so "late" is
    // moved to the front before the first answer is given.
    if (!KytFileNameCompare(host.pending.front()->mName.c_str(), "late"))
        std::swap(host.pending[0], host.pending[1]);
    KytSharedPtr<KytFile> ctx = host.pending.front();
    EXPECT_TRUE(host.AnswerNext());
    // Even a movie without imports passes through this state. It is attached by the next update
    // and not by the answer itself.
    EXPECT_EQ(f->mState, KytFile::WaitingForImports);
    // A second answer goes straight back.
    host.pending.insert(host.pending.begin(), ctx);
    gHost.prints.clear();
    EXPECT_TRUE(host.AnswerNext());
    EXPECT_EQ(gHost.prints.size(), 1u);
    gHost.prints.clear();
    // Both pointers count as holders of the file. They are let go so that the rest of the test
    // runs with just the loader, the level and the host involved.
    ctx = KytSharedPtr<KytFile>();
    f = KytSharedPtr<KytFile>();
    KytUpdate(0);
    EXPECT_EQ(Level(0)->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
    host.AnswerNext(); // "nobody": the host knows no such movie
    EXPECT_TRUE(Count("unknown nobody"));
}

TEST_F(MovieTest, MoreFilesThanTheSnapshotHoldsAreKeptAndFreed) {
    host.bAnswerAtOnce = false;
    Init(nullptr);
    // Levels above 24 have no script name: the files are asked for directly.
    std::vector<KytSharedPtr<KytFile>> held;
    for (int i = 0; i < 100; ++i)
        held.push_back(gpLoader->Load(ZoStringC(("f" + std::to_string(i)).c_str())));
    KytUpdate(0);
    // One update has to reach all 100 files, including those beyond the snapshot the walk works
    // from. The second update then checks that none of them is dropped while it waits.
    EXPECT_EQ(host.pending.size(), 100u);
    KytUpdate(0);
    int n = 0;
    for (KytLoaderNode* p = gpLoader->mFiles; p; p = p->pNext)
        ++n;
    EXPECT_EQ(n, 100);
    // The files have two kinds of holder here, the vector and the host's pending requests. With
    // both gone, a single update must empty the list, again past the size of the snapshot.
    held.clear();
    host.DropPending();
    KytUpdate(0);
    EXPECT_EQ(gpLoader->mFiles, nullptr);
}

namespace {
std::vector<std::vector<u8>> gRecords;
std::vector<std::string> gGrabs;
// The bytes are copied because the record is only sure to exist during the call. The tests tell
// the record types apart by the length kept here.
void AddSavedInput(KytSavedInputRecord* p, int n) {
    const u8* b = reinterpret_cast<const u8*>(p);
    gRecords.emplace_back(b, b + n);
}
void Grab(const char* sz) {
    gGrabs.push_back(sz);
}
} // namespace

TEST_F(MovieTest, RecordingReportsInputsFramesAndMovies) {
    // These lists are globals and outlive a test, so each test that reads them has to empty them
    // first.
    gRecords.clear();
    gGrabs.clear();
    gKytFuncs.pfnDebugAddSavedInput = AddSavedInput;
    gKytFuncs.pfnDebugSetScreenGrabPending = Grab;
    host.Add(Frames("rec", 10, 8));
    Init(nullptr);
    gbSavedInputsEnabled = 1;
    KytLoadAnimation("rec", "_level0");
    KytUpdate(0);
    // Attaching the movie writes one checkpoint record. Its name is read from byte 4, just behind
    // the tick, and is what playback later uses to wait for the same movie.
    ASSERT_EQ(gRecords.size(), 1u);
    EXPECT_EQ(gRecords[0].size(), sizeof(KytSavedInputRecordCheckpoint));
    EXPECT_STREQ(reinterpret_cast<const char*>(gRecords[0].data() + 4), "rec");
    KytAddToInputQueue(KytInputType_Enter, KytInputState_Pressed, KytInputController_Keyboard);
    ASSERT_EQ(gRecords.size(), 2u);
    EXPECT_EQ(gRecords[1].size(), sizeof(KytSavedInputRecordInput));
    FramesRun();
    // At period 10, an update of 35 would normally run three frames. While recording just one
    // runs, which makes the recorded ticks independent of how long each update took. The frame
    // adds a plain record and asks for a screen grab named after its tick, 10 written with six
    // digits.
    KytUpdate(35);
    EXPECT_EQ(FramesRun(), 1) << "recording runs one frame per update";
    ASSERT_EQ(gRecords.size(), 3u);
    EXPECT_EQ(gRecords[2].size(), sizeof(KytSavedInputRecord));
    EXPECT_EQ(gGrabs, (std::vector<std::string>{"000010"}));
    // The switch is a global, so leaving it on would make later tests record as well.
    gbSavedInputsEnabled = 0;
}

TEST_F(MovieTest, PlaybackReplaysInputsAndWaitsForItsMovies) {
    gGrabs.clear();
    gKytFuncs.pfnDebugSetScreenGrabPending = Grab;
    host.Add(Simple("play", 1));
    Init(nullptr);
    std::vector<u8> stream;
    // Builds the layout playback reads: a four-byte length in the machine's own byte order,
    // followed by the record itself. Like the recording callback, the reader depends on that
    // length to know which record it has.
    auto put = [&](const void* p, u32 n) {
        stream.insert(stream.end(), reinterpret_cast<const u8*>(&n), reinterpret_cast<const u8*>(&n) + 4);
        stream.insert(stream.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
    };
    KytSavedInputRecordCheckpoint cp = {};
    cp.nTick = 0;
    strcpy(cp.szBuf, "play");
    put(&cp, sizeof(cp));
    // The input and the grab share tick 1, one frame after the checkpoint, because the movie has a
    // period of 1.
    KytSavedInputRecordInput in = {};
    in.nTick = 1;
    in.nInput = 0x1234;
    put(&in, sizeof(in));
    KytSavedInputRecord grab = {};
    grab.nTick = 1;
    put(&grab, sizeof(grab));
    // Playback reads straight from the vector's memory. The vector must not grow or go away from
    // here on until playback has stopped.
    gSIPlayback = SavedInputPlayback{stream.data(), stream.data(), int(stream.size()), 0, 0};
    KytAddToInputQueue(KytInputType_Enter, KytInputState_Pressed, KytInputController_Keyboard);
    EXPECT_EQ(gpPool->nQueuedInputs, 0) << "host input is ignored during playback";
    KytLoadAnimation("play", "_level0");
    KytUpdate(0); // the checkpoint holds replay until the movie is linked
    EXPECT_TRUE(KytSavedInputPlaybackOn());
    // The updates pass no time, yet tick 1 has to be reached, so the record and not the host's
    // clock drives the movie. The bound of four keeps a playback that never ends from hanging the
    // test.
    for (int i = 0; i < 4 && KytSavedInputPlaybackOn(); ++i)
        KytUpdate(0);
    EXPECT_FALSE(KytSavedInputPlaybackOn()) << "the end of the record stops playback";
    EXPECT_EQ(Level(0)->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
    EXPECT_EQ(gpPool->nQueuedInputs, 0) << "the replayed input was processed";
    EXPECT_EQ(gGrabs, (std::vector<std::string>{"000001"}));
}

TEST_F(MovieTest, AStillReferencedLevelBecomesAZombieUntilReleased) {
    host.Add(Simple("z"));
    Init(nullptr);
    KytLoadAnimation("z", "_level1");
    KytUpdate(0);
    KytCIH* pOld = Level(1);
    ASSERT_EQ(pOld->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
    KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC("z"));
    // A plain pointer, so that the test can look at the file's state without being one of its
    // holders. The counted pointer is dropped at once; keeping it would prevent the final "free
    // z".
    KytFile* pFile = f.get();
    f = KytSharedPtr<KytFile>();
    // Setting the counter by hand stands in for one live function. When the level is emptied the
    // movie then cannot be destroyed: it leaves the display list, is marked as a zombie and keeps
    // its file.
    pOld->nZombieCounter = 1; // a script function scoped on the movie lives on
    KytLoadAnimation("", "_level1");
    EXPECT_EQ(pOld->mbIsZombie, 1u);
    ASSERT_NE(Level(1), pOld) << "an empty holder takes the level";
    EXPECT_EQ(Level(1)->getVtblIndex(), u32(KytVFT_CharacterLevelInst));
    EXPECT_EQ(pOld->pPrev, nullptr);
    EXPECT_EQ(pFile->mState, KytFile::Zombie);
    // A zombie file counts as loaded: a second target needs no host call.
    KytLoadAnimation("Z", "_level2");
    KytUpdate(0);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "load z"), 1);
    EXPECT_EQ(Level(2)->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
    KytLoadAnimation("", "_level2");
    KytUpdate(0);
    EXPECT_FALSE(Count("free z")) << "the zombie still shows the file";
    // Cleared first, so that finding it set afterwards can only come from the release. The counter
    // drops from 1 to 0, which takes the movie out of the zombie vector, lets go of its data and
    // file, and asks for a collection. pOld itself is still read below, so its own memory must
    // outlast the call.
    gbGarbageCollectThisFrame = false;
    pOld->decZombieCount(); // the last such function goes
    EXPECT_EQ(gpZombieVector->GetNumValues(), 0);
    EXPECT_EQ(pOld->mbIsZombie, 0u);
    EXPECT_EQ(pOld->pData, nullptr);
    EXPECT_TRUE(gbGarbageCollectThisFrame);
    EXPECT_TRUE(Count("free z")) << "released, the file had no other holder";
}

// ---- streams

class StreamTest : public MovieTest {
  protected:
    // Wraps the body, braces included, in a one-frame movie and returns its first stream. The
    // update has already played that frame once, so a test that counts prints has to clear them
    // before running the stream itself. The instructions belong to the loaded movie and are valid
    // only while it stays loaded.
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
    // A size of -1 runs the stream up to its End; function bodies further down are run with their
    // code size instead. Trace takes the top value, so the items appear in reverse: undefined as
    // empty text, then 1.5, true, 7 and a.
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
        // With an opcode at 3, (3 + 4) & ~3 is 4; with one at 0, (0 + 4) & ~3 is 4 as well. The
        // operands take eight bytes, the count and one constant index, so the next opcode is at 12
        // either way. An opcode at 0 thus has three unused bytes behind it.
        EXPECT_EQ(s[1].nOffset, ((s[0].nOffset + 4) & ~3u) + 8) << nAt;
        Shutdown();
    }
}

TEST_F(StreamTest, ReturnKeepsTheLowestValueAndBodiesEndWithUndefined) {
    const KytInstruction* s =
        Load("{ DefineFunction \"f\" ; { Push int 1 int 2 ; Return Push int 3 ; } "
             "DefineFunction \"g\" ; { End } DefineFunction \"h\" ; { Push int 9 ; } }");
    ASSERT_NE(s, nullptr);
    // A body's instructions directly follow its DefineFunction, so s + 1 with the code size runs f
    // without a call. Of the values 1 and 2 the lower one on the stack is kept, and the push after
    // Return is not reached.
    I.runStream(s + 1, Level(0), int(s[0].pFunction->nCodeSize), nullptr);
    ASSERT_EQ(I.stack.m_nElements, 1);
    EXPECT_EQ(I.stackAt(0)->toInteger(), 1);
    I.stackPop();
    const KytInstruction* g = s + 1;
    // Walks over the rest of f's body to the next definition. The loop has no bound and relies on
    // the text defining another function.
    while (g->eAction != KytActionDefineFunction)
        ++g;
    I.runStream(g + 1, Level(0), int(g->pFunction->nCodeSize), nullptr);
    ASSERT_EQ(I.stack.m_nElements, 1);
    EXPECT_TRUE(I.stackAt(0)->isUndefined()) << "a lone End as a body";
    I.stackPop();
    // The body of g is a single End, so h stands two instructions further on. Adding to g's body
    // would move it, which the assertion below would catch.
    const KytInstruction* h = g + 2;
    ASSERT_EQ(h->eAction, KytActionDefineFunction);
    I.runStream(h + 1, Level(0), int(h->pFunction->nCodeSize), nullptr);
    ASSERT_EQ(I.stack.m_nElements, 1);
    EXPECT_EQ(I.stackAt(0)->toInteger(), 9) << "the lowest value of a body that runs off its end";
    I.stackPop();
}

TEST_F(StreamTest, ALoneEndRunsNothing) {
    const KytInstruction* s = Load("{ }");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0].eAction, KytActionEnd);
    // The result points just past the End that stopped the run. An empty block still has that End,
    // added by the assembler.
    const KytInstruction* pAfter = I.runStream(s, Level(0), -1, nullptr);
    EXPECT_EQ(pAfter, s + 1);
    EXPECT_EQ(I.stack.m_nElements, 0);
    EXPECT_EQ(I.thisStack.m_nElements, 0);
}

TEST_F(StreamTest, PopAtTheFrameBaseAndAFullStack) {
    const KytInstruction* s = Load("{ Pop Pop Push int 1 ; }");
    ASSERT_NE(s, nullptr);
    // A value left by a caller. The stream's two pops find nothing above the level at which it
    // started and must not take the 42, and the 1 it pushes is cleared away when it ends.
    I.stackPush(KytInteger::Create(42));
    I.runStream(s, Level(0), -1, nullptr);
    ASSERT_EQ(I.stack.m_nElements, 1) << "the caller's value stays";
    EXPECT_EQ(I.stackAt(0)->toInteger(), 42);
    I.stackPop();
    // Leaves exactly one free slot. The stream's push takes it and gives it back at the end, the
    // next push fills it for good, and the last finds the stack full and prints a message. Had the
    // stream left its value behind, both pushes would have failed and printed two.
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
    // Preparing and cleaning up must also work as a pair when the stack has no free slot.
    I.CleanupAfterExecution(I.PrepareForExecution(&setup), &setup);
    while (I.stack.m_nElements > 0)
        I.stackPop();
    gHost.prints.clear();
}

// ---- damaged images

namespace {

// The damage cases address this movie through its marks, with offsets counted from them: at s the
// push has its count at s+4 and its constant index at s+8, and the branch target is at s+16.
// Adding, removing or reordering instructions behind a mark shifts those offsets, and cases would
// then damage something other than what they say.
const char kDamageBase[] = "movie d characters 6 export \"e\" 1 "
                           "main { frame { mark \"c0\" actions { mark \"s\" Push int 1 ; @l: BranchIfFalse "
                           "@l DefineFunction \"f\" ; { "
                           "Return } Try 1 0 \"e\" { } { } { } } mark \"lab\" label \"x\" } } "
                           "char 1 shape "
                           "char 2 sprite { frame { mark \"c2\" actions { Push str \"k\" ; Pop } } } "
                           "char 3 bitmap "
                           "char 4 button { vertices 0 0 1 1 2 2 ; triangles 0 1 2 ; cond 1 { Trace } } "
                           "char 5 morph mark \"m5\" 1 1 ";

// A tail is a poke or truncate added to the sound movie, applied to its assembled bytes. A whole
// movie is used where the damage can be written as text or needs a layout of its own.
struct Damage {
    const char* szWhy;
    std::string text; // a tail for kDamageBase, or a whole movie
    bool bWhole = false;
};

} // namespace

// The control for the damage cases: since the undamaged movie loads, a refusal there is due to the
// damage added and not to the base.
TEST_F(MovieTest, TheDamageFixtureLoadsWhenWhole) {
    host.Add(kDamageBase);
    Init(nullptr);
    KytLoadAnimation("d", "_level0");
    KytUpdate(0);
    EXPECT_EQ(gpLoader->findFile(ZoStringC("d"))->mState, KytFile::Resolved);
    EXPECT_EQ(Level(0)->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
}

// A character placed from many places is no cycle: the movie loads and
// shows every copy.
TEST_F(MovieTest, SharedPlacementsLoad) {
    // Nearly the same placements as in the assembler's test, but judged here by the runtime's own
    // check. Characters 3 and 4 are each placed from two places, and no chain leads back to where
    // it began.
    host.Add(
        "movie d characters 5 main { frame { place { flags 2 depth 1 char 1 } } } "
        "char 1 button { record 1 2 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 record 1 3 1 1 0 0 1 0 0 1 1 1 1 0 0 0 0 } "
        "char 2 sprite { frame { place { flags 2 depth 1 char 4 } place { flags 2 depth 2 char 3 } } } "
        "char 3 sprite { frame { place { flags 2 depth 1 char 4 } } } char 4 shape");
    Init(nullptr);
    KytLoadAnimation("d", "_level0");
    KytUpdate(0);
    EXPECT_EQ(gpLoader->findFile(ZoStringC("d"))->mState, KytFile::Resolved);
    EXPECT_EQ(Level(0)->getVtblIndex(), u32(KytVFT_CharacterAnimationInst));
}

TEST_F(MovieTest, DamagedImagesAreRefusedCleanly) {
    // The loops at the end are closed by a poke because the assembler refuses a text that places a
    // character in itself. Their records first name character 0 and are changed to 1 afterwards.
    // In the last case this gives 1 to 2 to 3 to 1, where the step from 2 to 3 is a move record,
    // which has to count as a placement too.
    const Damage cases[] = {
        {"image shorter than its header", "truncate image 12"},
        {"image cut in a record", "truncate image 40"},
        {"character count huge", "poke image main+20 u32 0x7fffffff"},
        {"character table outside", "poke image main+24 u32 0xfffff0"},
        {"entry 0 not the main character", "poke image main+24 u32 16"},
        {"negative frame count", "poke image main+8 u32 0xffffffff"},
        {"frames outside", "poke image main+8 u32 0xffffff"},
        {"unknown character type", "poke image m5 u32 77"},
        {"a second animation", "poke image m5 u32 9"},
        {"unknown control type", "poke image c0 u32 99"},
        {"label text outside", "poke image lab+4 u32 0xffffff"},
        {"stream outside", "poke image c2+4 u32 0xffffff"},
        {"streams overlap", "poke image c2+4 u32 s"},
        {"constant of unknown type", "poke const 32 u32 2"},
        {"constant count huge", "poke const 24 u32 0x10000000"},
        {"constant text outside", "poke const 44 u32 0xffff"},
        {"constant file cut", "truncate const 20"},
        {"unknown opcode", "poke image s u8 1"},
        {"opcode above the table", "poke image s u8 0xc0"},
        {"push count past the image", "poke image s+4 u32 5000"},
        {"constant index outside", "poke image s+8 u32 36"},
        {"branch into an instruction", "poke image s+16 u32 1"},
        {"branch outside its stream", "poke image s+16 u32 0x1000"},
        {"branch behind its stream", "poke image s+16 u32 -100"},
        {"function body past its stream", "poke image s+36 u32 0x1000"},
        {"try block past its stream", "poke image s+52 u32 0x100"},
        {"stream runs off the image", "truncate image s+12"},
        {"operand runs off the image", "truncate image s+6"},
        {"version not a digit", "movie d version \":x\" main { frame { } }", true},
        {"import outside the table", "movie d characters 2 import \"lib\" \"e\" 9 main { frame { } }", true},
        {"import over a character", "movie d characters 2 import \"lib\" \"e\" 1 char 1 shape", true},
        {"text alignment outside its enumeration", "movie d characters 2 char 1 text { align 5 }", true},
        {"negative text alignment", "movie d characters 2 char 1 text { align -1 }", true},
        {"hit area index outside", "movie d characters 2 char 1 button { vertices 0 0 ; triangles 0 0 5 ; }",
         true},
        {"branch out of a body",
         "movie d main { frame { actions { DefineFunction \"f\" ; { BranchAlways @o } Pop @o: } } }", true},
        {"with outside", "movie d main { frame { actions { With delta 100 } } }", true},
        {"body across an instruction",
         "movie d main { frame { actions { DefineFunction \"f\" ; size 2 { Push int 1 ; } } } }", true},
        // Characters placing themselves: each would place copies for ever.
        {"a button whose record places the button",
         "movie d characters 2 main { frame { place { flags 2 depth 1 char 1 } } } "
         "char 1 button { mark \"r\" record 1 0 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 } poke image r+4 u32 1",
         true},
        {"a sprite whose timeline places the sprite",
         "movie d characters 2 char 1 sprite { frame { } frame { mark \"p\" place { flags 2 depth 1 char 0 } "
         "} } "
         "poke image p+12 u32 1",
         true},
        {"a button, a sprite and a button placing each other",
         "movie d characters 4 char 1 button { record 1 2 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 } "
         "char 2 sprite { frame { place { flags 1 depth 1 char 3 } } } "
         "char 3 button { mark \"r\" record 1 0 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 } poke image r+4 u32 1",
         true},
    };
    for (auto& c : cases) {
        host.movies.clear();
        host.log.clear();
        host.Add(c.bWhole ? c.text : std::string(kDamageBase) + c.text);
        // Makes sure the damaged movie was assembled and is there to be served. Without it a
        // typing error in a case could pass for a refusal by the runtime.
        ASSERT_EQ(host.movies.count("d"), 1u) << c.szWhy;
        Init(nullptr);
        KytLoadAnimation("d", "_level0");
        KytUpdate(0);
        KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC("d"));
        ASSERT_TRUE(f) << c.szWhy;
        EXPECT_EQ(f->mState, KytFile::Invalid) << c.szWhy;
        // Whatever was taken before the damage was noticed has to be given back by now, although f
        // still holds the refused file. Cleaning up must not wait for the last holder.
        EXPECT_EQ(host.nLiveHandles, 0) << c.szWhy;
        EXPECT_EQ(host.nLiveBlocks, 0) << c.szWhy;
        // A refused movie must not set off the loading of its imports, so the import tables have
        // to be checked before any of their files is asked for.
        EXPECT_FALSE(Count("load lib")) << c.szWhy;
        EXPECT_EQ(Level(0)->getVtblIndex(), u32(KytVFT_CharacterLevelInst)) << c.szWhy;
        int nPrinted = 0;
        for (auto& s : gHost.prints)
            nPrinted += s.find("\"d\" refused") != std::string::npos;
        // Exactly one message per refused movie: none would hide the reason for the empty level,
        // and several would mean that the refusal was reported again on the way out.
        EXPECT_EQ(nPrinted, 1) << c.szWhy;
        gHost.prints.clear();
        // The test's own reference goes before the update, so that nothing outside the loader
        // still holds the file when the runtime shuts down for the next case.
        f = KytSharedPtr<KytFile>();
        KytUpdate(0);
        Shutdown();
    }
}
