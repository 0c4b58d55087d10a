// The display side of the movie runtime on real timelines: holders and
// their properties, display lists with masks and jumps, frame control, the
// action queue and the pool's sets, drawn through a recording host whose logs
// are compared with golden files (KYT_UPDATE_GOLDEN=1 rewrites them).
#include "drawhost.h"
#include "fakehost.h"
#include "support.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytString.h"

using namespace kyttest;

namespace {

// Puts debug output in the draw log, so traces, warnings and host calls stand in the order they
// happened. Script output is marked "trace "; other lines, such as the runtime's own "Kyt:"
// warnings, are kept as they are because tests count them.
void TracePrint(const char* szFormat, ...) {
    char b[512];
    va_list a;
    va_start(a, szFormat);
    vsnprintf(b, sizeof(b), szFormat, a);
    va_end(a);
    std::string s(b);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (s.rfind("KytTrace: ", 0) == 0) s = "trace " + s.substr(10);
    if (gpDrawHost) gpDrawHost->log.push_back(s);
}

// The words reach the golden files through Dump, so changing one changes the expected output; a
// kind not listed reads "other".
const char* KindName(u32 t) {
    switch (t) {
    case KytVFT_CharacterShapeInst:
        return "shape";
    case KytVFT_CharacterSpriteInst:
        return "clip";
    case KytVFT_CharacterButtonInst:
        return "button";
    case KytVFT_CharacterTextInst:
        return "text";
    case KytVFT_CharacterStaticTextInst:
        return "static";
    case KytVFT_CharacterMorphInst:
        return "morph";
    case KytVFT_CharacterAnimationInst:
        return "movie";
    default:
        return "other";
    }
}

// Plays movie text on a live runtime and collects host calls, traces and the tests' own marker
// lines in one log. Play starts a movie in level 0, Child finds a named holder under another, and
// Dump writes a list's state into the log next to the drawing.
class DisplayTest : public MovieTest {
  protected:
    void SetUp() override {
        MovieTest::SetUp();
        InstallDrawHost(&draw);
        gKytFuncs.pfnDebugPrint = TracePrint;
        // A global that picks the drawer: 0 for the default one, 4 in the tests that want the
        // other. It is reset here and in TearDown so that a test that leaves 4 behind does not
        // change the next.
        gKytOptFlags = 0;
    }
    void TearDown() override {
        // The base has to shut the runtime down before the count, so that text objects it still
        // holds are given back first, and the host pointer must still be set while that happens.
        MovieTest::TearDown();
        EXPECT_EQ(draw.nLiveStrings, 0) << "host text objects not freed";
        gpDrawHost = nullptr;
        gKytOptFlags = 0;
    }

    // Loads the movie text into level 0 and runs its first frame.
    KytCIH* Play(const std::string& text, const KytInitParmsT* pParms = nullptr) {
        host.Add(text);
        Init(pParms);
        // Loads whichever movie comes first in host.movies, not the one just added. Tests that add
        // a library beforehand rely on this: "app" comes ahead of "lib".
        KytLoadAnimation(host.movies.begin()->first.c_str(), "_level0");
        KytUpdate(0);
        return Root();
    }
    KytCIH* Root() { return gpPool->displayList.getState()->findDepth(0); }

    // One line per holder of a list: depth (script depth), name, kind,
    // character id and whether script changed it.
    void Dump(KytCIH* pOwner, const char* szTag) {
        draw.log.push_back(std::string("list ") + szTag);
        for (KytCIH* p = pOwner->getSpriteInstBase()->displayList.getState()->pHead->pNext; p; p = p->pNext) {
            std::string s = "  " + std::to_string(p->nDepth) + " " +
                            (p->mMyName.GetLength() ? p->mMyName.c_str() : "-") + " " +
                            KindName(p->getVtblIndex());
            if (p->pData && p->pData->pCharacter) s += " c" + std::to_string(p->pData->pCharacter->nID);
            if (!p->getIsDefined()) s += " undefined";
            draw.log.push_back(s);
        }
    }

    KytCIH* Child(KytCIH* pOwner, const char* szName) {
        ZoStringC s(szName);
        // A holder without a member table, a missing name and a member that is no holder answer
        // null alike.
        KytNativeHash* h = pOwner->getNativeHash();
        KytValue* v = h ? h->Lookup(&s) : nullptr;
        return v && v->isCIH() ? v->c_cih() : nullptr;
    }

    DrawHost draw;
};

std::string Shapes(int nFirst, int nLast) {
    std::string s;
    for (int i = nFirst; i <= nLast; ++i)
        s += "char " + std::to_string(i) + " shape { bounds 0 0 10 10 }\n";
    return s;
}

// An extra needs its flag as well as its text: 0x26 for a name, 0x46 for a clipdepth. The default
// 0x06 covers the character and the matrix, which is the identity, so what is placed sits at its
// parent's origin unless the extra says otherwise.
std::string Place(int nDepth, int nChar, const std::string& extra = "", int nFlags = 0x06) {
    return "place { flags " + std::to_string(nFlags) + " depth " + std::to_string(nDepth) + " char " +
           std::to_string(nChar) + " matrix 1 0 0 1 0 0 " + extra + " } ";
}

} // namespace

// ---- transforms

