// The start-up object graph and name lookup.
#include "support.h"

#include "Kyt/Kyt.h"
#include "Kyt/KytExtObject.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytKey.h"
#include "Kyt/KytMathObj.h"
#include "Kyt/KytRenderingContext.h"
#include "Kyt/KytStage.h"
#include "Kyt/KytStringPool.h"

using namespace kyttest;

namespace {

// Wraps the name in a ZoStringC for findChild, which takes a pointer to one. The context is null
// unless a test passes a value; with one, the answer can differ for the same object and name, as
// the tests with an Array prototype and with undefined show.
KytValue* Find(KytValue* from, const char* szName, KytValue* context = nullptr) {
    ZoStringC s(szName);
    return from->findChild(&s, context);
}

// Adds one plain object as the place to look names up from. It is made once the base has set up
// and the fixture holds one reference to it, given back before the base tears down; a test need
// not release it.
class GlobalsTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        mpObject = new KytObject(KytVFT_Object, 8);
        mpObject->AddRef();
    }
    void TearDown() override {
        mpObject->Release();
        RuntimeTest::TearDown();
    }
    KytObject* mpObject = nullptr;
};

TEST_F(GlobalsTest, BuiltInClassesHaveConstructorsAndPrototypes) {
    const char* names[] = {"Object",    "Array", "Sound",    "Color", "Date",  "TextFormat",
                           "MovieClip", "XML",   "LoadVars", "Error", "String"};
    // Three ways to the same value: the prototype member of Object and the two globals. The
    // identity matters to the loop below, which compares against objectProto.
    KytValue* objectProto = Own(Own(gpGlobalGlobalObject, "Object"), "prototype");
    ASSERT_NE(objectProto, nullptr);
    EXPECT_EQ(objectProto, gpObjectPrototype);
    EXPECT_EQ(objectProto, gpGlobalObjectPrototype);
    for (const char* name : names) {
        KytValue* ctor = Own(gpGlobalGlobalObject, name);
        ASSERT_NE(ctor, nullptr) << name;
        EXPECT_TRUE(ctor->isNativeFunction()) << name;
        EXPECT_GE(ctor->getGCRoot(), 1u) << name;
        KytValue* proto = Own(ctor, "prototype");
        ASSERT_NE(proto, nullptr) << name;
        EXPECT_TRUE(proto->isPrototype()) << name;
        EXPECT_FALSE(proto->getAllowsDelayedDeletion()) << name;
        // A prototype starts without a __proto__ of its own, so a walk up from it stops there. The
        // constructor is linked instead: its __proto__ is the Object prototype, except for Object
        // itself, which has none.
        EXPECT_EQ(proto->GetNativeHashVirtual()->mp__proto__, nullptr) << name;
        EXPECT_EQ(Own(ctor, "__proto__"), proto == objectProto ? nullptr : objectProto) << name;
    }
    // The lower-case name finds the MovieClip constructor, as members of _global match in any
    // case.
    EXPECT_EQ(Own(Own(gpGlobalGlobalObject, "movieclip"), "prototype"), gpGlobalMovieclipPrototype);
    EXPECT_EQ(gIdentityMatrix.a, 1.0f);
    EXPECT_EQ(gIdentityCXForm.scale[0], 1.0f);
    EXPECT_EQ(gIdentityCXForm.translate[3], 0.0f);
}

TEST_F(GlobalsTest, AMemberOnlyOnTheObjectPrototypeIsNotFoundFromTheArrayPrototype) {
    Put(gpObjectPrototype, "shared", Int(1));
    KytValue* arrayProto = Own(Own(gpGlobalGlobalObject, "Array"), "prototype");
    // The search starts at the Array prototype given as context and ends there, since that
    // prototype has no __proto__. Below, mpObject gets a link to the Object prototype, and the
    // same name gives 1.
    EXPECT_EQ(Find(mpObject, "shared", arrayProto), nullptr);
    Put(mpObject, "__proto__", gpObjectPrototype);
    EXPECT_EQ(Find(mpObject, "shared")->toInteger(), 1);
}

TEST_F(GlobalsTest, SpecialNamesMatchExactly) {
    struct Case {
        const char* szName;
        KytValue* pExpected;
    };
    KytValue* member = Int(7);
    // Members under names that nearly match a special one. If the special names were matched in
    // any case, or "_level05" were read as level 5, the lookup would answer something other than
    // this member.
    for (const char* name : {"_level25", "THIS", "_Level3", "Ke", "_level05"})
        Put(mpObject, name, member);
    const Case cases[] = {
        {"_target", nullptr},
        {"Mouse", gpUndefinedValue},
        {"Key", gpGlobalKeyObject},
        {"Math", gpGlobalMathObject},
        {"Stage", gpGlobalStageObject},
        {"String", gpGlobalStringObject},
        {"_global", gpGlobalGlobalObject},
        {"extern", gpExternValue},
        {"_parent", nullptr},
        {"_level25", member},
        {"THIS", member},
        {"_Level3", member},
        {"_level05", member},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(mpObject, c.szName), c.pExpected) << c.szName;
    // The length leaves out the terminator: 8 for "_level24", 4 for "this". The level names in the
    // table end at 24, so "_level25" is an ordinary name.
    EXPECT_NE(ObjectIndex::in_word_set("_level24", 8), nullptr);
    EXPECT_EQ(ObjectIndex::in_word_set("_level25", 8), nullptr);
    EXPECT_EQ(ObjectIndex::in_word_set("this", 4)->id, int(ObjectIndex::kThis));
}

