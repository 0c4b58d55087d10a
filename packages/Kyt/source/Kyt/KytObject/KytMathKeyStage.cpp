// The Math, Key and Stage singletons.
#include <cctype>
#include <cmath>

#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytKey.h"
#include "Kyt/KytMathObj.h"
#include "Kyt/KytRandom.h"
#include "Kyt/KytStage.h"
#include "KytBuiltInP.h"

using namespace kytbuiltin;

// ---- Math

namespace {

// Provides the Math, Key and Stage objects, whose members are computed on lookup instead of being
// stored. Math and Key map a name to a code, and the code picks a native function and its cached
// function object. The Key methods decode the interpreter's current input word, so their answers
// describe the event being handled, while listeners are kept in the shared animation pool. Stage
// asks the host for its size at each lookup. Names that none of them know yield null.
enum {
    kSin = 1,
    kCos,
    kAtan2,
    kRound,
    kMin,
    kMax,
    kAbs,
    kAcos,
    kAsin,
    kAtan,
    kCeil,
    kExp,
    kFloor,
    kLog,
    kPow,
    kRandom,
    kSqrt,
    kTan
};

const Word kMathWords[] = {{"sin", kSin},     {"cos", kCos},   {"atan2", kAtan2}, {"round", kRound},
                           {"min", kMin},     {"max", kMax},   {"abs", kAbs},     {"acos", kAcos},
                           {"asin", kAsin},   {"atan", kAtan}, {"ceil", kCeil},   {"exp", kExp},
                           {"floor", kFloor}, {"log", kLog},   {"pow", kPow},     {"random", kRandom},
                           {"sqrt", kSqrt},   {"tan", kTan}};

float F(int nArgs, int i) {
    return Arg(nArgs, i)->toFloat();
}

// Wraps a one-argument function as a native method. The work is done in double and narrowed to
// float at the end; a call without arguments gives undefined, and extra arguments are ignored.
template <double (*Fn)(double)> KytValue* Unary(KytValue*, int nArgs) {
    if (nArgs < 1) return gpUndefinedValue;
    return KytFloat::Create(float(Fn(double(F(nArgs, 0)))));
}

KytValue* Atan2(KytValue*, int nArgs) {
    if (nArgs < 2) return gpUndefinedValue;
    return KytFloat::Create(float(std::atan2(double(F(nArgs, 0)), double(F(nArgs, 1)))));
}
KytValue* Pow(KytValue*, int nArgs) {
    if (nArgs < 2) return gpUndefinedValue;
    return KytFloat::Create(float(std::pow(double(F(nArgs, 0)), double(F(nArgs, 1)))));
}
// Compares the first two arguments and ignores the rest; fewer than two give undefined.
KytValue* Min(KytValue*, int nArgs) {
    if (nArgs < 2) return gpUndefinedValue;
    float a = F(nArgs, 0), b = F(nArgs, 1);
    return KytFloat::Create(a < b ? a : b);
}
KytValue* Max(KytValue*, int nArgs) {
    if (nArgs < 2) return gpUndefinedValue;
    float a = F(nArgs, 0), b = F(nArgs, 1);
    return KytFloat::Create(a > b ? a : b);
}
KytValue* Round(KytValue*, int nArgs) {
    if (nArgs < 1) return gpUndefinedValue;
    float x = F(nArgs, 0);
    // The cast cuts toward zero, so adding or subtracting a half first rounds halves away from
    // zero: 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3.
    return KytInteger::Create(x > 0.0f ? s32(x + 0.5f) : s32(x - 0.5f));
}
KytValue* Abs(KytValue*, int nArgs) {
    if (nArgs < 1) return gpUndefinedValue;
    KytValue* v = Arg(nArgs, 0);
    // Integers stay integers instead of passing through float, which cannot hold large ones
    // exactly. The negation is done unsigned because negating the lowest s32 would overflow; that
    // value, -2147483648, comes back unchanged.
    if (v->isInteger()) {
        s32 n = v->toInteger();
        return KytInteger::Create(n < 0 ? s32(0u - u32(n)) : n);
    }
    return KytFloat::Create(std::fabs(v->toFloat()));
}
KytValue* Random(KytValue*, int) {
    return KytFloat::Create(float(KytRand()) / 4294967296.0f);
}

// This and the wrappers below give Unary a single double function to take as its template
// argument, where the std names are overload sets.
double Sin(double x) {
    return std::sin(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Tan(double x) {
    return std::tan(x);
}
double Acos(double x) {
    return std::acos(x);
}
double Asin(double x) {
    return std::asin(x);
}
double Atan(double x) {
    return std::atan(x);
}
double Ceil(double x) {
    return std::ceil(x);
}
double Floor(double x) {
    return std::floor(x);
}
double Exp(double x) {
    return std::exp(x);
}
double Log(double x) {
    return std::log(x);
}
double Sqrt(double x) {
    return std::sqrt(x);
}

// Ordered by the enum above. Slot 0 is the unknown name, which is why psMethod_ has 19 slots for
// 18 functions.
const KytNativeFunctionPtr kMathMethods[] = {nullptr,     Unary<Sin>,  Unary<Cos>,  Atan2,        Round,
                                             Min,         Max,         Abs,         Unary<Acos>,  Unary<Asin>,
                                             Unary<Atan>, Unary<Ceil>, Unary<Exp>,  Unary<Floor>, Unary<Log>,
                                             Pow,         Random,      Unary<Sqrt>, Unary<Tan>};

} // namespace

KytNativeFunction* KytMathObj::psMethod_[19];

void KytMathObj::CleanNativeFunctions() {
    CleanMethods(psMethod_);
}

KytValue* KytMathObj::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (!pContext) return nullptr;
    int nCode = FindWord(kMathWords, pName);
    return nCode ? Method(psMethod_[nCode], kMathMethods[nCode]) : nullptr;
}

// ---- Key

namespace {

const Word kKeyConstants[] = {
    {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40}, {"END", 35},
    {"ENTER", 13},    {"ESCAPED", 27},  {"HOME", 36},    {"INSERT", 45},    {"LEFT", 37}, {"PGDN", 34},
    {"PGUP", 33},     {"RIGHT", 39},    {"SHIFT", 16},   {"SPACE", 32},     {"TAB", 9},   {"UP", 38}};

// Codes start at 100, and objectMemberLookup subtracts 100 to index kKeyFuncs and psMethod_. The
// entries of all three must stay in step.
const Word kKeyMethods[] = {{"isDown", 100},
                            {"isToggled", 101},
                            {"getCode", 102},
                            {"getController", 103},
                            {"addListener", 104},
                            {"removeListener", 105},
                            {"getAnalogStickInfo", 106},
                            {"getAscii", 107}};

const KytNativeFunctionPtr kKeyFuncs[] = {KytKey::isDown,
                                          KytKey::isToggled,
                                          KytKey::getCode,
                                          KytKey::getController,
                                          KytKey::addListener,
                                          KytKey::removeListener,
                                          KytKey::getAnalogStickInfo,
                                          KytKey::getAscii};

// Indexed by input types 0 to 19, with -1 where no key corresponds. Type 1 gives 37, the LEFT
// constant, and type 14 gives 38, UP.
const s32 BUTTONACTIONCODE_TO_KEYCODE[20] = {-1, 37, 39, 36, 35, 45, 46, -1, 8, -1,
                                             -1, -1, -1, 13, 38, 40, 33, 34, 9, 27};

// The word packs a state in bits 0 and 1, the controller in bits 2 to 9 and the input type from
// bit 17 up. For example, 1835017 is (14 << 17) + (2 << 2) + 1: type 14, controller 2, state 1.
u32 Input() {
    return gKytActionInterpreter.input;
}
s32 InputType() {
    return s32(Input() >> 17);
}
s32 Controller() {
    return s32((Input() >> 2) & 0xFF);
}
// Printable codes are folded to upper case, so 97 ("a") becomes 65, and codes below 20 go through
// the table. The rest pass unchanged. The shift in InputType leaves 15 bits, so t is never
// negative and t < 20 is enough to bound the index.
s32 MappedType() {
    s32 t = InputType();
    if (t >= 32 && t <= 126) return toupper(t);
    if (t < 20) return BUTTONACTIONCODE_TO_KEYCODE[t];
    return t;
}

} // namespace

KytNativeFunction* KytKey::psMethod_[8];

void KytKey::CleanNativeFunctions() {
    CleanMethods(psMethod_);
}

KytValue* KytKey::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (!pContext || !pContext->isKey()) return nullptr;
    if (int n = FindWord(kKeyMethods, pName)) return Method(psMethod_[n - 100], kKeyFuncs[n - 100]);
    if (pName && pName->IsValid())
        for (const Word& w : kKeyConstants)
            if (*pName == w.sz) return KytInteger::Create(w.nCode);
    return nullptr;
}