TEST_F(DisplayTest, ColourAppendAddsTranslateUnscaledAndGetMatrixIsIdentityWhileEmpty) {
    // Scales multiply, 0.5 * 0.5 = 0.25, while translates add as they are, 0.5 + 0.25 = 0.75; an
    // inner translate scaled by the outer 0.5 would have given 0.625.
    Init(nullptr);
    KytRenderingContext ctx;
    KytCXForm a{{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    KytCXForm b{{0.5f, 0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f, 0.25f}};
    ctx.appendColourTransform(&a);
    ctx.pushColourTransform();
    ctx.appendColourTransform(&b);
    EXPECT_EQ(ctx.curCXForm.scale[1], 0.25f);
    EXPECT_EQ(ctx.curCXForm.translate[1], 0.75f);
    // The last logged line is still that of the second append, so after a pop the host keeps the
    // inner colour until it is told another.
    ctx.popColourTransform();
    EXPECT_EQ(draw.log.back(), "cxform 0.25 0.25 0.25 0.25 0.75 0.75 0.75 0.75")
        << "a pop tells the host nothing";
    KytMatrix m{2.0f, 0.0f, 0.0f, 2.0f, 5.0f, 6.0f}, out;
    ctx.appendVertexMatrix(&m);
    // The matrix was appended with an empty stack. Reading it back gives the identity until
    // something has been pushed; after the push the same matrix shows its translation of 5.
    ctx.getVertexMatrix(&out);
    EXPECT_EQ(out.a, 1.0f);
    EXPECT_EQ(out.tx, 0.0f) << "identity while nothing is pushed";
    ctx.pushVertexMatrix();
    ctx.getVertexMatrix(&out);
    EXPECT_EQ(out.tx, 5.0f);
    ctx.popVertexMatrix();

    // 90 degrees: the rotated box of all four corners.
    KytRenderingContext r;
    // The matrix maps (x, y) to (100 - y, x). The 20 by 10 box therefore spans 90 to 100 across
    // and 0 to 20 down.
    KytMatrix rot{0.0f, 1.0f, -1.0f, 0.0f, 100.0f, 0.0f};
    r.appendVertexMatrix(&rot);
    // R starts inside out, with left above right, so the first corner sets all four sides.
    KytRect R{1e9f, 1e9f, -1e9f, -1e9f}, L{0.0f, 0.0f, 20.0f, 10.0f};
    r.expandBoundingRect(&R, &L);
    EXPECT_EQ(R.fLeft, 90.0f);
    EXPECT_EQ(R.fRight, 100.0f);
    EXPECT_EQ(R.fTop, 0.0f);
    EXPECT_EQ(R.fBottom, 20.0f);
}

// Three shapes are drawn, each at another depth of nesting: shape 1 in the root, shape 1 in clip 2
// and shape 4 in clip 3 inside it. A quarter turn, an eighth turn, scales of 2 and 0.5 and two
// tints are combined, so a product taken in the wrong order shows up in the numbers.
const char* kNested = R"(movie scene period 33 characters 5
main { frame {
  place { flags 0x0e depth 1 char 2 matrix 0 1 -1 0 100 50 cxform 0x80ffffff 0x00204000 }
  place { flags 0x06 depth 2 char 1 matrix 1 0 0 1 3 4 }
} }
char 1 shape { bounds 0 0 10 10 }
char 2 sprite { frame {
  place { flags 0x06 depth 1 char 1 matrix 2 0 0 2 5 5 }
  place { flags 0x0e depth 2 char 3 matrix 0.70710677 0.70710677 -0.70710677 0.70710677 7 0 cxform 0xff808080 0x00000010 }
} }
char 3 sprite { frame { place { flags 0x06 depth 1 char 4 matrix 0.5 0 0 0.5 1 2 } } }
char 4 shape { bounds -1 -1 1 1 }
)";

// Both drawers give each drawn unit the same transform and colour.
TEST_F(DisplayTest, BothDrawersAgreeOnANestedRotatedTintedScene) {
    // The first drawer reports matrix and colour on lines of their own before a draw, the second
    // writes both into the draw line. The test brings the two forms to one string per draw and
    // compares them.
    Play(kNested);
    draw.log.clear();
    KytRender();
    std::string text = draw.Text();
    ExpectGolden("nested_context", text);
    // Each draw's matrix and colour as the context told the host.
    std::vector<std::string> a, b;
    std::string m, c;
    for (const std::string& l : draw.log) {
        // m and c remember the latest matrix and colour, which are what the host would draw with
        // when a draw line comes.
        if (l.rfind("matrix ", 0) == 0) m = l.substr(7);
        if (l.rfind("cxform ", 0) == 0) c = l.substr(7);
        if (l.rfind("draw ", 0) == 0) a.push_back(l.substr(5, l.find(" clip") - 5) + " | " + m + " | " + c);
    }
    draw.log.clear();
    gKytOptFlags = 4;
    KytRender();
    ExpectGolden("nested_clipstack", draw.Text());
    for (const std::string& l : draw.log) {
        if (l.rfind("draw ", 0) != 0) continue;
        // Takes the line apart by position: w swallows the labels between the fields, and the rest
        // are the movie, the character, the op, six matrix values, four multipliers and four
        // offsets.
        std::istringstream in(l);
        std::string w, file, id, op, v[6], mul[4], add[4];
        in >> w >> file >> id >> w >> op >> w;
        for (auto& x : v)
            in >> x;
        in >> w;
        for (auto& x : mul)
            in >> x;
        in >> w;
        for (auto& x : add)
            in >> x;
        // Written in the shape used for the first list, with the multipliers ahead of the offsets
        // as in a cxform line.
        b.push_back(file + " " + id + " op " + op + " | " + v[0] + " " + v[1] + " " + v[2] + " " + v[3] +
                    " " + v[4] + " " + v[5] + " | " + mul[0] + " " + mul[1] + " " + mul[2] + " " + mul[3] +
                    " " + add[0] + " " + add[1] + " " + add[2] + " " + add[3]);
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(KytMath::m_nStackCount, 0);
    EXPECT_EQ(gpRenderingContext->nVertexMatrixStack, 0);
    EXPECT_EQ(gpRenderingContext->nCXFormStack, 0);
}

// ---- masks

TEST_F(DisplayTest, MasksOpenInClipDepthOrderAndCloseSmallestFirst) {
    // Op 1 opens a mask, -1 closes it and 0 is a plain draw. Character 2 at depth 5 masks up to
    // 10, so 3 and 4 are drawn inside it and it closes before 11. Character 6 masks from 20 to 30
    // and 7 from 21 to 25, so 7 closes ahead of 26 and 6 ahead of 31. The last two outlive the
    // list; at its end they close in the order they opened, 2 and then 3.
    std::string t = "movie masks characters 12 main { frame { " + Place(3, 1) +
                    Place(5, 2, "clipdepth 10", 0x46) + Place(6, 3) + Place(10, 4) + Place(11, 5) +
                    Place(20, 6, "clipdepth 30", 0x46) + Place(21, 7, "clipdepth 25", 0x46) + Place(22, 8) +
                    Place(26, 9) + Place(31, 10) + Place(40, 2, "clipdepth 60", 0x46) +
                    Place(41, 3, "clipdepth 50", 0x46) + Place(42, 11) + " } }\n" + Shapes(1, 11);
    Play(t);
    draw.log.clear();
    gKytOptFlags = 4;
    KytRender();
    std::vector<std::string> ops;
    for (const std::string& l : draw.log)
        if (l.rfind("draw ", 0) == 0) ops.push_back(l.substr(5, l.find(" clip") - 5));
    EXPECT_EQ(ops, (std::vector<std::string>{"masks 1 op 0", "masks 2 op 1", "masks 3 op 0", "masks 4 op 0",
                                             "masks 2 op -1", "masks 5 op 0", "masks 6 op 1", "masks 7 op 1",
                                             "masks 8 op 0", "masks 7 op -1", "masks 9 op 0", "masks 6 op -1",
                                             "masks 10 op 0", "masks 2 op 1", "masks 3 op 1", "masks 11 op 0",
                                             "masks 2 op -1", "masks 3 op -1"}));
    ExpectGolden("masks", draw.Text());
}

TEST_F(DisplayTest, AThirtyThirdOpenMaskIsNotDrawnAsAMask) {
    std::string t = "movie many characters 3 main { frame { ";
    // The 33 masks reach to depth 100, so none closes before the shape at 34 and they would be
    // open together.
    for (int i = 1; i <= 33; ++i)
        t += Place(i, 1, "clipdepth 100", 0x46);
    t += Place(34, 2) + " } }\n" + Shapes(1, 2);
    Play(t);
    draw.log.clear();
    KytRender();
    int nAdd = 0, nSub = 0;
    for (const std::string& l : draw.log) {
        if (l == "draw many 1 op 1") ++nAdd;
        if (l == "draw many 1 op -1") ++nSub;
    }
    EXPECT_EQ(nAdd, 32);
    EXPECT_EQ(nSub, 32);
    EXPECT_EQ(std::count(draw.log.begin(), draw.log.end(), "Kyt: more than 32 open masks, mask not drawn"),
              1);
    EXPECT_EQ(std::count(draw.log.begin(), draw.log.end(), "draw many 2 op 0"), 1);
}

// Deeper than the stacks: the subtree is skipped, the stacks stay balanced.
TEST_F(DisplayTest, NestingDeeperThanTheStacksSkipsTheSubtree) {
    for (int nOpt : {0, 4}) {
        // The two drawers have stacks of different size, so the nesting is 130 for the one and 20
        // for the other; either is more than its stack holds.
        int nDepth = nOpt ? 130 : 20;
        std::string t = "movie deep characters " + std::to_string(nDepth + 3) + " main { frame { " +
                        Place(1, 2) + " } }\nchar 1 shape { bounds 0 0 1 1 }\n";
        // Clip i shows shape 1 and holds clip i + 1, so the number of times shape 1 is drawn tells
        // how many levels were reached. The test asks for more than 10 and fewer than nDepth
        // instead of an exact figure, which would tie it to the stack sizes.
        for (int i = 2; i < nDepth + 2; ++i)
            t +=
                "char " + std::to_string(i) + " sprite { frame { " + Place(1, 1) + Place(2, i + 1) + " } }\n";
        t += "char " + std::to_string(nDepth + 2) + " shape\n";
        host.movies.clear();
        Play(t);
        draw.log.clear();
        gKytOptFlags = u32(nOpt);
        KytRender();
        int nDrawn = int(std::count_if(draw.log.begin(), draw.log.end(),
                                       [](const std::string& l) { return l.rfind("draw deep 1 ", 0) == 0; }));
        EXPECT_GT(nDrawn, 10) << nOpt;
        EXPECT_LT(nDrawn, nDepth) << nOpt;
        EXPECT_EQ(KytMath::m_nStackCount, 0);
        EXPECT_EQ(gpRenderingContext->nVertexMatrixStack, 0);
        KytRect r;
        // Measuring walks the same nesting with the same matrix stack, so it has to stop at the
        // limit and leave the stack balanced too.
        Root()->getBoundingRect(&r);
        EXPECT_EQ(gpRenderingContext->nVertexMatrixStack, 0);
        Shutdown();
    }
}

// ---- frame control

namespace {

// Frame n traces "f" and its number, so the log shows which frames ran and how often. Frame 0 also
// starts a sound, which makes a replay of it visible.
std::string TenFrames() {
    std::string s = "char 2 sprite { frame { sound 1 actions { Push str \"f0\" ; Trace } } ";
    for (int i = 1; i < 10; ++i)
        s += "frame { actions { Push str \"f" + std::to_string(i) + "\" ; Trace } } ";
    return s + "}\n";
}

} // namespace

TEST_F(DisplayTest, ClipsPlayWrapAndJump) {
    std::string t = "movie fc characters 4 main { frame { background 0xff112233 background 0xff445566 " +
                    Place(1, 2, "name \"c\"", 0x26) + Place(2, 3, "name \"one\"", 0x26) +
                    " } }\nchar 1 sound\n" + TenFrames() +
                    "char 3 sprite { frame { sound 1 actions { Push str \"one\" ; Trace } } }\n";
    KytCIH* pRoot = Play(t);
    KytCIH* c = Child(pRoot, "c");
    ASSERT_NE(c, nullptr);
    // Play has shown frame 0, so nine updates reach frame 9 and the tenth wraps to 0.
    for (int i = 0; i < 10; ++i) {
        draw.log.push_back("update");
        KytUpdate(33);
    }
    EXPECT_EQ(c->getSpriteInstBase()->nFrame, 0) << "wrapped from frame 9";
    draw.log.push_back("goto 1, the next frame: its controls run directly");
    c->jumpToFrame(1);
    // Stopped by hand, so the update that follows runs what the jump queued without stepping on to
    // frame 2.
    c->getSpriteInstBase()->bIsPlaying = 0;
    KytUpdate(33);
    draw.log.push_back("goto 5 through the state of frames 1 to 5");
    c->jumpToFrame(5);
    KytUpdate(33);
    draw.log.push_back("goto 0: frame 0 replayed, its sound again");
    c->jumpToFrame(0);
    KytUpdate(33);
    draw.log.push_back("outside the timeline and the current frame: nothing");
    // Frame 10 is one past the last index 9, -1 is below the first, and 0 is where the clip
    // stands, so the three calls are the edges at which a jump has to do nothing.
    c->jumpToFrame(10);
    c->jumpToFrame(-1);
    c->jumpToFrame(0);
    KytUpdate(33);
    draw.log.push_back("a level load lets the background through again");
    KytLoadAnimation("fc", "_level3");
    KytUpdate(33);
    ExpectGolden("frames", draw.Text());
}

TEST_F(DisplayTest, AJumpingFrameActionSkipsTheNextAndLabelsIgnoreCase) {
    // Frame 1 jumps to 3 from its first action. Its second action and frame 2 must leave no trace,
    // and frame 3 runs in the same update.
    std::string t =
        R"(movie jf characters 3 main { frame { place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 0 0 name "c" } } }
char 2 sprite {
  frame { actions { Stop } }
  frame { actions { GotoFrame 3 } actions { Push str "skipped" ; Trace } }
  frame { actions { Push str "two" ; Trace } }
  frame { label "End" actions { Push str "three" ; Trace } }
}
)";
    KytCIH* c = Child(Play(t), "c");
    ASSERT_NE(c, nullptr);
    const KytMovie& m = c->pData->pCharacter->sprite;
    ZoStringC a("end"), b("END"), n("nope");
    EXPECT_EQ(m.labelToFrame(&a), 3);
    EXPECT_EQ(m.labelToFrame(&b), 3);
    EXPECT_EQ(m.labelToFrame(&n), -1);
    draw.log.clear();
    c->getSpriteInstBase()->bIsPlaying = 1;
    KytUpdate(33);
    EXPECT_EQ(draw.log, (std::vector<std::string>{"trace three"}));
    EXPECT_EQ(c->getSpriteInstBase()->nFrame, 3);
}

TEST_F(DisplayTest, AOneFrameClipStaysAndNeverReplaysItsActions) {
    std::string t = "movie one characters 3 main { frame { " + Place(1, 2, "name \"c\"", 0x26) +
                    " } }\nchar 2 sprite { frame { actions { Push str \"once\" ; Trace } } }\n";
    Play(t);
    // Wrapping from the last frame to the first would land on the same frame here, and the count
    // of 1 shows that its actions are not run again.
    for (int i = 0; i < 3; ++i)
        KytUpdate(33);
    EXPECT_EQ(std::count(draw.log.begin(), draw.log.end(), "trace once"), 1);
}

// ---- display lists and jumps

TEST_F(DisplayTest, JumpsRebuildTheListAndKeepScriptDepths) {
    // What the frames do at each depth: frame 0 fills 1 to 4, frame 1 removes 2 and adds 5, frame
    // 2 moves 1 to x 50, and frame 3 adds 6. A jump has to end with the list that playing up to
    // its target would give.
    std::string t =
        R"(movie dl characters 16 main { frame { place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 0 0 name "c" } } }
char 2 sprite {
  frame { actions { Stop }
          place { flags 0x26 depth 1 char 10 matrix 1 0 0 1 0 0 name "a" }
          place { flags 0x06 depth 2 char 11 matrix 1 0 0 1 0 0 }
          place { flags 0x06 depth 3 char 12 matrix 1 0 0 1 0 0 }
          place { flags 0x16 depth 4 char 13 matrix 1 0 0 1 0 0 ratio 0.25 } }
  frame { remove 2 place { flags 0x26 depth 5 char 10 matrix 1 0 0 1 0 0 name "b" } }
  frame { place { flags 0x05 depth 1 char -1 matrix 1 0 0 1 50 0 } }
  frame { place { flags 0x06 depth 6 char 11 matrix 1 0 0 1 0 0 } }
}
char 10 shape { bounds 0 0 10 10 }
char 11 shape { bounds 0 0 20 20 }
char 12 statictext { bounds 0 0 50 10 matrix 1 0 0 1 0 0 record 14 1 1 1 1 0 0 0 0 2 3 1 0 10 1 12 ; }
char 13 morph 10 11
char 14 font { name "Sans" glyphs 10 11 ; }
)";
    KytCIH* c = Child(Play(t), "c");
    ASSERT_NE(c, nullptr);
    KytDisplayListState* s = c->getSpriteInstBase()->displayList.getState();
    Dump(c, "frame 0");
    KytCIH* pA = s->findDepth(1);
    KytCIH* pStatic = s->findDepth(3);
    KytCIH* pMorph = s->findDepth(4);
    // A holder placed by script at depth 16384 and above.
    KytCharacter* pShape = KytAnimationOf(c->pData->pCharacter->pParentAnim)->apCharacters[10];
    ZoStringC sName("mine");
    // The 1 after the owner forces the placement and -1 means no clip depth. Stored depth 16390 is
    // 6 in script, in the range that timeline jumps leave alone.
    KytCIH* pMine = c->getSpriteInstBase()->displayList.placeObject(nullptr, 16390, pShape, &sName, c, 1, -1,
                                                                    nullptr, nullptr, nullptr, 0.0f, nullptr);
    ASSERT_NE(pMine, nullptr);
    // Depth 2 is gone through frame 1's remove, and a carries frame 2's move to 50, so a forward
    // jump applies the frames between and not the target alone.
    c->jumpToFrame(3);
    Dump(c, "forward to 3 through 0..3");
    EXPECT_EQ(s->findDepth(1), pA) << "moved in place";
    EXPECT_EQ(pA->matrix.tx, 50.0f);
    EXPECT_EQ(s->findDepth(2), nullptr);
    c->jumpToFrame(0);
    Dump(c, "back to 0");
    EXPECT_EQ(s->findDepth(1), pA);
    EXPECT_EQ(pA->matrix.tx, 0.0f);
    EXPECT_NE(s->findDepth(2), nullptr) << "re-created";
    EXPECT_EQ(s->findDepth(5), nullptr) << "not placed by frame 0";
    EXPECT_NE(s->findDepth(3), pStatic) << "static text is re-created by every jump";
    EXPECT_NE(s->findDepth(4), pMorph) << "and so are morphs";
    EXPECT_EQ(s->findDepth(16390), pMine) << "script depths are kept";
    c->jumpToFrame(2);
    Dump(c, "forward to 2 through 0..2");
    EXPECT_NE(s->findDepth(3), nullptr);
    // A script change survives the timeline's move record.
    c->jumpToFrame(1);
    // The script's write marks the holder, and from then on frame 2's move to 50 must not touch
    // it: x stays 7.
    pA->setProceduralProperty(KytProceduralProperty_X, 7.0f, true);
    c->jumpToFrame(2);
    EXPECT_EQ(pA->matrix.tx, 7.0f);
    draw.log.push_back("render");
    KytRender();
    ExpectGolden("jumps", draw.Text());
    // Bounds ignore masks: the clip spans its shapes only.
    KytRect r;
    c->getBoundingRect(&r);
    EXPECT_EQ(r.fLeft, 0.0f);
    EXPECT_EQ(r.fRight, 50.0f);
}

