// The MovieClip members and methods and the button focus, driven by script
// on real holders: each row is a snippet run as the root's second frame
// over a small scene (a clip "c" with children, a text field "t", buttons);
// results come back through Trace.
#include "drawhost.h"
#include "fakehost.h"
#include "support.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytNativeHash.h"

using namespace kyttest;

namespace {

// Points at the running test's traces, because the print hook is a plain function with no fixture
// to reach. SetUp sets it and TearDown clears it; while it is null a trace is dropped.
std::vector<std::string>* gpTraces;

void TracePrint(const char* szFormat, ...) {
    char b[512];
    va_list a;
    va_start(a, szFormat);
    vsnprintf(b, sizeof(b), szFormat, a);
    va_end(a);
    std::string s(b);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // The prefix "KytTrace: " is ten characters, so "KytTrace: 100" is stored as "100". Debug
    // lines without it are no script output and would shift the expected results, so they are left
    // out.
    if (s.rfind("KytTrace: ", 0) == 0 && gpTraces) gpTraces->push_back(s.substr(10));
}

// Script helpers: a member read, a method call on a path.
std::string Get(const char* szPath, const char* szMember) {
    // Leaves the member's value on the stack: the path is replaced by its object, then the object
    // and the member name by the value. The trailing space lets a caller append the next opcode.
    return std::string("Push str \"") + szPath + "\" ; GetVariable Push str \"" + szMember +
           "\" ; GetMember ";
}
// args: the pushed items, or code that leaves them on the stack (ending in
// an opcode).
std::string CallOn(const char* szPath, const char* szMethod, const std::string& args = "", int nArgs = 0) {
    // A call takes its arguments from the top of the stack, so args lists them last to first: int
    // 4 str "e" calls createEmptyMovieClip("e", 4). They go down first, then the count, the object
    // and the method name. The result stays on the stack, which is why callers go on with Pop,
    // Trace or a member read.
    std::string pre;
    // A pushed list has to be closed with a semicolon before the next opcode. Args that hold
    // GetVariable end in that opcode and have closed their list already, so a second semicolon is
    // left off.
    if (!args.empty())
        pre = args.find("GetVariable") != std::string::npos ? "Push " + args + " " : "Push " + args + " ; ";
    return pre + "Push int " + std::to_string(nArgs) + " str \"" + szPath + "\" ; GetVariable Push str \"" +
           szMethod + "\" ; CallMethod ";
}

// The root stops on its first frame, so the snippet at %s, in the second, waits until Run asks for
// it. Clip c spans 100 to 120 by 50 to 60: shape 1, 20 by 10, at the clip's translation. A
// timeline depth reads 16384 lower in script, so c at 1 answers -16383 and d at 3 answers -16381.
const char* kScene = R"(movie clips characters 12 export "Part" 3 main {
  frame { actions { Stop }
    place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 100 50 name "c" }
    place { flags 0x26 depth 2 char 5 matrix 1 0 0 1 0 0 name "t" }
    place { flags 0x26 depth 3 char 3 matrix 1 0 0 1 300 0 name "d" } }
  frame { actions { %s } } }
char 1 shape { bounds 0 0 20 10 }
char 2 sprite { frame { place { flags 0x06 depth 1 char 1 matrix 1 0 0 1 0 0 } actions { Stop } }
                frame { label "two" } frame { } }
char 3 sprite { frame { place { flags 0x06 depth 1 char 1 matrix 1 0 0 1 0 0 } } }
char 4 font { name "Sans" glyphs ; }
char 5 text { bounds 0 0 100 20 font 4 height 12 text "hello" }
)";

// Runs script snippets against a live runtime: Run builds the scene, executes the snippet and
// joins its traces, and afterwards Root and Named reach the holders that it left. Holders from one
// Run are gone after the next, so tests look them up again.
class ClipTest : public MovieTest {
  protected:
    void SetUp() override {
        MovieTest::SetUp();
        InstallDrawHost(&draw);
        gKytFuncs.pfnDebugPrint = TracePrint;
        gpTraces = &traces;
    }
    void TearDown() override {
        // The base goes first, while the draw host and the trace list can still be reached by
        // whatever its shutdown prints or frees. Both are members of the fixture, so the global
        // pointers are cleared before they die.
        MovieTest::TearDown();
        gpTraces = nullptr;
        gpDrawHost = nullptr;
    }

    KytCIH* Root() { return gpPool->displayList.getState()->findDepth(0); }

