// Objects, prototypes, the extension-object kit, "registerClass" and the
// member encodings.
#include "support.h"

#include "Kyt/Kyt.h"
#include "Kyt/KytExtObject.h"
#include "Kyt/KytGC.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytString.h"

using namespace kyttest;

namespace {

// A game extension as the adapters build them.
class Adapter : public KytExtObject {
  public:
    Adapter() : KytExtObject(2) {}
    const char* GetName() override { return "Adapter"; }
    // The key is stored as "Double", while the tests ask for "double" and "DOUBLE" as well, so
    // member names of an extension have to match without regard to case.
    void Initialize() override { SetFunction("Double", CreateNewKytFunction(&Double)); }

    // Arguments come from the runtime's argument stack through GetParam, with nArgs giving their
    // count. A count other than one yields undefined, and so does a null from GetParam, which the
    // test relies on when it passes the undefined value as the single argument.
    static KytValue* Double(KytValue*, int nArgs) {
        if (nArgs != 1) return GetUndefinedValue();
        KytValue* p = GetParam(0);
        return p ? KytValueFactory::CreateInteger(p->toInteger() * 2) : GetUndefinedValue();
    }
};

// Goes through the virtual lookup a script would use, so it also finds what an extension or the
// global object answers without storing it. Own, by contrast, is used below to check what an
// object really holds.
KytValue* Member(KytValue* p, const char* szName) {
    ZoStringC s(szName);
    return p->objectMemberLookup(nullptr, &s);
}

// The result says whether the write was accepted, not whether the value was stored: writing over
// an extension method returns true and changes nothing.
bool Write(KytValue* p, const char* szName, KytValue* v) {
    ZoStringC s(szName);
    return p->objectMemberSet(nullptr, &s, v);
}

class ExtensionTest : public RuntimeTest {
  protected:
    // Invokes the native function pointer directly with a null object, so pFunction must be a
    // native function. The result gets its reference before PopArgs, so that letting go of the
    // arguments cannot take the result with it. That reference stays in mResults until TearDown,
    // which lets tests use the return value without releasing it.
    KytValue* Call(KytValue* pFunction, const std::vector<KytValue*>& args) {
        PushArgs(args);
        KytValue* r = pFunction->c_nativefunction()->pFunc(nullptr, int(args.size()));
        r->AddRef();
        PopArgs();
        mResults.push_back(r);
        return r;
    }
    // References taken by Call are dropped before the base class does its own teardown.
    void TearDown() override {
        for (KytValue* r : mResults)
            r->Release();
        RuntimeTest::TearDown();
    }
    std::vector<KytValue*> mResults;
};

TEST_F(ExtensionTest, ScriptsCanAddFieldsButNotReplaceMethods) {
    auto* a = new Adapter();
    // The recorded size has to cover the whole derived object, not just its KytExtObject base.
    EXPECT_EQ(a->mnObjectSize, sizeof(Adapter));
    KytRegisterExtension(a);
    // The test never calls Initialize itself, so this lookup finds a method only if the runtime
    // has run it by now.
    KytValue* method = Member(a, "double");
    ASSERT_NE(method, nullptr);
    ASSERT_TRUE(method->isNativeFunction());

    EXPECT_TRUE(Write(a, "DOUBLE", Int(1)));
    EXPECT_EQ(Member(a, "Double"), method);
    EXPECT_TRUE(Write(a, "score", Int(5)));
    EXPECT_EQ(Member(a, "score")->toInteger(), 5);

    // 21 doubles to 42; the next two calls take the undefined paths, one through the argument's
    // value and one through a count of 0.
    EXPECT_EQ(Call(method, {Int(21)})->toInteger(), 42);
    EXPECT_EQ(Call(method, {gpUndefinedValue}), gpUndefinedValue);
    EXPECT_EQ(Call(method, {}), gpUndefinedValue);

    // Through "_global": the extension answers and cannot be replaced.
    EXPECT_EQ(Member(gpGlobalGlobalObject, "adapter"), a);
    // The write is accepted but leaves no member behind, as the Own check shows. That matters
    // after unregistering: a stored 1 would then surface under this name instead of null.
    EXPECT_TRUE(Write(gpGlobalGlobalObject, "Adapter", Int(1)));
    EXPECT_EQ(Member(gpGlobalGlobalObject, "Adapter"), a);
    EXPECT_EQ(Own(gpGlobalGlobalObject, "Adapter"), nullptr);
    EXPECT_TRUE(Write(gpGlobalGlobalObject, "plain", Int(2)));
    EXPECT_EQ(Own(gpGlobalGlobalObject, "plain")->toInteger(), 2);

    KytUnRegisterExtension(a);
    EXPECT_EQ(Member(gpGlobalGlobalObject, "Adapter"), nullptr);
}

TEST_F(ExtensionTest, RecordsAreFilledThroughTheInterpretersAssignment) {
    KytObject* record = KytExtObject::CreateNewKytObject(4);
    EXPECT_TRUE(record->isObject());
    ZoStringC name("speed");
    KytValue* v = Int(3);
    KytExtObject::SetVariable(record, &name, v);
    // Comparing pointers shows that the record holds the very value passed in, not a copy.
    EXPECT_EQ(Own(record, "speed"), v);
}

TEST_F(ExtensionTest, RegisterClassChecksItsArguments) {
    KytObject* plain = new KytObject(KytVFT_Object, 8);
    KytValue* registerClass = Member(plain, "registerClass");
    EXPECT_EQ(registerClass, gpObjRegistrationFunc);
    // On a plain object this name is matched with its case, unlike the members of an extension.
    EXPECT_EQ(Member(plain, "RegisterClass"), nullptr);

    // The test's own reference keeps ctor alive through the whole table, including the last case,
    // which takes it out of the registry.
    KytValue* ctor = new KytNativeFunction(_constructorObject);
    ctor->AddRef();
    struct Case {
        const char* what;
        std::vector<KytValue*> args;
        bool bResult;
        bool bRegistered;
    };
    // The cases run in order against one registry, and bRegistered is the state after each call.
    // The last case depends on the one before it: passing undefined for "cls" removes the class
    // registered as "Cls" and still returns true.
    const Case cases[] = {
        {"no arguments", {}, false, false},
        {"one argument", {Str("Cls")}, false, false},
        {"number as name", {Int(3), ctor}, false, false},
        {"name and constructor", {Str("Cls"), ctor}, true, true},
        {"name and undefined", {Str("cls"), gpUndefinedValue}, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(registerClass, c.args)->toBool(), c.bResult) << c.what;
        ZoStringC name("Cls");
        // The table pointer is tested first because it may be null while no class has been
        // registered.
        bool bRegistered = gpObjRegistrationHash && gpObjRegistrationHash->Lookup(&name) == ctor;
        EXPECT_EQ(bRegistered, c.bRegistered) << c.what;
    }
    // The registry keeps what it holds alive across collections.
    Call(registerClass, {Str("Kept"), ctor});
    // With this reference gone, the "Kept" entry is what must carry ctor through the drain and the
    // collection.
    ctor->Release();
    Drain();
    KytGC::CleanUnreachable();
    EXPECT_TRUE(IsLive(ctor));
}

TEST_F(RuntimeTest, UrlEncodingListsMembersInSlotOrder) {
    KytObject* o = new KytObject(KytVFT_Object, 8);
    o->AddRef();
    EXPECT_STREQ(o->urlEncode().c_str(), "");
    Put(o, "a", Int(1));
    Put(o, "b", Str("x"));
    // Stored like the others, yet expected to be missing from the encoded text.
    Put(o, "prototype", Int(9));
    EXPECT_STREQ(o->urlEncode().c_str(), "a=1&b=x");
    EXPECT_STREQ(gpUndefinedValue->urlEncode().c_str(), "");

    KytObject* clip = new KytObject(KytVFT_Object, 8);
    clip->AddRef();
    Put(clip, "_a", Int(1));
    Put(clip, "_type", Str("x"));
    Put(clip, "b", Int(2));
    Put(clip, "_f", new KytNativeFunction(_constructorObject));
    // One of the four members is written: "b" has no leading underscore, "_f" holds a function,
    // and "_type" is left out despite its underscore.
    EXPECT_STREQ(clip->urlEncodeCustomRender().c_str(), "_a=1");
    o->Release();
    clip->Release();
}

TEST_F(RuntimeTest, InterfacesFoundThroughThePrototypeChainAndLoopsEnd) {
    KytObject* o = new KytObject(KytVFT_Object, 8);
    KytObject* mid = new KytObject(KytVFT_Object, 8);
    KytObject* iface = new KytObject(KytVFT_Object, 8);
    KytObject* stranger = new KytObject(KytVFT_Object, 8);
    o->AddRef();
    // Builds the chain o, mid, iface, so the interface is found two links up and not on the
    // object's direct prototype.
    Put(o, "__proto__", mid);
    Put(mid, "__proto__", iface);
    EXPECT_TRUE(o->DoesImplementObject(iface));
    EXPECT_FALSE(o->DoesImplementObject(stranger));
    // Starts at -1 so that the 0 checked below proves the call wrote the count even though it
    // returned null.
    int n = -1;
    EXPECT_EQ(o->GetImplementedObjects(&n), nullptr);
    EXPECT_EQ(n, 0);
    // A loop of "__proto__" links ends the walk.
    Put(iface, "__proto__", mid);
    EXPECT_FALSE(o->DoesImplementObject(stranger));
    o->Release();
}

TEST_F(RuntimeTest, ExternWritesGoToTheHostAndItIsPermanent) {
    EXPECT_TRUE(Write(gpExternValue, "score", Int(12)));
    EXPECT_TRUE(Write(gpExternValue, "name", Str("Ann")));
    ASSERT_EQ(gHost.externWrites.size(), 2u);
    // The host receives text, so the integer 12 arrives as "12", and the writes are recorded in
    // the order they were made.
    EXPECT_EQ(gHost.externWrites[0], std::make_pair(std::string("score"), std::string("12")));
    EXPECT_EQ(gHost.externWrites[1], std::make_pair(std::string("name"), std::string("Ann")));
    gpExternValue->Release();
    gpExternValue->AddRef();
    EXPECT_EQ(gpExternValue->getRefCount(), 4095u);
}

TEST_F(RuntimeTest, PrototypeKeepsItsConstructorLink) {
    KytPrototype* proto = new KytPrototype(8);
    proto->AddRef();
    KytValue* ctor = new KytNativeFunction(_constructorObject);
    EXPECT_TRUE(Write(proto, "__constructor__", ctor));
    EXPECT_EQ(Member(proto, "__constructor__"), ctor);
    // A new value starts with no references, so this 1 is the link's own; the lookup above added
    // none.
    EXPECT_EQ(ctor->getRefCount(), 1u);
    // The name must match in case: this spelling is refused and nothing is stored under it.
    EXPECT_FALSE(Write(proto, "__Constructor__", ctor));
    EXPECT_EQ(Member(proto, "__Constructor__"), nullptr);
    // Gives up the link's reference while proto itself still exists, taking the constructor's
    // count from 1 to 0.
    proto->DestroyGCPointers();
    EXPECT_EQ(ctor->getRefCount(), 0u);
    proto->Release();
}

} // namespace