// The target frame's entry at depth 2 is first placed by the backward jump's
// merge, and its init actions remove the holder the walk stands on (depth 3):
// the walk goes on, so depth 5, which frame 1 does not place, still goes.
TEST_F(DisplayTest, ABackwardJumpWhoseInitActionRemovesAClipStillRemovesLaterHolders) {
    host.Add(R"(movie lib characters 3 export "Item" 2 main { frame {
  initaction 2 { Push str "b" ; GetVariable RemoveSprite } } }
char 2 sprite { frame { } }
)");
    std::string t = R"(movie app characters 4 import "lib" "Item" 1
main { frame { place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 0 0 name "c" } } }
char 2 sprite {
  frame { actions { Stop }
          place { flags 0x06 depth 1 char 3 matrix 1 0 0 1 0 0 }
          place { flags 0x26 depth 3 char 3 matrix 1 0 0 1 0 0 name "b" } }
  frame { place { flags 0x06 depth 2 char 1 matrix 1 0 0 1 0 0 } }
  frame { remove 2 }
  frame { place { flags 0x06 depth 5 char 3 matrix 1 0 0 1 0 0 } }
}
char 3 shape { bounds 0 0 10 10 }
)";
    Play(t);
    for (int i = 0; i < 3 && !Root()->pData; ++i)
        KytUpdate(0); // the import is asked one walk later
    ASSERT_TRUE(Root()->pData);
    KytCIH* c = Child(Root(), "c");
    ASSERT_NE(c, nullptr);
    KytDisplayListState* s = c->getSpriteInstBase()->displayList.getState();
    c->jumpToFrame(3); // forward: the item at depth 2 is placed and gone again in the pseudo list
    ASSERT_EQ(s->findDepth(2), nullptr);
    KytCIH* pOldB = s->findDepth(3);
    ASSERT_NE(pOldB, nullptr);
    // Counted, so that the holder outlives its removal and can be asked below whether it is still
    // defined; the Release at the end gives it back.
    pOldB->AddRef();
    ASSERT_NE(s->findDepth(5), nullptr);
    c->jumpToFrame(1);
    Dump(c, "back to 1");
    EXPECT_NE(s->findDepth(1), nullptr) << draw.Text();
    EXPECT_NE(s->findDepth(2), nullptr) << draw.Text();
    EXPECT_FALSE(pOldB->getIsDefined()) << "removed by the init action";
    EXPECT_NE(s->findDepth(3), nullptr) << "frame 1 places it again\n" << draw.Text();
    EXPECT_NE(s->findDepth(3), pOldB);
    EXPECT_EQ(s->findDepth(5), nullptr) << "not placed by frame 1\n" << draw.Text();
    pOldB->Release();
}