    // Plays the scene, then runs the snippet once on the root.
    std::string Run(const std::string& body, const char* szScene = kScene) {
        // A row loop calls Run many times in one test, so a runtime that is still up is shut down
        // first. Emptying the movies makes begin() the scene just added.
        if (bUp) Shutdown();
        host.movies.clear();
        char b[8192];
        // The scene is used as a format string: it needs one %s for the snippet, and another
        // percent sign would be read as a conversion. The result is cut at 8191 characters, so a
        // larger scene needs a larger buffer.
        snprintf(b, sizeof(b), szScene, body.c_str());
        host.Add(b);
        Init(nullptr);
        KytLoadAnimation(host.movies.begin()->first.c_str(), "_level0");
        KytUpdate(0);
        traces.clear();
        KytCIH* r = Root();
        if (!r || !r->pData) return "<not played>";
        const KytMovie& m = KytAnimationOf(r->pData->pCharacter)->movie;
        // Frame indexes count from 0, so 1 is the frame with the snippet. Its actions are queued
        // for the root directly, with no jump or update, and runActions then executes them here.
        m.runFrameActions(r, 1);
        gpPool->runActions();
        // Joins the traces with bars and keeps empty ones: an undefined member traces as an empty
        // string, so an empty trace and "100" give "|100". A lone empty trace and no trace both
        // give an empty result.
        std::string out;
        for (size_t i = 0; i < traces.size(); ++i)
            out += (i ? "|" : "") + traces[i];
        return out;
    }

    // Children are found as members of their parent under their instance name. A missing name and
    // a member that is no holder, such as a number, both answer null.
    KytCIH* Named(KytCIH* p, const char* sz) {
        ZoStringC s(sz);
        KytValue* v = p->getNativeHash()->Lookup(&s);
        return v && v->isCIH() ? v->c_cih() : nullptr;
    }

    DrawHost draw;
    std::vector<std::string> traces;
};

struct Row {
    const char* szWhat;
    std::string body;
    std::string want;
};

} // namespace

