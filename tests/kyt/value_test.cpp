// Script values: conversions, reference counting and the deferred-release
// queue, pooled numbers.
#include <cmath>
#include <functional>
#include <ostream>

#include "support.h"

#include "Kyt/Kyt.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytObject.h"
#include "Kyt/KytString.h"

using namespace kyttest;

namespace {

struct ConversionCase {
    const char* what;
    // A function rather than a value, because the rows are built when the suite is registered,
    // before SetUp has brought the pools up. It runs inside the test body.
    std::function<KytValue*()> make;
    s32 nInteger;
    float fFloat;
    bool bBool;
    const char* szText;
};

// Test listings show the case by its name, not its bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.what;
}

// Combines the full runtime fixture with one table row, so each conversion runs as its own test on
// a fresh value system.
class ConversionTest : public RuntimeTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, ConvertsByType) {
    const ConversionCase& c = GetParam();
    KytValue* v = c.make();
    // New values start in the release queue with no holder, and some rows give shared values such
    // as gpUndefinedValue. The reference taken here and dropped at the end leaves the counts as
    // they were.
    v->AddRef();
    EXPECT_EQ(v->toInteger(), c.nInteger);
    EXPECT_EQ(v->toFloat(), c.fFloat);
    EXPECT_EQ(v->toBool(), c.bBool);
    ZoStringC s;
    v->toString(s);
    EXPECT_STREQ(s.c_str(), c.szText);
    v->Release();
}

KytValue* StringObject(const char* sz) {
    return new KytStringObject(KytString::Create(sz));
}

// Integer and float parsing of text differ. "0x1F" is 31 as an integer but 0 as a float, which
// stops at the 'x'. "2.5e2x" is 2 as an integer and 250 as a float. Hex beyond 32 bits stops at
// 2147483647, while decimal 4294967297 = 2^32 + 1 wraps to 1. A whole float prints through its
// integer, so 2.0 gives "2" and 1e10 gives the clamped 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Values, ConversionTest,
    ::testing::Values(
        ConversionCase{"hex", [] { return Str("0x1F"); }, 31, 0.0f, true, "0x1F"},
        ConversionCase{"upper X is decimal", [] { return Str("0X1F"); }, 0, 0.0f, false, "0X1F"},
        ConversionCase{"blanks sign digits", [] { return Str("  -12abc"); }, -12, -12.0f, true, "  -12abc"},
        ConversionCase{"bare 0x", [] { return Str("0x"); }, 0, 0.0f, false, "0x"},
        ConversionCase{"hex beyond 32 bits", [] { return Str("0xFFFFFFFFF"); }, 2147483647, 0.0f, true,
                       "0xFFFFFFFFF"},
        ConversionCase{"decimal wraps", [] { return Str("4294967297"); }, 1, 4294967297.0f, true,
                       "4294967297"},
        ConversionCase{"fraction exponent", [] { return Str("2.5e2x"); }, 2, 250.0f, true, "2.5e2x"},
        ConversionCase{"empty", [] { return Str(""); }, 0, 0.0f, false, ""},
        ConversionCase{"string object", [] { return StringObject("0x1F"); }, 31, 0.0f, true, "0x1F"},
        ConversionCase{"float whole", [] { return Flt(2.0f); }, 2, 2.0f, true, "2"},
        ConversionCase{"float half", [] { return Flt(2.5f); }, 2, 2.5f, true, "2.500000"},
        ConversionCase{"float down", [] { return Flt(3.9f); }, 3, 3.9f, true, "3.900000"},
        ConversionCase{"float negative", [] { return Flt(-3.9f); }, -3, -3.9f, true, "-3.900000"},
        ConversionCase{"float too big", [] { return Flt(1e10f); }, 2147483647, 1e10f, true, "2147483647"},
        ConversionCase{"float too small", [] { return Flt(-1e10f); }, INT32_MIN, -1e10f, true, "-2147483648"},
        ConversionCase{"float zero", [] { return Flt(0.0f); }, 0, 0.0f, false, "0"},
        ConversionCase{"boolean", [] { return Bool(true); }, 1, 1.0f, true, "true"},
        ConversionCase{"integer", [] { return Int(-7); }, -7, -7.0f, true, "-7"},
        ConversionCase{"undefined", [] { return gpUndefinedValue; }, 0, 0.0f, false, ""},
        ConversionCase{"object", [] { return new KytObject(KytVFT_Object, 8); }, 1, 1.0f, true,
                       "[object Object]"},
        ConversionCase{"prototype", [] { return new KytPrototype(8); }, 1, 1.0f, true,
                       "[object (prototype)]"},
        ConversionCase{"extern", [] { return gpExternValue; }, 1, 1.0f, true, "[Extern]"},
        ConversionCase{"register", [] { return new KytRegister(3); }, 1, 1.0f, true, "[Register]"}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
        // The test framework accepts letters, digits and underscores in a name, so "bare 0x"
        // becomes "bare_0x". Two rows must not end up with the same name after this. The cast to
        // u8 matters because isalnum is undefined for negative char values.
        std::string s = info.param.what;
        for (char& c : s)
            if (!isalnum(u8(c))) c = '_';
        return s;
    });