TEST_F(DisplayTest, PlacementReusesRevivesAndRefuses) {
    std::string t = "movie pl characters 4 main { frame { " + Place(1, 2, "name \"c\"", 0x26) +
                    " } }\nchar 1 shape { bounds 0 0 10 10 }\nchar 2 sprite { frame { actions { Stop } } }\n"
                    "char 3 shape { bounds 0 0 30 30 }\n";
    KytCIH* c = Child(Play(t), "c");
    ASSERT_NE(c, nullptr);
    KytDisplayList& L = c->getSpriteInstBase()->displayList;
    KytCharacterAnimation* a = KytAnimationOf(c->pData->pCharacter->pParentAnim);
    ZoStringC sA("a"), sB("b");
    KytMatrix m{1.0f, 0.0f, 0.0f, 1.0f, 9.0f, 9.0f};
    // The 0 after the owner asks for no forcing, and null is passed for the matrix. Name a and
    // depth 10 are what the later steps look for.
    KytCIH* p = L.placeObject(nullptr, 10, a->apCharacters[1], &sA, c, 0, -1, nullptr, nullptr, nullptr, 0.0f,
                              nullptr);
    ASSERT_NE(p, nullptr);
    p->matrix.tx = 4.0f;
    // At an occupied depth without forcing: the same holder, its name kept.
    KytCIH* q =
        L.placeObject(nullptr, 10, a->apCharacters[3], &sB, c, 0, 5, nullptr, &m, nullptr, 0.0f, nullptr);
    EXPECT_EQ(q, p);
    EXPECT_STREQ(p->mMyName.c_str(), "a") << "the name stays";
    EXPECT_EQ(p->pData->pCharacter, a->apCharacters[3]);
    EXPECT_EQ(p->pData->nClipDepth, 5);
    EXPECT_EQ(p->matrix.tx, 9.0f);
    // A named placement revives the undefined holder of that name and moves it.
    p->AddRef(); // script holds it
    L.removeObject(p);
    EXPECT_FALSE(p->getIsDefined());
    EXPECT_EQ(p->pPrev, nullptr);
    // Builds by hand the state the next call has to cope with: a holder that sits in the list at
    // 12 but is undefined.
    L.getState()->insert(12, p); // left in the list, undefined
    p->Release();
    // The name decides, not the depth: p is found at 12, defined again and moved to the 20 that
    // was asked for.
    KytCIH* r = L.placeObject(nullptr, 20, a->apCharacters[1], &sA, c, 0, -1, nullptr, nullptr, nullptr, 0.0f,
                              nullptr);
    EXPECT_EQ(r, p);
    EXPECT_TRUE(p->getIsDefined());
    EXPECT_EQ(p->nDepth, 20);
    // Depths that do not fit the stored field, and characters that cannot
    // be placed, place nothing.
    EXPECT_EQ(L.placeObject(nullptr, 70000, a->apCharacters[1], nullptr, c, 0, -1, nullptr, nullptr, nullptr,
                            0.0f, nullptr),
              nullptr);
    EXPECT_EQ(L.placeObject(nullptr, 30, a->apCharacters[0], nullptr, c, 0, -1, nullptr, nullptr, nullptr,
                            0.0f, nullptr),
              nullptr);
}

// ---- the action queue and the pool's sets

TEST_F(DisplayTest, TheActionQueueRunsFrontEntriesFirstAndHoldsSizeLessOne) {
    KytInitParmsT p;
    p.iActionPoolSize = 256;
    KytCIH* pRoot = Play("movie q main { frame { actions { Stop } } }", &p);
    kytasm::Movie m;
    std::string err;
    ASSERT_TRUE(kytasm::Assemble(
        "movie s main { frame { actions { Push str \"a\" ; Trace } actions { Push str \"b\" ; "
        "Trace } actions { Push str \"c\" ; Trace } } }",
        &m, &err));
    host.movies["s"] = m;
    KytLoadAnimation("s", "_level5");
    KytUpdate(33);
    KytCIH* pLevel5 = gpPool->displayList.getState()->findDepth(5);
    const KytFrame& f = KytAnimationOf(pLevel5->pData->pCharacter)->movie.aFrames[0];
    KytActionQueueC* q = gpPool->m_pKytActionPool;
    draw.log.clear();
    q->AddActionBack(f.apControls[0]->pActions, pRoot, 0);
    q->AddActionBack(f.apControls[1]->pActions, pRoot, 0);
    q->AddActionFront(f.apControls[2]->pActions, pRoot, 0);
    gpPool->runActions();
    EXPECT_EQ(draw.log, (std::vector<std::string>{"trace c", "trace a", "trace b"}));
    int n = 0;
    // The ring keeps one slot free, because equal start and end pointers mean empty. 256 adds
    // therefore leave 255 entries, and the modulo turns a wrapped difference into that count. The
    // comparison keeps n from being set to 0 should the two pointers meet.
    for (int i = 0; i < 256; ++i) {
        q->AddActionBack(f.apControls[0]->pActions, pRoot, 0);
        if (q->m_pEndDeque != q->m_pStartDeque) n = int((q->m_pEndDeque - q->m_pStartDeque + 256) % 256);
    }
    EXPECT_EQ(n, 255) << "a ring of 256 takes 255";
    // A removed holder's first queued action goes; the rest run.
    q->RemoveActionFor(pRoot);
    draw.log.clear();
    gpPool->runActions();
    EXPECT_EQ(draw.log.size(), 254u);
}