// Rows do not share state, because Run starts a new runtime for each. Inside a row the traces come
// in script order, so one string can compare the values before and after a call.
TEST_F(ClipTest, MembersAndMethods) {
    // Depth rows work with the 16384 offset. CloneSprite takes the stored depth, so 5 reads back
    // as -16379, while swapDepths takes the script's: 49151 is stored as 65535 and fits a signed
    // 17-bit field, 49152 would be 65536 and is refused, as is -81921, which would be -65537. The
    // text field call with six arguments reads from its end: name f, depth 1, x 2, y 3, width 40,
    // height 20.
    const Row rows[] = {
        {"_X is no built-in member", Get("c", "_X") + "Trace " + Get("c", "_x") + "Trace", "|100"},
        {"the root's _target", Get("_root", "_target") + "Trace " + Get("c", "_target") + "Trace", "/|/c"},
        {"_name and _url", Get("c", "_name") + "Trace " + Get("c", "_url") + "Trace", "c|_level0.c"},
        {"frames", Get("c", "_currentframe") + "Trace " + Get("c", "_totalframes") + "Trace", "1|3"},
        {"gotoAndStop to a missing label and to 0 stays",
         CallOn("c", "play") + "Pop " + CallOn("c", "gotoAndStop", "str \"nope\"", 1) + "Pop " +
             CallOn("c", "gotoAndStop", "int 0", 1) + "Pop " + Get("c", "_currentframe") + "Trace",
         "1"},
        {"gotoAndStop to a label in any case",
         CallOn("c", "gotoAndStop", "str \"TWO\"", 1) + "Pop " + Get("c", "_currentframe") + "Trace", "2"},
        {"nextFrame on the last frame stays and stops",
         CallOn("c", "gotoAndPlay", "int 3", 1) + "Pop " + CallOn("c", "nextFrame") + "Pop " +
             Get("c", "_currentframe") + "Trace",
         "3"},
        {"getDepth and swapDepths with its own depth",
         CallOn("c", "swapDepths", "int -16383", 1) + "Pop " + CallOn("c", "getDepth") + "Trace", "-16383"},
        {"swapDepths to an empty depth moves alone",
         CallOn("c", "swapDepths", "int 7", 1) + "Pop " + CallOn("c", "getDepth") + "Trace", "7"},
        {"swapDepths with a sibling",
         CallOn("c", "swapDepths", "str \"d\"", 1) + "Pop " + CallOn("c", "getDepth") + "Trace " +
             CallOn("d", "getDepth") + "Trace",
         "-16381|-16383"},
        {"createTextField with 5 arguments makes nothing",
         CallOn("c", "createTextField", "int 5 int 5 int 0 int 0 int 1 str \"f\"", 5) + "Trace " +
             Get("c", "f") + "Trace",
         "|"},
        {"createTextField with 6 answers undefined and makes the field",
         CallOn("c", "createTextField", "int 20 int 40 int 3 int 2 int 1 str \"f\"", 6) + "Trace " +
             Get("c.f", "_x") + "Trace " + Get("c.f", "_width") + "Trace " + Get("c.f", "type") + "Trace",
         "|2|40|dynamic"},
        {"createEmptyMovieClip",
         CallOn("c", "createEmptyMovieClip", "int 4 str \"e\"", 2) + "Trace " + Get("c.e", "_totalframes") +
             "Trace",
         "_level0.c.e|0"},
        {"attachMovie by linkage name",
         CallOn("c", "attachMovie", "int 9 str \"n\" str \"part\"", 3) + "Trace " +
             CallOn("c.n", "getDepth") + "Trace",
         "_level0.c.n|9"},
        {"attachMovie of a missing name",
         CallOn("c", "attachMovie", "int 9 str \"n\" str \"nope\"", 3) + "Trace", ""},
        {"hitTest answers integers",
         CallOn("c", "hitTest", "int 55 int 110", 2) + "TypeOf Trace " +
             CallOn("c", "hitTest", "int 55 int 110", 2) + "Trace " +
             CallOn("c", "hitTest", "int 0 int 0", 2) + "Trace " +
             CallOn("c", "hitTest", "int 1 int 55 int 110", 3) + "Trace",
         "number|1|0|1"},
        {"hitTest of a holder",
         "Push str \"d\" ; GetVariable Push int 1 str \"c\" ; GetVariable Push str \"hitTest\" ; CallMethod "
         "Trace",
         "0"},
        {"getBounds takes off the target's translation only",
         CallOn("c", "getBounds", "str \"c\" ; GetVariable", 1) + "Push str \"xMin\" ; GetMember Trace " +
             CallOn("c", "getBounds") + "Push str \"xMax\" ; GetMember Trace",
         "0|20"},
        {"one cached object per method", Get("c", "play") + Get("d", "play") + "StrictEquals Trace", "true"},
        {"removeMovieClip",
         CallOn("c", "createEmptyMovieClip", "int 4 str \"e\"", 2) + "Pop " +
             CallOn("c.e", "removeMovieClip") + "Pop " + Get("c", "e") + "Trace",
         ""},
        {"localToGlobal",
         "Push str \"p\" str \"x\" int 1 str \"y\" int 2 int 2 ; InitObject SetVariable " +
             CallOn("c", "localToGlobal", "str \"p\" ; GetVariable", 1) + "Pop " + Get("p", "x") + "Trace " +
             Get("p", "y") + "Trace",
         "101|52"},
        {"text field members",
         Get("t", "text") + "Trace " + Get("t", "length") + "Trace " + Get("t", "autoSize") + "Trace " +
             "Push str \"t\" ; GetVariable Push str \"autoSize\" str \"CENTER\" ; SetMember " +
             Get("t", "autoSize") + "Trace " + Get("t", "textWidth") + "Trace " + Get("t", "variable") +
             "Trace",
         "hello|5|none|center|50|"},
        {"CloneSprite (a stored depth) and RemoveSprite on real holders",
         "Push str \"c\" str \"c2\" int 5 ; CloneSprite " + Get("c2", "_x") + "Trace " +
             CallOn("c2", "getDepth") + "Trace Push str \"c2\" ; RemoveSprite " + Get("c2", "_x") + "Trace",
         "100|-16379|"},
        {"setting _x and _alpha",
         "Push str \"c\" ; GetVariable Push str \"_x\" int 7 ; SetMember Push str \"c\" ; GetVariable Push "
         "str "
         "\"_alpha\" int 50 ; SetMember " +
             Get("c", "_x") + "Trace " + Get("c", "_alpha") + "Trace",
         "7|50"},
        {"depths past the stored 17-bit field are refused",
         CallOn("c", "swapDepths", "int 49152", 1) + "Pop " + CallOn("c", "getDepth") + "Trace " +
             CallOn("c", "createEmptyMovieClip", "int 49152 str \"e\"", 2) + "TypeOf Trace " + Get("c", "e") +
             "Trace " + CallOn("c", "attachMovie", "int -81921 str \"n\" str \"part\"", 3) + "TypeOf Trace " +
             CallOn("c", "createTextField", "int 1 int 1 int 0 int 0 int 49152 str \"f\"", 6) + "Pop " +
             Get("c", "f") + "Trace " + CallOn("c", "swapDepths", "int 49151", 1) + "Pop " +
             CallOn("c", "getDepth") + "Trace",
         "-16383|undefined||undefined||49151"},
        {"Color on a placed clip: offsets set, colour multipliers 0, alpha kept",
         "Push str \"col\" str \"c\" ; GetVariable Push int 1 str \"Color\" ; NewObject SetVariable " +
             CallOn("col", "setRGB", "int 1056816", 1) + "Pop " + CallOn("col", "getRGB") + "Trace " +
             CallOn("col", "getTransform") + "Push str \"ra\" ; GetMember Trace " +
             CallOn("col", "getTransform") + "Push str \"aa\" ; GetMember Trace " +
             CallOn("col", "getTransform") + "Push str \"bb\" ; GetMember Trace " +
             CallOn("col", "getTransform", "int 1", 1) + "TypeOf Trace",
         "1056816|0|100|48|undefined"},
        {"Color on a text field; on a shape there is no target",
         "Push str \"col\" str \"t\" ; GetVariable Push int 1 str \"Color\" ; NewObject SetVariable " +
             CallOn("col", "setRGB", "int 255", 1) + "Pop " + CallOn("col", "getRGB") + "Trace " +
             "Push str \"col\" str \"c\" ; GetVariable Push str \"instance1\" ; GetMember Push int 1 str "
             "\"Color\" ; NewObject SetVariable " +
             CallOn("col", "getRGB") + "TypeOf Trace",
         "255|undefined"},
    };
    // Position rows follow from c at (100, 50): hitTest(110, 55) falls inside the clip and answers
    // 1, (0, 0) answers 0, and localToGlobal turns (1, 2) into (101, 52). The colour 1056816 is
    // 0x102030, so its blue offset bb reads 48, which is 0x30.
    for (const Row& r : rows)
        EXPECT_EQ(Run(r.body), r.want) << r.szWhat;
}