KytValue* KytKey::isDown(KytValue*, int nArgs) {
    // Reports a key as down only while the current input word has state 1. It compares with that
    // one input and does not keep track of other held keys.
    if ((Input() & 3) != 1) return KytBoolean::Create(false);
    return KytBoolean::Create(Arg(nArgs, 0)->toInteger() == MappedType());
}

KytValue* KytKey::isToggled(KytValue*, int) {
    return KytBoolean::Create(false);
}

KytValue* KytKey::getCode(KytValue*, int) {
    return KytInteger::Create(MappedType());
}

KytValue* KytKey::getAscii(KytValue*, int) {
    s32 t = InputType();
    // Unlike MappedType, this leaves letter case alone, so 97 stays 97. Keyboard codes below 20
    // are also returned as they are; only other controllers go through the table.
    if (Controller() != KytInputController_Keyboard && t < 20) t = BUTTONACTIONCODE_TO_KEYCODE[t];
    return KytInteger::Create(t);
}

KytValue* KytKey::getController(KytValue*, int) {
    // Scripts see the controller number less 2, so a raw value of 2 is reported as 0.
    // getAnalogStickInfo uses the same offset.
    return KytInteger::Create(Controller() - 2);
}

KytValue* KytKey::addListener(KytValue*, int nArgs) {
    KytValue* v = Arg(nArgs, 0);
    KytAnimationPoolData* pool = gpPool;
    if (nArgs != 1 || v->isUndefined() || !pool) return gpUndefinedValue;
    if (v->isCIH(true) && v->c_cih(true)->mbIsZombie) return gpUndefinedValue;
    KytValueSet& set = pool->listenerSet;
    // A value is registered once at most; adding it again changes nothing and takes no second
    // reference.
    for (int i = 0; i < set.mnMaxElements; ++i)
        if (set.maElements[i] == v) return gpUndefinedValue;
    // A full set takes no more.
    if (set.mnElements >= set.mnMaxElements || !set.maElements) return gpUndefinedValue;
    ++set.mnElements;
    // Probing starts at the new count and wraps round: with 8 slots and 3 in use, it tries 4 to 7,
    // then 0 to 3. Removals leave holes anywhere, so the count alone does not name a free slot.
    int i = set.mnElements;
    for (int n = 0; n < set.mnMaxElements; ++n, ++i) {
        if (i >= set.mnMaxElements) i = 0;
        if (!set.maElements[i]) {
            set.maElements[i] = v;
            v->AddRef();
            break;
        }
    }
    return gpUndefinedValue;
}