// A load over a level between updates frees its movie's decoded streams: an
// action that movie had queued for a live clip elsewhere must not run them.
TEST_F(DisplayTest, ALoadOverALevelDropsTheActionsItsMovieQueued) {
    KytCIH* pRoot =
        Play("movie base characters 3 main { frame { actions { Stop } " + Place(1, 2, "name \"c\"", 0x26) +
             " } }\nchar 2 sprite { frame { actions { Stop } } }\n");
    host.Add("movie lib main { frame { actions { Stop } actions { Push str \"late\" ; Trace } } }");
    host.Add("movie other main { frame { actions { Stop } } }");
    KytLoadAnimation("lib", "_level5");
    KytUpdate(33);
    KytCIH* pLevel5 = gpPool->displayList.getState()->findDepth(5);
    ASSERT_TRUE(pLevel5 && pLevel5->pData);
    KytCIH* c = Child(pRoot, "c");
    ASSERT_NE(c, nullptr);
    const KytFrame& f = KytAnimationOf(pLevel5->pData->pCharacter)->movie.aFrames[0];
    KytActionQueueC* q = gpPool->m_pKytActionPool;
    // The second control's stream belongs to lib while its target, c, lives in level 0 and
    // survives the load. The entry after it comes from base, which stays loaded, and shows that
    // the queue goes on past a dropped one.
    q->AddActionBack(f.apControls[1]->pActions, c, 0);
    q->AddActionBack(FirstActions("base"), pRoot, 0);
    // The same stream runs while its movie is loaded.
    draw.log.clear();
    gpPool->runActions();
    EXPECT_EQ(draw.log, std::vector<std::string>{"trace late"});
    q->AddActionBack(f.apControls[1]->pActions, c, 0);
    q->AddActionBack(FirstActions("base"), pRoot, 0);
    host.log.clear();
    // The load frees lib at once, before an update can run the queue, so its entry has to be
    // dropped by then.
    KytLoadAnimation("other", "_level5");
    EXPECT_TRUE(Count("free lib")) << "lib's records are gone before the next update";
    draw.log.clear();
    KytUpdate(33);
    EXPECT_EQ(std::count(draw.log.begin(), draw.log.end(), "trace late"), 0);
    EXPECT_EQ(q->m_pStartDeque, q->m_pEndDeque);
}

TEST_F(DisplayTest, SetsProbeFromTheNewCountAndTheMaskGuardsInput) {
    Init(nullptr);
    KytValue* aSlots4[4] = {};
    KytValue* aSlots2[2] = {};
    // The slot tried first is the new count modulo the size. With four slots the two entries go to
    // 1 and 2; with two slots they go to 1 and to 2 % 2 = 0.
    KytValueSet s4{0, 4, aSlots4}, s2{0, 2, aSlots2};
    KytCIH* a = new KytCIH(KytVFT_CharacterShapeInst);
    KytCIH* b = new KytCIH(KytVFT_CharacterShapeInst);
    a->AddRef();
    b->AddRef();
    EXPECT_TRUE(KytAnimationPoolData::SetAdd(s4, a));
    EXPECT_TRUE(KytAnimationPoolData::SetAdd(s4, b));
    EXPECT_EQ(aSlots4[1], a);
    EXPECT_EQ(aSlots4[2], b);
    KytAnimationPoolData::SetAdd(s2, a);
    KytAnimationPoolData::SetAdd(s2, b);
    EXPECT_EQ(aSlots2[1], a);
    EXPECT_EQ(aSlots2[0], b) << "the second of two slots wraps to slot 0";
    EXPECT_FALSE(KytAnimationPoolData::SetAdd(s2, new KytCIH(KytVFT_CharacterShapeInst)))
        << "a full set refuses";
    for (KytValueSet* s : {&s4, &s2}) {
        KytAnimationPoolData::SetRemove(*s, a);
        KytAnimationPoolData::SetRemove(*s, b);
        EXPECT_EQ(s->mnElements, 0);
    }
    // Only the mask and what lies inside it take input.
    b->pParent = a;
    gpPool->pInputMask = a;
    EXPECT_FALSE(gpPool->isInputMasked(b));
    EXPECT_FALSE(gpPool->isInputMasked(a));
    KytCIH* c = new KytCIH(KytVFT_CharacterShapeInst);
    c->AddRef();
    EXPECT_TRUE(gpPool->isInputMasked(c));
    gpPool->pInputMask = nullptr;
    EXPECT_FALSE(gpPool->isInputMasked(c));
    // Set by hand above, so it is cleared before a is released, or b would be left with a pointer
    // to a freed parent.
    b->pParent = nullptr;
    a->Release();
    b->Release();
    c->Release();
}

// ---- clip events

TEST_F(DisplayTest, ClipEventsComeInPlacementOrder) {
    // The masks of the on records carry the event bits, and flag 0x80 in 0xa6 goes with the block.
    // The sprite's own frame also sets an onUnload member, so the log can show the handler block
    // and the member function in turn.
    std::string t = R"(movie ev characters 3 main { frame {
  place { flags 0xa6 depth 1 char 2 matrix 1 0 0 1 0 0 name "c"
          events { on 0x200 0 { Push str "initialize" ; Trace } on 0x40000 0 { Push str "construct" ; Trace }
                   on 0x1 0 { Push str "load" ; Trace } on 0x2 0 { Push str "enterFrame" ; Trace }
                   on 0x4 0 { Push str "unload" ; Trace } } }
} }
char 2 sprite { frame { actions { Push str "frame" ; Trace
  Push str "this" ; GetVariable Push str "onUnload" ; DefineFunction "" ; { Push str "onUnload" ; Trace } SetMember } } }
)";
    KytCIH* pRoot = Play(t);
    draw.log.push_back("update");
    KytUpdate(33);
    draw.log.push_back("remove");
    KytCIH* c = Child(pRoot, "c");
    ASSERT_NE(c, nullptr);
    c->AddRef();
    pRoot->getSpriteInstBase()->displayList.removeObject(c);
    EXPECT_FALSE(c->getIsDefined()) << "held by script, it becomes undefined";
    // Removing an undefined holder again must add no second unload; the expected log has one.
    pRoot->getSpriteInstBase()->displayList.removeObject(c);
    c->Release();
    // Initialize and construct come before the clip's first frame, load after it, and enterFrame
    // waits for the next update. The placement block's unload runs ahead of the onUnload member.
    EXPECT_EQ(draw.log, (std::vector<std::string>{"trace initialize", "trace construct", "trace frame",
                                                  "trace load", "update", "trace enterFrame", "remove",
                                                  "trace unload", "trace onUnload"}));
}

// ---- timers on real clips

TEST_F(DisplayTest, TimersFireWithTheirClipAndGoWithIt) {
    // Both timers are set by the clip's own frame, t at 100 ms and u at 200. t traces its this,
    // which proves that it is called on the clip.
    std::string t = R"(movie tm period 33 characters 3 main { frame { actions { Stop }
  place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 0 0 name "c" } } }
char 2 sprite { frame { actions { Stop
  DefineFunction "t" ; { Push str "this" ; GetVariable TargetPath Trace }
  Push int 100 str "t" ; GetVariable Push int 2 str "setInterval" ; CallFunction Pop
  DefineFunction "u" ; { Push str "late" ; Trace }
  Push int 200 str "u" ; GetVariable Push int 2 str "setInterval" ; CallFunction Pop } } }
)";
    KytCIH* pRoot = Play(t);
    EXPECT_EQ(gpPool->nIntervalTimers, 2);
    std::vector<size_t> fired;
    // 100 less three steps of 33 leaves 1, so the fourth update is the first to bring t below 0; u
    // still has 68 left.
    for (int i = 1; i <= 4; ++i) {
        draw.log.clear();
        KytUpdate(33);
        if (!draw.log.empty()) fired.push_back(size_t(i));
    }
    EXPECT_EQ(fired, std::vector<size_t>{4});
    EXPECT_EQ(draw.log, std::vector<std::string>{"trace _level0.c"});
    // The clip goes: its timers are cleared when they fall due.
    pRoot->getSpriteInstBase()->displayList.removeObject(Child(pRoot, "c"));
    // Eight more updates add 264 ms, enough to bring both timers due: u, with 68 left, in the
    // third. The count has to end at 0 and u's trace must not come.
    for (int i = 0; i < 8; ++i)
        KytUpdate(33);
    EXPECT_EQ(gpPool->nIntervalTimers, 0);
    EXPECT_EQ(std::count(draw.log.begin(), draw.log.end(), "trace late"), 0);
}

TEST_F(DisplayTest, AMoviesTimersGoWithTheMovie) {
    Play("movie base main { frame { actions { Stop } } }");
    host.Add(R"(movie tl main { frame { actions { Stop
  DefineFunction "t" ; { Push str "t" ; Trace }
  Push int 10 str "t" ; GetVariable Push int 2 str "setInterval" ; CallFunction Pop } } })");
    KytLoadAnimation("tl", "_level2");
    KytUpdate(33);
    EXPECT_EQ(gpPool->nIntervalTimers, 1);
    // An empty name unloads the level. The timer's function belongs to that movie, so neither can
    // stay.
    KytLoadAnimation("", "_level2");
    KytUpdate(33);
    EXPECT_EQ(gpPool->nIntervalTimers, 0);
}