TEST_F(ClipTest, MethodEffectsOnThePool) {
    // Read from the end, the arguments are a false lock flag and a left limit of 10. The limit
    // lands in mDragPos.a, and b and d, which were not given, are 0.
    Run(CallOn("c", "startDrag", "int 10 bool 0", 2) + "Pop");
    EXPECT_EQ(gpPool->pDragMC, Named(Root(), "c"));
    EXPECT_EQ(gpPool->mDragPos.a, 10.0f);
    EXPECT_EQ(gpPool->mDragPos.b, 0.0f);
    EXPECT_EQ(gpPool->mDragPos.d, 0.0f);
    EXPECT_EQ(gpPool->mDragPos.tx, -100.0f) << "grab offset: pointer minus translation";
    Run(CallOn("c", "startDrag", "int 10 bool 0", 2) + "Pop StopDragMovie");
    // With nothing dragged the pool holds the undefined value, not a null pointer, so the state is
    // asked of the value.
    EXPECT_TRUE(gpPool->pDragMC->isUndefined()) << "StopDrag lets go";
    // onKeyDown puts a clip in the input set once; clearing it takes it out.
    Run("Push str \"c\" ; GetVariable Push str \"onKeyDown\" ; DefineFunction \"\" ; { } SetMember "
        "Push str \"c\" ; GetVariable Push str \"onKeyDown\" ; DefineFunction \"\" ; { } SetMember");
    KytCIH* c = Named(Root(), "c");
    EXPECT_TRUE(KytAnimationPoolData::SetContains(gpPool->inputSet, c));
    EXPECT_EQ(gpPool->inputSet.mnElements, 1);
    KytValue* u = gpUndefinedValue;
    ZoStringC s("onKeyDown");
    // Assigns undefined through objectMemberSet, whose side effect is what the next check reads: c
    // leaves the input set.
    c->objectMemberSet(c, &s, u);
    EXPECT_FALSE(KytAnimationPoolData::SetContains(gpPool->inputSet, c));
    // loadMovie takes ".kyt" in any case, nothing else.
    host.log.clear();
    Run(CallOn("c", "loadMovie", "str \"Other.KYT\"", 1) + "Pop " +
        CallOn("d", "loadMovie", "str \"x.txt\"", 1) + "Pop");
    KytUpdate(33);
    EXPECT_TRUE(Count("load Other"));
    EXPECT_FALSE(Count("load x"));
    // setMask: the clip masks up to the other's old depth.
    Run(CallOn("c", "setMask", "str \"d\" ; GetVariable", 1) + "Pop");
    EXPECT_EQ(Named(Root(), "c")->pData->nClipDepth, 4) << "d's old depth 3, plus one";
    EXPECT_EQ(Named(Root(), "d")->nDepth, 1) << "d takes c's depth";
    // Byte counts of a loaded movie ask the host.
    EXPECT_EQ(Run(CallOn("_root", "getBytesTotal") + "Trace " + CallOn("c", "getBytesLoaded") + "Trace"),
              "1234|0");
}