KytValue* KytKey::removeListener(KytValue*, int nArgs) {
    KytValue* v = Arg(nArgs, 0);
    KytAnimationPoolData* pool = gpPool;
    if (nArgs != 1 || v->isUndefined() || !pool) return KytBoolean::Create(false);
    KytValueSet& set = pool->listenerSet;
    // Covers the full capacity, not just the first mnElements slots, because the set is not kept
    // packed.
    for (int i = 0; i < set.mnMaxElements; ++i) {
        if (set.maElements[i] == v) {
            if (set.mnElements != 0) {
                --set.mnElements;
                // The slot is emptied before Release, so the set no longer points at the value if
                // that was its last reference.
                set.maElements[i] = nullptr;
                v->Release();
            }
            return KytBoolean::Create(true);
        }
    }
    return KytBoolean::Create(false);
}

KytValue* KytKey::getAnalogStickInfo(KytValue*, int) {
    auto* o = new KytObject(KytVFT_Object, 8);
    if (!o) return gpUndefinedValue;
    ZoStringC sController("controller");
    o->mNativeHash.Set(&sController, KytInteger::Create(Controller() - 2));
    // The axis members are added only when the current input is one of the two sticks and the pool
    // exists. Otherwise the object carries just "controller".
    const KytAnalogStickInfo* pStick = nullptr;
    if (gpPool && InputType() == KytInputType_LeftAnalogStick) pStick = &gpPool->gAStickLeft;
    if (gpPool && InputType() == KytInputType_RightAnalogStick) pStick = &gpPool->gAStickRight;
    if (pStick) {
        ZoStringC sX("fXAxisValue"), sY("fYAxisValue");
        o->mNativeHash.Set(&sX, KytFloat::Create(pStick->fXAxisValue));
        o->mNativeHash.Set(&sY, KytFloat::Create(pStick->fYAxisValue));
    }
    return o;
}

// ---- Stage

KytValue* KytStage::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (!pContext || !pName || !pName->IsValid()) return nullptr;
    // Sizes are fetched from the host on each lookup, so a change shows at once. Without a
    // callback they read 0.
    if (*pName == "height")
        return KytFloat::Create(gKytFuncs.pfnGetStageHeight ? gKytFuncs.pfnGetStageHeight() : 0.0f);
    if (*pName == "width")
        return KytFloat::Create(gKytFuncs.pfnGetStageWidth ? gKytFuncs.pfnGetStageWidth() : 0.0f);
    // These names are known but carry no value: undefined counts as a found member, unlike the
    // null returned for other names.
    if (*pName == "align" || *pName == "scaleMode") return gpUndefinedValue;
    return nullptr;
}