// ---- the new-instance list

TEST_F(DisplayTest, AFullNewInstanceListLeavesTheFirstTickToTheListTick) {
    KytInitParmsT p;
    // Room for one entry while the frame places three clips: those the list refuses get their
    // first tick when the display list is ticked, so the count of three traces still holds.
    p.iMaxNewMovieClipsPerFrame = 1;
    std::string t = "movie ni characters 3 main { frame { " + Place(1, 2) + Place(2, 2) + Place(3, 2) +
                    " } }\nchar 2 sprite { frame { actions { Push str \"first\" ; Trace } } }\n";
    Play(t, &p);
    EXPECT_EQ(std::count(draw.log.begin(), draw.log.end(), "trace first"), 3);
    EXPECT_GE(std::count(draw.log.begin(), draw.log.end(),
                         "Kyt: new-instance list full (1), first tick waits for the list tick"),
              1);
}

// ---- init actions

TEST_F(DisplayTest, InitActionsOfAnImportRunOnceBeforeTheSpritesOwn) {
    // Character 4 is exported under a __Packages name and is nowhere placed, yet its init action
    // runs, and first. Character 3 sits inside Item, so its action has to come ahead of Item's.
    host.Add(R"(movie lib characters 5 export "Item" 2 export "__Packages.Foo" 4 main { frame {
  initaction 2 { Push str "init item" ; Trace }
  initaction 3 { Push str "init part" ; Trace }
  initaction 4 { Push str "package" ; Trace } } }
char 2 sprite { frame { place { flags 0x06 depth 1 char 3 matrix 1 0 0 1 0 0 } } }
char 3 sprite { frame { } }
char 4 sprite { frame { } }
)");
    std::string t = "movie app characters 2 import \"lib\" \"Item\" 1 main { frame { " + Place(1, 1) +
                    Place(2, 1) + " } }\n";
    Play(t);
    for (int i = 0; i < 3 && !Root()->pData; ++i)
        KytUpdate(0); // the import is asked one walk later
    ASSERT_TRUE(Root()->pData);
    std::vector<std::string> traces;
    for (const std::string& l : draw.log)
        if (l.rfind("trace ", 0) == 0) traces.push_back(l);
    EXPECT_EQ(traces, (std::vector<std::string>{"trace package", "trace init part", "trace init item"}))
        << draw.Text();
}

// ---- text fields

TEST_F(DisplayTest, TextFieldsBindVariablesAndLayOutThroughTheHost) {
    // Four cases in one movie: v is bound to the variable score, lit to a name starting with a
    // dollar sign, e is empty, and ctr holds text wider than its box. The root's second frame
    // changes score.
    std::string t = R"(movie tx characters 6 main {
  frame { place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 100 0 name "v" }
          place { flags 0x26 depth 2 char 3 matrix 1 0 0 1 0 0 name "lit" }
          place { flags 0x26 depth 3 char 4 matrix 1 0 0 1 0 0 name "e" }
          place { flags 0x26 depth 4 char 5 matrix 1 0 0 1 100 0 name "ctr" } }
  frame { actions { Stop Push str "score" str "later" ; SetVariable } } }
char 1 font { name "Sans" glyphs ; }
char 2 text { bounds 0 0 100 20 font 1 align 0 colour 0xff000000 height 12 text "initial" var "score" }
char 3 text { bounds 0 0 100 20 font 9 text "x" var "$lit" }
char 4 text { bounds 0 0 100 20 font -1 text "" }
char 5 text { bounds 0 0 100 20 font 1 text "twelve chars" }
)";
    KytCIH* pRoot = Play(t);
    KytValue* v = gKytActionInterpreter.getVariable(pRoot, nullptr, "score", 1, 1, 0);
    ZoStringC s;
    v->toString(s);
    EXPECT_STREQ(s.c_str(), "initial") << "the variable is created with the initial text";
    KytCIH* e = Child(pRoot, "e");
    KytCIH* ctr = Child(pRoot, "ctr");
    ASSERT_TRUE(e && ctr);
    // The box alignment is set on the instances by hand. It decides which way a box changes size:
    // ctr grows from 100 to 120 wide, 10 to each side, so its tx goes from 100 to 90.
    static_cast<KytCharacterTextInst*>(e->pData)->eBoxAlignment = KytStringAlignment_Left;
    static_cast<KytCharacterTextInst*>(ctr->pData)->eBoxAlignment = KytStringAlignment_Center;
    draw.log.push_back("render");
    KytRender();
    draw.log.push_back("render, nothing changed");
    KytRender();
    auto* et = static_cast<KytCharacterTextInst*>(e->pData);
    EXPECT_EQ(et->rBounds.fRight, 4.0f);
    EXPECT_EQ(et->rBounds.fBottom, 4.0f);
    EXPECT_EQ(ctr->matrix.tx, 90.0f) << "grown by 20 about its centre";
    // Runs the root's second frame, which sets score to "later"; the field has to pick it up by
    // the next render.
    KytUpdate(33);
    draw.log.push_back("render after the variable changed");
    KytRender();
    ExpectGolden("text", draw.Text());
}

// ---- placement properties