// ---- buttons

namespace {

// The names alone separate the buttons: they lie on top of one another, and "b1_0" means column 1,
// row 0. "plain" has no position, and the clip "menu_2_1" stands at column 2, row 1 with a button
// m0_0 inside. In the conditions 1 is rolling over, 2 is rolling out, and 0x1a00 is key 13 shifted
// left by 9.
const char* kButtons = R"(movie menu characters 8 main {
  frame { actions { Stop }
    place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 0 0 name "b0_0" }
    place { flags 0x26 depth 2 char 2 matrix 1 0 0 1 0 0 name "b1_0" }
    place { flags 0x26 depth 3 char 2 matrix 1 0 0 1 0 0 name "b0_1" }
    place { flags 0x26 depth 4 char 2 matrix 1 0 0 1 0 0 name "b1_1" }
    place { flags 0x26 depth 5 char 2 matrix 1 0 0 1 0 0 name "plain" }
    place { flags 0x26 depth 6 char 4 matrix 1 0 0 1 0 0 name "menu_2_1" } }
  frame { actions { %s } } }
char 1 shape { bounds 0 0 10 10 }
char 2 button { record 1 1 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 record 2 3 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0
                cond 1 { Push str "over" ; Trace } cond 2 { Push str "out" ; Trace }
                cond 0x1a00 { Push str "key 13" ; Trace } sounds 0 5 0 0 }
char 3 shape { bounds 0 0 12 12 }
char 4 sprite { frame { place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 0 0 name "m0_0" } } }
char 5 sound
)";

} // namespace

TEST_F(ClipTest, GridFocusMovesByScore) {
    Run("Push int 0 ; Pop", kButtons);
    KytCIH* r = Root();
    // Sends one input, runs one update and answers the focus by name. The traces are cleared
    // first, so a check after Press sees what that input caused.
    auto Press = [&](KytInputType t, KytInputState s = KytInputState_Pressed) {
        traces.clear();
        KytAddToInputQueue(t, s, KytInputController_Gamepad0);
        KytUpdate(33);
        return gpPool->pFocusButton ? std::string(gpPool->pFocusButton->mMyName.c_str())
                                    : std::string("none");
    };
    // The pool holds a counted reference to its focus, so a holder put there by hand needs its own
    // AddRef.
    gpPool->pFocusButton = Named(r, "plain");
    gpPool->pFocusButton->AddRef();
    EXPECT_EQ(Press(KytInputType_Right), "b1_0") << "a focus without a grid name gives way to the first";
    EXPECT_EQ(Press(KytInputType_Left), "b0_0");
    draw.log.clear();
    // From (0, 0), b0_1 is one row away in the same column and scores 1; b1_1 is also one row down
    // but a column off, and scores 11. The lower score takes the focus.
    EXPECT_EQ(Press(KytInputType_Down), "b0_1") << "score 1 against 11";
    EXPECT_EQ(traces, (std::vector<std::string>{"out", "over"})) << "roll-out then roll-over";
    EXPECT_EQ(draw.log, (std::vector<std::string>{"sound menu 5"})) << "the idle-to-over sound";
    EXPECT_EQ(Press(KytInputType_Down, KytInputState_Released), "b0_1") << "released input never moves";
    // A key condition fires on its key.
    EXPECT_EQ(Press(KytInputType_Enter), "b0_1");
    KytUpdate(33); // queued by input processing, run by the next frame
    EXPECT_EQ(traces, (std::vector<std::string>{"key 13"}));
    // Leaving the leftmost button of menu_2_1 searches its parent from (2, 1).
    KytCIH* m = Named(Named(r, "menu_2_1"), "m0_0");
    ASSERT_NE(m, nullptr);
    m->AddRef();
    gpPool->pFocusButton->Release();
    gpPool->pFocusButton = m;
    // The clip's own name gives the start, and b1_1 at (1, 1) lies one column to the left in the
    // same row.
    EXPECT_EQ(Press(KytInputType_Left), "b1_1");
}