// NaN fails ordinary range comparisons, so its conversion is pinned separately. It gives the
// lowest integer and, unlike 0.0f, counts as true.
TEST_F(RuntimeTest, FloatNaNConvertsToLowestIntegerAndTrue) {
    KytValue* v = Flt(std::nanf(""));
    EXPECT_EQ(v->toInteger(), INT32_MIN);
    EXPECT_TRUE(v->toBool());
}

// In version 6 a string is true when it reads as a nonzero number, either way of reading: "0x10"
// is 16 as an integer but 0 as a float, and "0.5" is 0 as an integer but not as a float. "abc" is
// 0 both ways. In version 7 it is the length that counts, so "0" is true and "" is false.
TEST_F(RuntimeTest, StringTruthDependsOnMovieVersion) {
    struct Case {
        const char* szText;
        int nVersion;
        bool bExpected;
    } cases[] = {{"0", 6, false},   {"0", 7, true},    {"", 7, false},  {"0x0", 6, false},
                 {"0x10", 6, true}, {"abc", 6, false}, {"0.5", 6, true}};
    for (const Case& c : cases) {
        KytSetMovieVersion(c.nVersion);
        EXPECT_EQ(Str(c.szText)->toBool(), c.bExpected) << c.szText << " in version " << c.nVersion;
    }
}

TEST_F(RuntimeTest, NativeFunctionTextShowsItsAddress) {
    KytValue* f = new KytNativeFunction(_constructorObject);
    ZoStringC s;
    f->toString(s);
    // The address differs between runs, so just the start of the text is compared: rfind with
    // position 0 matches at the beginning or not at all.
    EXPECT_EQ(std::string(s.c_str()).rfind("[native function 0x", 0), 0u);
    EXPECT_EQ(f->toInteger(), 1);
}

TEST_F(RuntimeTest, TextIntoBufferIsBoundedAndTerminated) {
    char buf[6];
    // Filling the buffer first means that the terminating zero must come from toString. Six bytes
    // hold five characters and the zero.
    memset(buf, 'x', sizeof(buf));
    Str("abcdefgh")->toString(buf, sizeof(buf));
    EXPECT_STREQ(buf, "abcde");
}

TEST_F(RuntimeTest, UnstoredValueIsFreedAtNextDrainStoredOneLeavesTheQueue) {
    KytInteger* pLoose = KytInteger::Create(1);
    KytInteger* pKept = KytInteger::Create(2);
    EXPECT_TRUE(pLoose->getIsInDeferredVector());
    // One holder is enough to survive the drain: the value leaves the queue but is not freed.
    // pLoose has count 0 and goes back to the free list.
    pKept->AddRef();
    Drain();
    EXPECT_EQ(KytInteger::spFirstFree, pLoose);
    EXPECT_FALSE(pKept->getIsInDeferredVector());
    EXPECT_EQ(pKept->getRefCount(), 1u);
    // A recycled value comes back queued with count 0.
    EXPECT_EQ(KytInteger::Create(5), pLoose);
    EXPECT_EQ(pLoose->GetInt(), 5);
    EXPECT_TRUE(pLoose->getIsInDeferredVector());
    // The count returns to 0 here, and the drain in TearDown can then free the value.
    pKept->Release();
}

#ifdef TORVIK_ASSERTIONS
// A value queued twice, or a number put back on its free list twice, stops
// the program at that step rather than at a later crash.
TEST_F(RuntimeTest, QueuedTwiceOrFreedTwiceStopsTheProgram) {
    // The extra push puts p in the queue a second time. Draining the first entry clears its flag,
    // so the second entry trips the assertion. Death tests run in a child process, so the damage
    // does not reach this one.
    EXPECT_DEATH(
        {
            KytInteger* p = KytInteger::Create(1);
            p->AddRef();
            gpValuesToRelease->PushValue(p);
            Drain();
        },
        "assertion failed: p->getIsInDeferredVector");
    // The drain has already made p the head of the free list. Deleting it again would link it to
    // itself, which the assertion stops.
    EXPECT_DEATH(
        {
            KytInteger* p = KytInteger::Create(1);
            Drain();
            p->ForceDelete();
        },
        "assertion failed: p != T::spFirstFree");
}
#endif