TEST_F(DisplayTest, PlacementPropertiesReadWhatWasWritten) {
    std::string t = "movie pp characters 4 main { frame { " + Place(1, 2, "name \"c\"", 0x26) +
                    Place(2, 3, "name \"e\"", 0x26) +
                    " } }\nchar 1 shape { bounds 0 0 100 50 }\nchar 2 sprite { frame { " + Place(1, 1) +
                    " } }\nchar 3 sprite { frame { } }\n";
    KytCIH* pRoot = Play(t);
    KytCIH* c = Child(pRoot, "c");
    ASSERT_NE(c, nullptr);
    auto Reset = [&] {
        c->matrix = KytMatrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        c->cxform = KytCXForm{{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    };
    using P = KytProceduralProperty;
    // A written rotation above 180 loses one turn, 270 to -90 and 540 to 180, while -200 is read
    // back as it was. Alpha is held at 0 from below but not at 100 from above. Visible turns true
    // above 0.5, so 0.5 itself is false and 0.51 true.
    struct {
        const char* szWhat;
        P eSet;
        float fSet;
        P eGet;
        float fWant;
    } rows[] = {
        {"_x", KytProceduralProperty_X, 12.25f, KytProceduralProperty_X, 12.25f},
        {"_y", KytProceduralProperty_Y, -3.5f, KytProceduralProperty_Y, -3.5f},
        {"_xscale 50", KytProceduralProperty_XScale, 50.0f, KytProceduralProperty_XScale, 50.0f},
        {"_rotation 270", KytProceduralProperty_Rotation, 270.0f, KytProceduralProperty_Rotation, -90.0f},
        {"_rotation 540", KytProceduralProperty_Rotation, 540.0f, KytProceduralProperty_Rotation, 180.0f},
        {"_rotation -200", KytProceduralProperty_Rotation, -200.0f, KytProceduralProperty_Rotation, -200.0f},
        {"_alpha -10", KytProceduralProperty_Alpha, -10.0f, KytProceduralProperty_Alpha, 0.0f},
        {"_alpha 150", KytProceduralProperty_Alpha, 150.0f, KytProceduralProperty_Alpha, 150.0f},
        {"_visible 0.5", KytProceduralProperty_Visible, 0.5f, KytProceduralProperty_Visible, 0.0f},
        {"_visible 0.51", KytProceduralProperty_Visible, 0.51f, KytProceduralProperty_Visible, 1.0f},
        {"_width 50", KytProceduralProperty_Width, 50.0f, KytProceduralProperty_Width, 50.0f},
        {"_height 100", KytProceduralProperty_Height, 100.0f, KytProceduralProperty_Height, 100.0f},
        {"red offset", KytProceduralProperty_RedOffset, 51.0f, KytProceduralProperty_RedOffset, 51.0f},
    };
    for (auto& r : rows) {
        Reset();
        c->setProceduralProperty(r.eSet, r.fSet, true);
        EXPECT_FLOAT_EQ(c->GetProceduralProperty(r.eGet), r.fWant) << r.szWhat;
        // Counts on the order of the enum: the properties up to Alpha set the change mark, the
        // later ones do not. The mark is cleared afterwards so that the next row starts without
        // it.
        EXPECT_EQ(c->mbASChange, r.eSet <= KytProceduralProperty_Alpha ? 1u : 0u) << r.szWhat;
        c->mbASChange = 0;
    }
    Reset();
    c->setProceduralProperty(KytProceduralProperty_XScale, 50.0f, true);
    EXPECT_EQ(c->matrix.a, 0.5f);
    Reset();
    c->setProceduralProperty(KytProceduralProperty_XScale, 200.0f, true);
    c->setProceduralProperty(KytProceduralProperty_Rotation, 90.0f, true);
    EXPECT_FLOAT_EQ(c->GetProceduralProperty(KytProceduralProperty_XScale), 200.0f);
    Reset();
    c->setProceduralProperty(KytProceduralProperty_Width, 0.0f, true);
    // A column of zeros would lose the clip's rotation, so a small positive scale stands in for 0.
    EXPECT_FLOAT_EQ(c->matrix.a, 0.011322573f) << "never a zero scale";
    // a is exactly 0 while b is not: the scale reads the column's length.
    Reset();
    // Column (0, 2) has length 2 and column (-3, 0) length 3, hence 200 and 300. Turned this way,
    // the shape's height of 50 lies along x, so the width is 50 * 3 = 150.
    c->matrix = KytMatrix{0.0f, 2.0f, -3.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(c->GetProceduralProperty(KytProceduralProperty_XScale), 200.0f);
    EXPECT_EQ(c->GetProceduralProperty(KytProceduralProperty_YScale), 300.0f);
    EXPECT_FLOAT_EQ(c->GetProceduralProperty(KytProceduralProperty_Width), 150.0f);
    c->setProceduralProperty(KytProceduralProperty_Width, 300.0f, true);
    EXPECT_FALSE(std::isnan(c->matrix.a) || std::isnan(c->matrix.c));
    Reset();
    KytCIH* e = Child(pRoot, "e");
    // There is nothing to measure in an empty clip, so no scale could give a width of 30 and the
    // matrix stays as it was.
    e->setProceduralProperty(KytProceduralProperty_Width, 30.0f, true);
    EXPECT_EQ(e->matrix.a, 1.0f) << "an empty clip's width cannot be set";
    // getBounds: parent space.
    c->matrix.tx = 100.0f;
    KytRect r;
    c->getBoundingRect(&r);
    EXPECT_EQ(r.fLeft, 100.0f);
    EXPECT_EQ(r.fRight, 200.0f);
}

// ---- paths, clip events and classes on real timelines

namespace {

// Keeps the script's lines, cut after the six characters of "trace ". The filter looks at the
// whole line, and an empty filter lets each trace through.
std::vector<std::string> Traces(const std::vector<std::string>& log, const std::string& contains = "") {
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.rfind("trace ", 0) == 0 && l.find(contains) != std::string::npos) out.push_back(l.substr(6));
    return out;
}

} // namespace

// A variable "v" in the root, in c and in c's child g tells which target
// a SetTarget in g reached; an unnamed clip is named by its depth once a
// path is built through it.
TEST_F(DisplayTest, SetTargetClimbsOnePairAndUnnamedClipsAreNamedByDepth) {
    // Five lookups from g, the clip two levels below the root. "../.." and "../../.." reach c, "/"
    // and "/c" leave the target at g, and _root gets to the root, so v reads in c, in c, in g, in
    // g, in root.
    std::string t = R"(movie paths characters 5 main {
  frame { actions { Push str "v" str "in root" ; SetVariable }
          place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 0 0 name "c" }
          place { flags 0x06 depth 5 char 4 matrix 1 0 0 1 0 0 } }
  frame { actions { Stop Push str "instance5" ; GetVariable TargetPath Trace } } }
char 2 sprite { frame { actions { Push str "v" str "in c" ; SetVariable }
                        place { flags 0x26 depth 1 char 3 matrix 1 0 0 1 0 0 name "g" } } }
char 3 sprite { frame { actions { Stop Push str "v" str "in g" ; SetVariable
  SetTarget "../.." Push str "v" ; GetVariable Trace SetTarget ""
  SetTarget "../../.." Push str "v" ; GetVariable Trace SetTarget ""
  SetTarget "/" Push str "v" ; GetVariable Trace SetTarget ""
  SetTarget "/c" Push str "v" ; GetVariable Trace SetTarget ""
  SetTarget "_root" Push str "v" ; GetVariable Trace SetTarget "" } } }
char 4 sprite { frame { actions { Stop Push str "this" ; GetVariable TargetPath Trace } } }
)";
    Play(t);
    // Frame 2 of the root asks for instance5 by name. That works because the clip's own frame had
    // its path built before, which gave it the name.
    KytUpdate(33);
    EXPECT_EQ(Traces(draw.log), (std::vector<std::string>{"in c", "in c", "in g", "in g", "in root",
                                                          "_level0.instance5", "_level0.instance5"}))
        << "\"../..\" and \"../../..\" climb one; \"/\" and \"/c\" stay";
    KytCIH* p = Child(Root(), "instance5");
    ASSERT_NE(p, nullptr) << "entered in its parent under that name";
    EXPECT_EQ(p->nDepth, 5);
}

// A loaded movie gets EnterFrame then Load on its first tick; a clip it
// places gets Load only. The handlers live on the MovieClip prototype, so
// they are there before either first tick.
TEST_F(DisplayTest, ALoadedMovieGetsEnterFrameThenLoadAndAPlacedClipLoadOnly) {
    // The movie in level 0 is there to install the handlers. Being on the prototype they also fire
    // for level 0 itself, which is why the checks filter by _level5.
    Play(R"(movie base main { frame { actions { Stop
  Push str "MovieClip" ; GetVariable Push str "prototype" ; GetMember
  Push str "onEnterFrame" ; DefineFunction "" ; { Push str "enter " str "this" ; GetVariable TargetPath Add2 Trace }
  SetMember
  Push str "MovieClip" ; GetVariable Push str "prototype" ; GetMember
  Push str "onLoad" ; DefineFunction "" ; { Push str "load " str "this" ; GetVariable TargetPath Add2 Trace }
  SetMember } } })");
    host.Add(R"(movie lib characters 3 main { frame { actions { Stop Push str "frame" ; Trace }
  place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 0 0 name "c" } } }
char 2 sprite { frame { actions { Stop } } }
)");
    draw.log.clear();
    KytLoadAnimation("lib", "_level5");
    KytUpdate(33);
    // load _level5.c has no enter in front of it, since the clip was placed during this tick and
    // gets its first EnterFrame in the next update.
    EXPECT_EQ(Traces(draw.log, "_level5"),
              (std::vector<std::string>{"enter _level5", "load _level5", "load _level5.c"}));
    draw.log.clear();
    KytUpdate(33);
    EXPECT_EQ(Traces(draw.log, "_level5"), (std::vector<std::string>{"enter _level5.c", "enter _level5"}))
        << "EnterFrame goes to the front: the child, ticked after its movie, runs first";
}

// The constructor of a registered class sees the clip after one tick: its
// first frame placed, its frame number 1; the frame's actions run after it.
TEST_F(DisplayTest, ARegisteredClassConstructsAfterOneTick) {
    // The class is registered in the root's first frame and the clip placed in its second, because
    // the class has to be known when the linked character is placed.
    std::string t = R"(movie cls characters 4 export "Item" 2 main {
  frame { actions { Stop
    DefineFunction "Item" ; {
      Push str "ctor " str "this" ; GetVariable Push str "_currentframe" ; GetMember Add2 Trace
      Push str "this" ; GetVariable Push str "kid" ; GetMember TargetPath Trace
      Push str "this" ; GetVariable Push str "made" int 1 ; SetMember }
    Push str "Item" ; GetVariable Push str "Item" int 2 str "Object" ; GetVariable
    Push str "registerClass" ; CallMethod Pop } }
  frame { place { flags 0x26 depth 1 char 2 matrix 1 0 0 1 0 0 name "c" } } }
char 2 sprite { frame { actions { Stop Push str "frame" ; Trace }
                        place { flags 0x26 depth 1 char 3 matrix 1 0 0 1 0 0 name "kid" } }
                frame { } }
char 3 sprite { frame { } }
)";
    KytCIH* pRoot = Play(t);
    // The root stopped itself in its first frame; set going again, the update enters the frame
    // that places c.
    pRoot->getSpriteInstBase()->bIsPlaying = 1;
    draw.log.clear();
    KytUpdate(33);
    EXPECT_EQ(Traces(draw.log), (std::vector<std::string>{"ctor 1", "_level0.c.kid", "frame"}));
    KytCIH* c = Child(pRoot, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->getHasClass());
    KytValue* v = gKytActionInterpreter.getVariable(pRoot, nullptr, "c.made", 1, 1, 0);
    EXPECT_EQ(v->toInteger(), 1);
}