TEST_F(ClipTest, TheMoviesOwnNavigationComesFirst) {
    // "_down" names a button; "_up" is a function answering no holder, which
    // swallows the input.
    Run("Push str \"_down\" str \"b1_1\" ; SetVariable "
        "Push str \"_up\" ; DefineFunction \"\" ; { Push int 5 ; Return } SetVariable",
        kButtons);
    KytCIH* r = Root();
    gpPool->pFocusButton = Named(r, "b0_0");
    gpPool->pFocusButton->AddRef();
    KytAddToInputQueue(KytInputType_Down, KytInputState_Pressed, KytInputController_Gamepad0);
    KytUpdate(33);
    // By the grid, Down from (0, 0) would give b0_1, as the scoring test shows, so b1_1 proves
    // that the variable decided.
    EXPECT_STREQ(gpPool->pFocusButton->mMyName.c_str(), "b1_1");
    KytAddToInputQueue(KytInputType_Up, KytInputState_Pressed, KytInputController_Gamepad0);
    KytUpdate(33);
    // Up from (1, 1) has b1_0 straight above it, so an unchanged focus means that the function's
    // answer of 5, which is no holder, ended the search.
    EXPECT_STREQ(gpPool->pFocusButton->mMyName.c_str(), "b1_1") << "swallowed";
}

TEST_F(ClipTest, GridPositionsOfNames) {
    // The numbers are read from the end of the name: row, underscore, column. "menu_0_1" therefore
    // gives (0, 1). A failed name may still have filled in the row: "x12" sets y to 12 and "a_1"
    // sets y to 1, both with x untouched. In the last row the number is too large for an int, and
    // neither output is written.
    struct {
        const char* sz;
        int bOk, x, y;
    } rows[] = {{"b3_2", 1, 3, 2}, {"menu_0_1", 1, 0, 1}, {"x12", 0, -1, 12},
                {"", 0, -1, -1},   {"a_1", 0, -1, 1},     {"9_99999999999", 0, -1, -1}};
    for (auto& r : rows) {
        int x = -1, y = -1;
        EXPECT_EQ(_getCharacterGridPosition(r.sz, &x, &y), r.bOk) << r.sz;
        EXPECT_EQ(x, r.x) << r.sz;
        EXPECT_EQ(y, r.y) << r.sz;
    }
}