// Asking for a level makes its holder at that depth, and asking again gives the same one. Levels
// are asked for as 3, 0, 24, yet the display list runs head, 0, 3: a new holder is linked in by
// depth, not at the end.
TEST_F(GlobalsTest, LevelNamesAskForTheirLevel) {
    KytValue* pNone = Find(mpObject, "_level3");
    EXPECT_TRUE(!pNone || pNone->isUndefined()) << "no player state yet";
    gpPool = new KytAnimationPoolData(KytInitParmsT());
    KytValue* p3 = Find(mpObject, "_level3");
    KytValue* p0 = Find(mpObject, "_level0");
    KytValue* p24 = Find(mpObject, "_level24");
    ASSERT_TRUE(p3->isCIH() && p0->isCIH() && p24->isCIH());
    EXPECT_EQ(p3->c_cih()->nDepth, 3);
    EXPECT_EQ(p24->c_cih()->nDepth, 24);
    EXPECT_EQ(Find(mpObject, "_level3"), p3);
    KytValue* p25 = Find(mpObject, "_level25");
    EXPECT_TRUE(!p25 || p25->isUndefined());
    KytCIH* pHead = gpPool->displayList.getState()->pHead;
    EXPECT_EQ(pHead->pNext, p0);
    EXPECT_EQ(p0->c_cih()->pNext, p3);
    gpPool->PreDestroy();
    delete gpPool;
    gpPool = nullptr;
}

class Registered : public KytExtObject {
  public:
    Registered() : KytExtObject(2) {}
    const char* GetName() override { return "shared"; }
    void Initialize() override {}
};

// The same name is stored in three places and uncovered from the bottom up: the extension hides
// the member of _global, then a member of the object itself hides the extension. With undefined as
// the context even the object's own member is not found.
TEST_F(GlobalsTest, MembersComeBeforeExtensionsAndExtensionsBeforeGlobal) {
    auto* ext = new Registered();
    KytRegisterExtension(ext);
    KytValue* global = Int(1);
    Put(gpGlobalGlobalObject, "shared", global);
    Put(gpGlobalGlobalObject, "onlyGlobal", global);
    EXPECT_EQ(Find(mpObject, "shared"), ext);
    EXPECT_EQ(Find(mpObject, "onlyglobal"), global);
    KytValue* member = Int(2);
    Put(mpObject, "Shared", member);
    EXPECT_EQ(Find(mpObject, "shared"), member);
    EXPECT_EQ(Find(mpObject, "nothing"), nullptr);
    EXPECT_EQ(Find(mpObject, "shared", gpUndefinedValue), nullptr);
    KytUnRegisterExtension(ext);
}

TEST_F(GlobalsTest, ThisIsTheTopOfTheThisStackOrADerivedObject) {
    KytObject* base = new KytObject(KytVFT_Object, 8);
    KytObject* derived = new KytObject(KytVFT_Object, 8);
    KytObject* other = new KytObject(KytVFT_Object, 8);
    Put(derived, "__proto__", base);
    // Members of mpObject give the two objects an owner; base is held through the __proto__ of
    // derived.
    Put(mpObject, "keepA", derived);
    Put(mpObject, "keepB", other);
    PushThis(base);
    EXPECT_EQ(Find(base, "this"), base);
    EXPECT_EQ(Find(derived, "this"), derived);
    // other is not derived from base, so it gets the top of the this stack, while derived answers
    // itself. Pushing a with object then changes the answer for other to that object.
    EXPECT_EQ(Find(other, "this"), base);
    PushWith(derived);
    EXPECT_EQ(Find(other, "this"), derived);
}

// Needs two links above this: t to p, and p to pp. With no link or only the first, super is
// undefined; with both it is pp, the prototype of the prototype.
TEST_F(GlobalsTest, SuperFollowsThePrototypeOfThis) {
    KytObject* t = new KytObject(KytVFT_Object, 8);
    KytObject* p = new KytObject(KytVFT_Object, 8);
    KytObject* pp = new KytObject(KytVFT_Object, 8);
    Put(mpObject, "t", t);
    PushThis(t);
    EXPECT_EQ(Find(t, "super"), gpUndefinedValue);
    Put(t, "__proto__", p);
    EXPECT_EQ(Find(t, "super"), gpUndefinedValue);
    Put(p, "__proto__", pp);
    EXPECT_EQ(Find(t, "super"), pp);
}

TEST_F(GlobalsTest, MovieClipChainEndsAtTheObjectPrototype) {
    EXPECT_TRUE(gpGlobalMovieclipPrototype->isMCInParentChain());
    Put(mpObject, "__proto__", gpGlobalMovieclipPrototype);
    EXPECT_TRUE(mpObject->isMCInParentChain());
    Put(mpObject, "__proto__", gpObjectPrototype);
    EXPECT_FALSE(mpObject->isMCInParentChain());
}

} // namespace