// An init action for id 0 runs every time its frame is carried out; one
// for a character only once per load.
TEST_F(DisplayTest, InitActionZeroRunsEveryTimeItsFrameRuns) {
    std::string t = R"(movie ia period 33 characters 2 main { frame { }
  frame { initaction 0 { Push str "zero" ; Trace } initaction 1 { Push str "one" ; Trace } }
  frame { } }
char 1 sprite { frame { } }
)";
    Play(t);
    // Starting from frame 0, six updates show frames 1, 2, 0, 1, 2, 0. The init frame is carried
    // out twice, which gives zero twice and one once.
    for (int i = 0; i < 6; ++i)
        KytUpdate(33);
    EXPECT_EQ(Traces(draw.log), (std::vector<std::string>{"zero", "one", "zero"}));
}

// A movie named by GetUrl2 (a ".kyt" URL and a level) loads into that level:
// the screens the game queues (pause, post-race menu) come this way.
TEST_F(DisplayTest, GetUrl2LoadsAKytMovieIntoALevel) {
    Play(R"(movie a period 33 main { frame { actions { Push str "b.kyt" str "_level4" ; GetUrl2 Stop } } })");
    // Movie b is added after Play, so the request has to come during the update and not while a is
    // loaded.
    host.Add(R"(movie b period 33 main { frame { actions { Push str "b0" ; Trace Stop } } })");
    draw.log.clear();
    KytUpdate(66);
    EXPECT_EQ(Traces(draw.log), (std::vector<std::string>{"b0"}));
}

// A movie loaded into level 0 by the root's own frame goes on playing in the
// same update and keeps what is left of it.
TEST_F(DisplayTest, AMovieLoadedIntoLevelZeroTakesTheLeftoverTime) {
    // Frame 1 of a loads b over its own level. 70 ms holds two steps of 33: the first runs that
    // frame, the second is b's second frame, and 4 ms stay over. Had b's period of 50 been read in
    // between, the clock would not stand at 66.
    Play(R"(movie a period 33 main { frame { } frame { actions { GetUrl "b.kyt" "_level0" } } })");
    host.Add(R"(movie b period 50 main { frame { actions { Push str "b0" ; Trace } }
  frame { actions { Push str "b1" ; Trace } } frame { actions { Stop } } })");
    draw.log.clear();
    u32 nStart = gnCurTick;
    KytUpdate(70);
    EXPECT_EQ(Traces(draw.log), (std::vector<std::string>{"b0", "b1"})) << "the second frame is b's";
    EXPECT_EQ(gnCurTick - nStart, 66u) << "at a's period, read once per update";
    KytCIH* r = Root();
    ASSERT_TRUE(r && r->pData);
    EXPECT_STREQ(static_cast<KytCharacterAnimationInst*>(r->pData)->pFile->mName.c_str(), "b");
    EXPECT_EQ(static_cast<KytCharacterAnimationInst*>(r->pData)->nLeftoverTime, 4u);
}

// Bounds leave masks out: a clip masked by a shape ten times its size spans
// its own shape only.
TEST_F(DisplayTest, BoundsLeaveMasksOut) {
    // The mask covers 100 by 100 and is left out; shape 1 at depth 2, inside the masked range,
    // gives the box of 10 by 10.
    std::string t = "movie bm characters 4 main { frame { " + Place(1, 2, "name \"c\"", 0x26) +
                    " } }\nchar 1 shape { bounds 0 0 10 10 }\nchar 2 sprite { frame { " +
                    Place(1, 3, "clipdepth 5", 0x46) + Place(2, 1) +
                    " } }\nchar 3 shape { bounds 0 0 100 100 }\n";
    KytCIH* c = Child(Play(t), "c");
    ASSERT_NE(c, nullptr);
    KytRect r;
    c->getBoundingRect(&r);
    EXPECT_EQ(r.fRight, 10.0f);
    EXPECT_EQ(r.fBottom, 10.0f);
}

// More buttons drawn than the button list holds: the rest take no input,
// each refusal said once.
TEST_F(DisplayTest, AFullButtonListRefusesTheRest) {
    KytInitParmsT p;
    // Three buttons for a list of two: the third is refused when it is drawn, and its drawing goes
    // on.
    p.iMaxButtonInstances = 2;
    std::string t = "movie bl characters 3 main { frame { " + Place(1, 2) + Place(2, 2) + Place(3, 2) +
                    " } }\nchar 1 shape { bounds 0 0 10 10 }\n"
                    "char 2 button { record 1 1 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 }\n";
    Play(t, &p);
    draw.log.clear();
    KytRender();
    EXPECT_EQ(gpPool->mBILCount, 2);
    EXPECT_EQ(
        std::count(draw.log.begin(), draw.log.end(), "Kyt: button list full (2), button takes no input"), 1);
    EXPECT_EQ(std::count(draw.log.begin(), draw.log.end(), "draw bl 1 op 0"), 3) << "all three still drawn";
}

// Indexes the loader does not check are checked where used: a static-text
// run's font and glyphs, a button record's character, a placed character.
TEST_F(DisplayTest, IndexesOutsideTheirTablesDrawAndPlaceNothing) {
    // Bad indexes stand beside good ones. The text runs name font 99, shape 1 in place of a font,
    // and font 4 with glyphs 0, 7 and -1, where 0 is the one entry it has. The button records name
    // 99, 0 and 1. Depths 3 and 4 ask for characters 99 and 0, which cannot be placed, and an init
    // action names 99 as well.
    std::string t = R"(movie ix characters 6 main { frame {
  place { flags 0x06 depth 1 char 2 matrix 1 0 0 1 0 0 }
  place { flags 0x06 depth 2 char 3 matrix 1 0 0 1 0 0 }
  place { flags 0x06 depth 3 char 99 matrix 1 0 0 1 0 0 }
  place { flags 0x06 depth 4 char 0 matrix 1 0 0 1 0 0 }
  initaction 99 { Push str "init 99" ; Trace } } }
char 1 shape { bounds 0 0 10 10 }
char 2 statictext { bounds 0 0 50 10 matrix 1 0 0 1 0 0
  record 99 1 1 1 1 0 0 0 0 0 0 1 0 10 ;
  record 1 1 1 1 1 0 0 0 0 0 0 1 0 10 ;
  record 4 1 1 1 1 0 0 0 0 0 0 1 0 10 7 10 -1 10 ; }
char 3 button { record 1 99 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 record 1 0 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0
                record 1 1 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 }
char 4 font { name "Sans" glyphs 1 ; }
)";
    KytCIH* pRoot = Play(t);
    KytDisplayListState* s = pRoot->getSpriteInstBase()->displayList.getState();
    EXPECT_EQ(s->findDepth(3), nullptr);
    EXPECT_EQ(s->findDepth(4), nullptr);
    for (u32 nOpt : {0u, 4u}) {
        gKytOptFlags = nOpt;
        draw.log.clear();
        KytRender();
        std::vector<std::string> draws;
        for (const std::string& l : draw.log)
            if (l.rfind("draw ", 0) == 0) draws.push_back(l.substr(0, l.find(" op")));
        EXPECT_EQ(draws, (std::vector<std::string>{"draw ix 1", "draw ix 1"}))
            << "the font's one good glyph and the button's one good record";
    }
    KytRect r;
    // The static text's declared bounds, 0 to 50, give the right edge, whatever its runs can draw.
    pRoot->getBoundingRect(&r);
    EXPECT_EQ(r.fRight, 50.0f);
}

// With a frame period of 0 each update runs one frame whose timers tick by
// the update's milliseconds (a step of 0 would never fire them).
TEST_F(DisplayTest, PeriodZeroTicksTimersByTheUpdate) {
    // The interval is 100 and a timer fires below 0, not at 0, so two updates of 50 are not
    // enough.
    Play(R"(movie p0 period 0 main { frame { actions { Stop
  DefineFunction "t" ; { Push str "fired" ; Trace }
  Push int 100 str "t" ; GetVariable Push int 2 str "setInterval" ; CallFunction Pop } } })");
    std::vector<int> fired;
    for (int i = 1; i <= 3; ++i) {
        draw.log.clear();
        KytUpdate(50);
        if (!Traces(draw.log).empty()) fired.push_back(i);
    }
    EXPECT_EQ(fired, std::vector<int>{3}) << "100, 50, 0, then below 0";
}