// A clip with a "_type" member is drawn only as the host's custom control.
TEST_F(ClipTest, ACustomControlIsDrawnOnlyThroughItsType) {
    Run("Push str \"c\" ; GetVariable Push str \"_type\" str \"adaptImage\" ; SetMember "
        "Push str \"c\" ; GetVariable Push str \"frame\" int 3 ; SetMember");
    draw.log.clear();
    KytRender();
    std::vector<std::string> lines;
    // Keeps the custom-control lines and the draws of shape 1. Both c and d contain shape 1, so a
    // second draw line would mean that c was drawn in the usual way as well.
    for (const std::string& l : draw.log)
        if (l.rfind("cc", 0) == 0 || l.rfind("draw clips 1", 0) == 0) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << draw.Text();
    EXPECT_EQ(lines[0], "ccupdate clips 1");
    EXPECT_EQ(lines[1].rfind("ccrender adaptImage /c clips 1 [", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "draw clips 1 op 0") << "the sibling d still draws its shape";
}

// ---- text formats

namespace {

// f = new TextFormat(args...), the arguments given first to last.
std::string NewFormat(const std::vector<std::string>& args) {
    // The variable name goes down first and stays under the new object until SetVariable takes
    // both. The constructor reads its arguments from the top, so the vector is walked backwards;
    // the loop tests i before the decrement, so an empty vector ends it at once.
    std::string s = "Push str \"f\" ";
    for (size_t i = args.size(); i-- > 0;)
        s += args[i] + " ";
    return s + "int " + std::to_string(args.size()) + " str \"TextFormat\" ; NewObject SetVariable ";
}

std::string Read(const char* szMethod, const char* szMember) {
    return CallOn("t", szMethod) + "Push str \"" + szMember + "\" ; GetMember Trace ";
}

std::string SetFormat(const char* szPath = "t") {
    return CallOn(szPath, "setTextFormat", "str \"f\" ; GetVariable", 1) + "Pop ";
}

} // namespace

TEST_F(ClipTest, TextFormatsOfAField) {
    // An undef argument leaves that property of the field as it was, which is how bold from one
    // format and italic from a second add up. The two readers differ for a style not set:
    // getTextFormat answers false, getNewTextFormat answers undefined, which traces as empty.
    // Three arguments to getTextFormat give undefined, and align is the constructor's ninth.
    const Row rows[] = {
        {"a fresh field's format: the record's font, the instance's size and colour",
         Read("getTextFormat", "font") + Read("getTextFormat", "size") + Read("getTextFormat", "color") +
             Read("getTextFormat", "align") + Read("getTextFormat", "bold") +
             Read("getNewTextFormat", "bold") + "Push int 1 int 2 int 3 int 3 ; " +
             CallOn("t", "getTextFormat", "", 3) + "TypeOf Trace",
         "Sans|12|0|left|false||undefined"},
        {"set fields overwrite; the font stays the record's",
         NewFormat({"str \"Mono\"", "int 20", "int 16711680", "int 1"}) + SetFormat() +
             Read("getNewTextFormat", "font") + Read("getNewTextFormat", "size") +
             Read("getNewTextFormat", "color") + Read("getNewTextFormat", "bold"),
         "Sans|20|16711680|true"},
        {"styles add up",
         NewFormat({"undef", "undef", "undef", "int 1"}) + SetFormat() +
             NewFormat({"undef", "undef", "undef", "undef", "int 1"}) + SetFormat() +
             Read("getNewTextFormat", "bold") + Read("getNewTextFormat", "italic"),
         "true|true"},
        {"a size below 1 gives 1",
         NewFormat({"undef", "float 0.5"}) + SetFormat() + Read("getNewTextFormat", "size"), "1"},
        {"alignment",
         NewFormat(
             {"undef", "undef", "undef", "undef", "undef", "undef", "undef", "undef", "str \"center\""}) +
             SetFormat() + Read("getNewTextFormat", "align"),
         "center"},
        {"what is no TextFormat, and a clip, change nothing",
         "Push str \"f\" str \"size\" int 30 int 1 ; InitObject SetVariable " + SetFormat() +
             NewFormat({"undef", "int 30"}) + SetFormat("c") + Read("getNewTextFormat", "size") +
             CallOn("c", "getNewTextFormat") + "TypeOf Trace",
         "12|undefined"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Run(r.body), r.want) << r.szWhat;
    // The next layout carries the format's font, colour and size to the host,
    // with the change bits of the new field (6) and of the colour and size.
    Run(NewFormat({"str \"Mono\"", "int 20", "int 16711680"}) + SetFormat());
    draw.log.clear();
    KytRender();
    std::vector<std::string> allocs;
    for (const std::string& l : draw.log)
        if (l.rfind("alloc", 0) == 0)
            allocs.push_back(l.substr(0, l.find(" box")) + l.substr(l.find(" colour")));
    // 16711680 is 0xff0000; with full alpha on top it is 0xffff0000, or 4294901760. The flags
    // 66566 are 65536 + 1024 + 6. The host is given Mono although getNewTextFormat goes on
    // answering the record's Sans.
    EXPECT_EQ(allocs,
              std::vector<std::string>{"alloc s1 \"hello\" font Mono colour 4294901760 size 20 flags 66566"});
}

// ---- key input: listeners and KeyPress clip actions

TEST_F(ClipTest, KeyListenersGetDownAndUpWithThemselvesAsThis) {
    const std::string fn = "DefineFunction \"\" ; ";
    // o carries its own name in n, so a trace proves which object was this. c gets an onKeyDown
    // and no onKeyUp, and d's onKeyUp is a string, which has to be passed over when the key comes
    // up.
    Run("Push str \"o\" str \"n\" str \"o\" int 1 ; InitObject SetVariable "
        "Push str \"o\" ; GetVariable Push str \"onKeyDown\" ; " +
        fn +
        "{ Push str \"this\" ; GetVariable Push str \"n\" ; GetMember Push str \" down\" ; Add2 Trace } "
        "SetMember "
        "Push str \"o\" ; GetVariable Push str \"onKeyUp\" ; " +
        fn +
        "{ Push str \"this\" ; GetVariable Push str \"n\" ; GetMember Push str \" up\" ; Add2 Trace } "
        "SetMember "
        "Push str \"c\" ; GetVariable Push str \"onKeyDown\" ; " +
        fn +
        "{ Push str \"this\" ; GetVariable Push str \"_name\" ; GetMember Push str \" down\" ; Add2 Trace } "
        "SetMember "
        "Push str \"d\" ; GetVariable Push str \"onKeyUp\" str \"no function\" ; SetMember " +
        CallOn("Key", "addListener", "str \"o\" ; GetVariable", 1) + "Pop " +
        CallOn("Key", "addListener", "str \"c\" ; GetVariable", 1) + "Pop " +
        CallOn("Key", "addListener", "str \"d\" ; GetVariable", 1) + "Pop");
    struct {
        KytInputState eState;
        std::vector<std::string> want;
    } rows[] = {
        {KytInputState_Pressed, {"o down", "c down"}},
        {KytInputState_Released, {"o up"}},
        {KytInputState(3), {}}, // wheel up: no key event
    };
    for (auto& r : rows) {
        traces.clear();
        KytAddToInputQueue(KytInputType_Enter, r.eState, KytInputController_Gamepad0);
        KytUpdate(33); // queued by input processing, run by the next frame
        KytUpdate(33);
        EXPECT_EQ(traces, r.want) << int(r.eState);
    }
}

TEST_F(ClipTest, AKeyPressTakenByAClipFiresNoButtonCondition) {
    // The Enter press carries key 13. A clip action for 13 takes it and the button condition stays
    // silent; one for 14 does not match, and the condition fires.
    for (int nKey : {13, 14}) {
        std::string scene = kButtons;
        // The extra clip is spliced into the menu's first frame ahead of the depth 6 placement, so
        // the search text has to match kButtons exactly. Flag 0x80 in 0xa6 goes with the events
        // block.
        scene.insert(
            scene.find("    place { flags 0x26 depth 6"),
            "    place { flags 0xa6 depth 7 char 4 matrix 1 0 0 1 0 0 name \"k\" events { on 0x20000 " +
                std::to_string(nKey) + " { Push str \"clip key\" ; Trace } } }\n");
        Run("Stop", scene.c_str());
        traces.clear();
        KytAddToInputQueue(KytInputType_Enter, KytInputState_Pressed, KytInputController_Gamepad0);
        KytUpdate(33);
        KytUpdate(33);
        EXPECT_EQ(traces, std::vector<std::string>{nKey == 13 ? "clip key" : "key 13"}) << nKey;
    }
}

namespace {

// Traces into the draw log, so they fall in order with the sounds.
void TraceToDrawLog(const char* szFormat, ...) {
    // Sends script output to the draw host's log, because two separate lists could not show
    // whether a sound came before or after a trace. Lines without the prefix are dropped.
    char b[512];
    va_list a;
    va_start(a, szFormat);
    vsnprintf(b, sizeof(b), szFormat, a);
    va_end(a);
    std::string s(b);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (s.rfind("KytTrace: ", 0) == 0 && gpDrawHost) gpDrawHost->log.push_back("trace " + s.substr(10));
}

} // namespace

// A focus move runs roll-out on the old button, then roll-over on the new:
// for each, the transition's sound, then its handler (queued in front) and
// its condition actions.
TEST_F(ClipTest, RollOutThenRollOverEachWithSoundHandlerAndActions) {
    std::string scene = kButtons;
    // The replaced text is 14 characters long. The first slot is the sound for rolling out, so 6
    // there and 5 in the second give the two transitions different sounds.
    scene.replace(scene.find("sounds 0 5 0 0"), 14, "sounds 6 5 0 0");
    scene += "char 6 sound\n";
    const std::string fn = "DefineFunction \"\" ; ";
    Run("Push str \"b0_0\" ; GetVariable Push str \"onRollOut\" ; " + fn +
            "{ Push str \"handler out\" ; Trace } SetMember "
            "Push str \"b0_1\" ; GetVariable Push str \"onRollOver\" ; " +
            fn + "{ Push str \"handler over\" ; Trace } SetMember",
        scene.c_str());
    gpPool->pFocusButton = Named(Root(), "b0_0");
    gpPool->pFocusButton->AddRef();
    gKytFuncs.pfnDebugPrint = TraceToDrawLog;
    draw.log.clear();
    KytAddToInputQueue(KytInputType_Down, KytInputState_Pressed, KytInputController_Gamepad0);
    KytUpdate(33);
    // For each button the handler's trace comes before the condition's, and the old button is
    // finished before the new one makes its sound.
    EXPECT_EQ(draw.log, (std::vector<std::string>{"sound menu 6", "trace handler out", "trace out",
                                                  "sound menu 5", "trace handler over", "trace over"}));
    EXPECT_STREQ(gpPool->pFocusButton->mMyName.c_str(), "b0_1");
}