TEST_F(RuntimeTest, ReferenceCountSaturatesAndUnderflowIsSticky) {
    KytValue* pMany = new KytObject(KytVFT_Object, 8);
    // 4096 references are one more than the counter holds. It stays at 4095 and the hit flag is
    // set, after which the count no longer tells how many holders exist.
    for (int i = 0; i < 4096; ++i)
        pMany->AddRef();
    EXPECT_EQ(pMany->getRefCount(), 4095u);
    EXPECT_TRUE(pMany->getMaxRefCountHit());
    // More releases than references. Counted normally the value would reach 0 and be freed; the
    // flag keeps it alive.
    for (int i = 0; i < 5000; ++i)
        pMany->Release();
    Drain();
    EXPECT_TRUE(IsLive(pMany));

    KytValue* pZero = Str("x");
    Drain();
    KytValue* pUnder = new KytObject(KytVFT_Object, 8);
    // Releasing at count 0 must not wrap into an ordinary count. It sets the same flag, so the
    // value outlives the drain instead of being freed while possibly in use.
    pUnder->Release();
    EXPECT_TRUE(pUnder->getMaxRefCountHit());
    EXPECT_EQ(pUnder->getRefCount(), 4095u);
    Drain();
    EXPECT_TRUE(IsLive(pUnder));
    (void)pZero;
}

TEST_F(RuntimeTest, FullQueueNeitherQueuesNewValuesNorDelaysReleases) {
    KytValueVector* pSaved = gpValuesToRelease;
    // Room for one value: pFirst takes the place and pSecond starts outside the queue. Nothing
    // that other tests rely on is touched, as the fixture's queue is put back at the end.
    gpValuesToRelease = new KytValueVector(1);
    KytValue* pFirst = new KytObject(KytVFT_Object, 8);
    KytValue* pSecond = new KytObject(KytVFT_Object, 8);
    EXPECT_TRUE(pFirst->getIsInDeferredVector());
    EXPECT_FALSE(pSecond->getIsInDeferredVector());
    pSecond->AddRef();
    pSecond->Release(); // the queue is full: freed at once
    EXPECT_FALSE(IsLive(pSecond));
    gpValuesToRelease->ReleaseValues();
    EXPECT_FALSE(IsLive(pFirst));
    delete gpValuesToRelease;
    // TearDown drains and deletes the global queue, so the fixture's own one has to be in place
    // again by then.
    gpValuesToRelease = pSaved;
}

TEST_F(RuntimeTest, CollectedValueReachingZeroWhileSuspendedIsLeftForTheCollector) {
    KytValue* p = new KytObject(KytVFT_Object, 8);
    // Held once and drained, so the value is out of the queue before deletions are suspended.
    // Otherwise the later drain could free it as an ordinary queued value.
    p->AddRef();
    Drain();
    KytValue::sbSuspendRefcountDeletions = true;
    p->Release();
    // The flag is static and would carry over into later tests, so it is cleared right after the
    // release. Clearing it does not bring the skipped deletion back.
    KytValue::sbSuspendRefcountDeletions = false;
    Drain();
    EXPECT_TRUE(IsLive(p));
    EXPECT_EQ(p->getRefCount(), 0u);
}

TEST_F(RuntimeTest, FactoryAnswersPooledValuesAndTheUndefinedValue) {
    // Undefined is one shared value, so code may compare pointers against gpUndefinedValue.
    EXPECT_EQ(KytValueFactory::CreateUndefined(), gpUndefinedValue);
    EXPECT_TRUE(KytValueFactory::CreateInteger(3)->isInteger());
    EXPECT_TRUE(KytValueFactory::CreateFloat(1.5f)->isFloat());
    EXPECT_TRUE(KytValueFactory::CreateBoolean(true)->isBoolean());
    KytValue* s = KytValueFactory::CreateString("hi");
    EXPECT_TRUE(s->isString());
    EXPECT_STREQ(s->c_string()->str.c_str(), "hi");
}

} // namespace
