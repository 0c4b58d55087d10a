// Handlers of the arithmetic, comparison, string, conversion and push
// opcodes, and of the timeline opcodes that act on the running clip.
#include <cmath>
#include <cstring>

#include "KytActionPrivate.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytRandom.h"
#include "Kyt/KytScriptFunction.h"

using namespace kytaction;

namespace {

// ---- arithmetic and logic

bool UndefV7(KytValue* a, KytValue* b) {
    // Only a version 7 movie lets an undefined operand make the whole result undefined. In other
    // versions the handlers go on to convert the operand like a normal value.
    return V7() && (a->isUndefined() || b->isUndefined());
}

// Add, Subtract and Multiply: 32-bit wrap-around on two integers, float
// otherwise.
template <class IntOp, class FloatOp> void Arith(I* p, IntOp fi, FloatOp ff) {
    // The right operand was pushed last, so it is on top as a, with the left one below as b.
    // Pushing 7 and then 2 for a subtraction gives b = 7, a = 2 and the result 5.
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    if (UndefV7(a, b))
        ReplaceNew(p, 2, gpUndefinedValue);
    else if (a->isInteger() && b->isInteger())
        ReplaceInt(p, 2, fi(b->c_integer()->GetInt(), a->c_integer()->GetInt()));
    else
        ReplaceFloat(p, 2, ff(b->toFloat(), a->toFloat()));
}

// The comparisons and logic of the same operands: a boolean.
template <class IntOp, class FloatOp> void Compare(I* p, IntOp fi, FloatOp ff) {
    // Same operand order as in Arith: b is the left side and a the right, so both lambdas take (b,
    // a). Swapping them would turn "less than" around.
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    KytValue* r;
    if (UndefV7(a, b))
        r = gpUndefinedValue;
    else if (a->isInteger() && b->isInteger())
        r = KytBoolean::Create(fi(b->c_integer()->GetInt(), a->c_integer()->GetInt()));
    else
        r = KytBoolean::Create(ff(b->toFloat(), a->toFloat()));
    ReplaceNew(p, 2, r);
}

void _FunctionKytActionAdd(I* p, L*) {
    // The sum is made in u32 because signed overflow is undefined in C++. 2147483647 + 1 comes out
    // as -2147483648.
    Arith(
        p, [](s32 b, s32 a) { return s32(u32(b) + u32(a)); }, [](float b, float a) { return b + a; });
}

void _FunctionKytActionSubtract(I* p, L*) {
    Arith(
        p, [](s32 b, s32 a) { return s32(u32(b) - u32(a)); }, [](float b, float a) { return b - a; });
}

void _FunctionKytActionMultiply(I* p, L*) {
    // The unsigned product keeps just its low 32 bits: 65536 * 65536 is 2^32 and yields 0. If
    // either operand is not an integer, the float product is used instead.
    Arith(
        p, [](s32 b, s32 a) { return s32(u32(b) * u32(a)); }, [](float b, float a) { return b * a; });
}

// Division by 0 gives undefined rather than an infinity.
void _FunctionKytActionDivide(I* p, L*) {
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    // The divisor is converted once and tested before use. The quotient is a float even for two
    // integers, so 7 / 2 gives 3.5 and 6 / 3 gives a float 2.
    float fa = a->toFloat();
    if (UndefV7(a, b) || fa == 0.0f)
        ReplaceNew(p, 2, gpUndefinedValue);
    else
        ReplaceFloat(p, 2, b->toFloat() / fa);
}

// Works in floats like the division and gives undefined for a zero divisor too. std::fmod keeps
// the sign of the left operand, so -7 modulo 3 is -1 and not 2.
void _FunctionKytActionModulo(I* p, L*) {
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    float fa = a->toFloat();
    if (UndefV7(a, b) || fa == 0.0f)
        ReplaceNew(p, 2, gpUndefinedValue);
    else
        ReplaceFloat(p, 2, float(std::fmod(b->toFloat(), fa)));
}

// Two integers must match exactly. Other pairs are compared as floats and count as equal when they
// differ by less than 0.001, so 1.0 equals 1.0005 but not 1.002.
void _FunctionKytActionEquals(I* p, L*) {
    Compare(
        p, [](s32 b, s32 a) { return b == a; },
        [](float b, float a) {
            float d = b - a;
            return std::fabs(double(d)) < 0.001;
        });
}

void _FunctionKytActionLessThan(I* p, L*) {
    Compare(
        p, [](s32 b, s32 a) { return b < a; }, [](float b, float a) { return b < a; });
}

// Both operands are already on the stack, so nothing is short-circuited here. The result is a
// boolean, not one of the operands.
void _FunctionKytActionAnd(I* p, L*) {
    Compare(
        p, [](s32 b, s32 a) { return a != 0 && b != 0; },
        [](float b, float a) { return a != 0.0f && b != 0.0f; });
}

void _FunctionKytActionOr(I* p, L*) {
    Compare(
        p, [](s32 b, s32 a) { return a != 0 || b != 0; },
        [](float b, float a) { return a != 0.0f || b != 0.0f; });
}

// Unlike the two-operand logic this has no version 7 case: an undefined operand goes through
// toBool and the result is still a boolean.
void _FunctionKytActionNot(I* p, L*) {
    ReplaceNew(p, 1, KytBoolean::Create(!p->stackAt(0)->toBool()));
}

// Pops two operands and tells whether the lower one, b, is greater than the top one, a. It does
// not go through Compare because two strings are ordered by their bytes: strcmp(a, b) < 0 means
// that b sorts after a. Pushing "pear" and then "apple" gives true. A pair with no float in it is
// compared as integers, and the rest as floats.
void _FunctionKytActionGreater(I* p, L*) {
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    KytValue* r;
    if (UndefV7(a, b))
        r = gpUndefinedValue;
    else if (a->isString() && b->isString())
        r = KytBoolean::Create(strcmp(Text(a).c_str(), Text(b).c_str()) < 0);
    else if (!a->isFloat() && !b->isFloat())
        r = KytBoolean::Create(b->toInteger() > a->toInteger());
    else
        r = KytBoolean::Create(b->toFloat() > a->toFloat());
    ReplaceNew(p, 2, r);
}

// Shared by increment and decrement, with d as +1 or -1. An integer stays an integer and wraps:
// u32(-1) is 4294967295, and adding that to 5 leaves 4 in 32 bits. An operand of another kind
// turns into a float.
void Step(I* p, s32 d) {
    KytValue* a = p->stackAt(0);
    if (V7() && a->isUndefined())
        ReplaceNew(p, 1, gpUndefinedValue);
    else if (a->isInteger())
        ReplaceInt(p, 1, s32(u32(a->c_integer()->GetInt()) + u32(d)));
    else
        ReplaceFloat(p, 1, a->toFloat() + float(d));
}

void _FunctionKytActionIncrement(I* p, L*) {
    Step(p, 1);
}

void _FunctionKytActionDecrement(I* p, L*) {
    Step(p, -1);
}

// Common path of the bit operations: both operands are converted to integers whatever their kind,
// and the result is an integer. The operation gets the lower stack entry first, which is the value
// to shift in the two shifts.
template <class Op> void Bits(I* p, Op op) {
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    if (UndefV7(a, b))
        ReplaceNew(p, 2, gpUndefinedValue);
    else
        ReplaceInt(p, 2, op(b->toInteger(), a->toInteger()));
}

void _FunctionKytActionBitAnd(I* p, L*) {
    Bits(p, [](s32 b, s32 a) { return b & a; });
}
void _FunctionKytActionBitOr(I* p, L*) {
    Bits(p, [](s32 b, s32 a) { return b | a; });
}
void _FunctionKytActionBitXor(I* p, L*) {
    Bits(p, [](s32 b, s32 a) { return b ^ a; });
}
// The count is the low 6 bits; 32 to 63 shift everything out.
void _FunctionKytActionBitLShift(I* p, L*) {
    Bits(p, [](s32 b, s32 a) {
        // A count of 32 or more must not reach the C++ shift, where it is undefined for a 32-bit
        // value. A count of 33 gives 0, while 64 masks to 0 and leaves the value as it was. A
        // count of -1 masks to 63 and gives 0.
        u32 n = u32(a) & 63;
        return n >= 32 ? 0 : s32(u32(b) << n);
    });
}
void _FunctionKytActionBitRShift(I* p, L*) {
    Bits(p, [](s32 b, s32 a) {
        // The shift copies the sign bit, so -8 >> 1 is -4. Counts of 32 to 63 give what endless
        // copying would leave: -1 for a negative value and 0 for the others.
        u32 n = u32(a) & 63;
        return n >= 32 ? (b < 0 ? -1 : 0) : (b >> n);
    });
}

// ---- strings and conversions

void _FunctionKytActionStringEquals(I* p, L*) {
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    KytValue* r;
    // In version 7 two undefined operands are equal, but a single undefined one makes the answer
    // undefined rather than false. Other versions compare the two texts.
    if (V7() && (a->isUndefined() || b->isUndefined()))
        r = a->isUndefined() && b->isUndefined() ? KytBoolean::Create(true) : gpUndefinedValue;
    else
        r = KytBoolean::Create(Text(b) == Text(a));
    Replace(p, 2, r);
}

void _FunctionKytActionStringLength(I* p, L*) {
    Replace(p, 1, KytInteger::Create(s32(Text(p->stackAt(0)).GetLength())));
}

// The count is on top, the start below it and the string at the bottom. With "hello", 2 and 3 the
// start becomes index 1 and the result is "ell".
void _FunctionKytActionSubString(I* p, L*) {
    s32 nCount = p->stackAt(0)->toInteger();
    s32 nStart = p->stackAt(1)->toInteger();
    // Scripts count from 1 and UTF8_Mid from 0. A start of 0 or below is taken as the beginning of
    // the string.
    nStart = nStart > 0 ? nStart - 1 : 0;
    ZoStringC s = Text(p->stackAt(2));
    ZoStringC r;
    // A negative count means everything from the start on. A count of 0 matches neither branch and
    // leaves the result empty.
    if (nCount < 0)
        r = s.UTF8_Mid(nStart);
    else if (nCount > 0)
        r = s.UTF8_Mid(nStart, nCount);
    Replace(p, 3, NewString(r));
}

// Text for joining and conversion: version 7 spells an undefined value out, while other versions
// use whatever the value's own toString writes.
ZoStringC TextV7(KytValue* v) {
    if (V7() && v->isUndefined()) return ZoStringC("undefined");
    return Text(v);
}

void _FunctionKytActionStringAdd(I* p, L*) {
    // The lower entry comes first in the result: pushing "ab" and then "cd" gives "abcd". Numbers
    // are joined as text too, so the integers 1 and 2 give "12".
    ZoStringC s = TextV7(p->stackAt(1));
    s += TextV7(p->stackAt(0));
    Replace(p, 2, NewString(s));
}

void _FunctionKytActionToInteger(I* p, L*) {
    KytValue* a = p->stackAt(0);
    Replace(p, 1, V7() && a->isUndefined() ? gpUndefinedValue : KytInteger::Create(a->toInteger()));
}

void _FunctionKytActionToNumber(I* p, L*) {
    KytValue* a = p->stackAt(0);
    // A number is already the result, so it stays in its place on the stack and nothing is popped
    // or made.
    if (a->isInteger() || a->isFloat()) return;
    KytValue* r;
    if (I::_isNaN(a) || (V7() && a->isUndefined())) {
        r = gpUndefinedValue;
    } else {
        ZoStringC s = Text(a);
        // A decimal point in the text decides the kind: "3.5" becomes a float and "42" an integer.
        // That matters later, since Arith takes its integer path only for two integers. The cast
        // gives both arms of the conditional one type.
        r = s.Find('.', 0) >= 0 ? static_cast<KytValue*>(KytFloat::Create(a->toFloat()))
                                : KytInteger::Create(a->toInteger());
    }
    Replace(p, 1, r);
}

void _FunctionKytActionToString(I* p, L*) {
    KytValue* a = p->stackAt(0);
    // Only a plain string value stays as it is. A string of another kind, such as a string object,
    // is replaced by a new plain string with its text.
    if (a->isString() && a->getVtblIndex() == KytVFT_StringValue) return;
    Replace(p, 1, NewString(TextV7(a)));
}

const char* TypeName(KytValue* a) {
    // Tested ahead of the kind, so a value that is no longer defined reports "undefined" even if
    // its type index still says clip or object.
    if (!a->getIsDefined()) return "undefined";
    switch (a->getVtblIndex()) {
    case KytVFT_Integer:
    case KytVFT_Float:
        return "number";
    case KytVFT_Boolean:
        return "boolean";
    case KytVFT_StringValue:
    case KytVFT_StringObject:
        return "string";
    case KytVFT_Object:
    case KytVFT_Array:
        return "object";
    // These are the same two kinds that IsClip accepts. The other placed characters further down
    // report "object", and a level reports "undefined".
    case KytVFT_CharacterSpriteInst:
    case KytVFT_CharacterAnimationInst:
        return "movieclip";
    case KytVFT_CharacterLevelInst:
        return "undefined";
    case KytVFT_CharacterShapeInst:
    case KytVFT_CharacterButtonInst:
    case KytVFT_CharacterTextInst:
    case KytVFT_CharacterStaticTextInst:
    case KytVFT_CharacterMorphInst:
        return "object";
    case KytVFT_None:
        return "null";
    case KytVFT_NativeFunction:
    case KytVFT_ScriptFunction1:
    case KytVFT_ScriptFunction2:
    case KytVFT_ScriptFunctionByteCodeBlock:
        return "function";
    default:
        return "";
    }
}

void _FunctionKytActionTypeOf(I* p, L*) {
    Replace(p, 1, KytString::Create(TypeName(p->stackAt(0))));
}

void _FunctionKytActionAsciiToChar(I* p, L*) {
    KytValue* a = p->stackAt(0);
    // Undefined passes through in every movie version here, as there is no V7 test.
    if (a->isUndefined()) {
        Replace(p, 1, gpUndefinedValue);
        return;
    }
    // Only the low byte of the code is used: 321 & 0xff is 65 and gives "A". The second element
    // ends the C string.
    char sz[2] = {char(a->toInteger() & 0xff), 0};
    Replace(p, 1, KytString::Create(sz));
}

void _FunctionKytActionRandom(I* p, L*) {
    KytValue* a = p->stackAt(0);
    KytValue* r;
    // An undefined limit gives 0 without drawing a random number.
    if (a->isUndefined()) {
        r = KytInteger::Create(0);
    } else {
        u32 uLimit = u32(a->toInteger());
        u32 n = KytRand();
        // A limit of 10 gives 0 to 9. A limit of 0 cannot be used for the modulo, so the number is
        // then returned as drawn.
        r = KytInteger::Create(s32(uLimit ? n % uLimit : n));
    }
    Replace(p, 1, r);
}

void _FunctionKytActionGetTimer(I* p, L*) {
    p->stackPush(KytInteger::Create(s32(gnCurTick)));
}

// ---- stack and pushes

void _FunctionKytActionPushDuplicate(I* p, L*) {
    p->stackPush(p->stackAt(0));
}

void _FunctionKytActionStackSwap(I* p, L*) {
    // With fewer than two values above the running stream's base, a swap would reach into the
    // caller's part of the stack, so nothing is done.
    if (Avail(p) < 2) return;
    // Points one past the top entry, so e[-1] is the top and e[-2] the one below it. The slots
    // themselves trade places, so no reference count has to change.
    KytSlot* e = p->stack.m_aElements + p->stack.m_nElements;
    KytSlot t = e[-1];
    e[-1] = e[-2];
    e[-2] = t;
}

void _FunctionKytActionStoreRegister(I* p, L* l) {
    // The value is read but not popped: it stays on top of the stack for the next opcode.
    KytScriptFunctionBase::SetRegisterValue(l->pCurrent->nValue, p->stackAt(0));
}

void _FunctionKytActionPushString(I* p, L* l) {
    p->stackPush(KytString::Create(l->pCurrent->szText));
}

void _FunctionKytActionPushStringDict(I* p, L* l) {
    // Dict answers gpUndefinedValue for an index outside the pool or an empty entry, so one value
    // is pushed in either case and the stack height stays right.
    p->stackPush(Dict(p, l->pCurrent->nValue));
}

void _FunctionKytActionPushFloat(I* p, L* l) {
    p->stackPush(KytFloat::Create(l->pCurrent->fValue));
}

void _FunctionKytActionPushInt(I* p, L* l) {
    p->stackPush(KytInteger::Create(l->pCurrent->nValue));
}

void _FunctionKytActionPush0(I* p, L*) {
    p->stackPush(KytInteger::Create(0));
}
void _FunctionKytActionPush1(I* p, L*) {
    p->stackPush(KytInteger::Create(1));
}
void _FunctionKytActionPushTrue(I* p, L*) {
    p->stackPush(KytBoolean::Create(true));
}
void _FunctionKytActionPushFalse(I* p, L*) {
    p->stackPush(KytBoolean::Create(false));
}
void _FunctionKytActionPushUndefined(I* p, L*) {
    p->stackPush(gpUndefinedValue);
}
void _FunctionKytActionPushThis(I* p, L*) {
    // Pushes the name as a string, not the object. It is looked up only when a later opcode uses
    // it as a name; PushThisVariable does that lookup at once.
    p->stackPush(KytString::Create("this"));
}
void _FunctionKytActionPushGlobal(I* p, L*) {
    p->stackPush(KytString::Create("_global"));
}
void _FunctionKytActionPushThisVariable(I* p, L* l) {
    p->stackPush(p->getVariable(l->pCurrentContext, l->pCurWith, "this", 1, 1, 0));
}
void _FunctionKytActionPushGlobalVariable(I* p, L*) {
    p->stackPush(gpGlobalGlobalObject ? static_cast<KytValue*>(gpGlobalGlobalObject) : gpUndefinedValue);
}

// ---- timeline

KytCharacterSpriteInstBase* Sprite(KytValue* v) {
    // This test is what makes the cast below valid, since only a clip's pData is read as a sprite
    // instance. Null and values of other kinds give null, which callers use as their own test.
    if (!v || !IsClip(v)) return nullptr;
    return static_cast<KytCharacterSpriteInstBase*>(v->c_cih()->pData);
}

// The with object when it is a clip, else the running clip.
KytCIH* FrameTarget(L* l) {
    if (l->pCurWith && Sprite(l->pCurWith)) return l->pCurWith->c_cih();
    // Null when neither is a clip, for example when the code runs on a button. Jump and MovieOf
    // both accept that.
    if (Sprite(l->pCurrentContext)) return l->pCurrentContext;
    return nullptr;
}

const KytMovie* MovieOf(KytCIH* c) {
    KytCharacterSpriteInstBase* s = Sprite(c);
    if (!s || !s->pCharacter) return nullptr;
    // A loaded movie keeps its timeline in its animation character, while a placed sprite's is in
    // the sprite definition. Labels and frame actions must come from the matching one.
    if (c->getVtblIndex() == KytVFT_CharacterAnimationInst) {
        KytCharacterAnimation* a = KytAnimationOf(s->pCharacter);
        return a ? &a->movie : nullptr;
    }
    return &s->pCharacter->sprite;
}

void Jump(KytCIH* c, int nFrame, int bPlay) {
    if (!c) return;
    c->jumpToFrame(nFrame);
    // Set after the jump, so that bPlay has the last word on whether the clip runs, whatever the
    // jump did to the flag.
    if (KytCharacterSpriteInstBase* s = Sprite(c)) s->bIsPlaying = bPlay ? 1 : 0;
}

// Moves the running clip itself, even inside a with block, and leaves it stopped. PrevFrame does
// the same in the other direction.
void _FunctionKytActionNextFrame(I*, L* l) {
    if (KytCharacterSpriteInstBase* s = Sprite(l->pCurrentContext))
        Jump(l->pCurrentContext, s->nFrame + 1, 0);
}

void _FunctionKytActionPrevFrame(I*, L* l) {
    if (KytCharacterSpriteInstBase* s = Sprite(l->pCurrentContext))
        Jump(l->pCurrentContext, s->nFrame - 1, 0);
}

void _FunctionKytActionPlay(I*, L* l) {
    KytCIH* c = l->pCurrentContext;
    // Code running on a level, or on a clip that is no longer defined, starts nothing, even if a
    // with object is set.
    if (!c || c->isUndefined() || c->getVtblIndex() == KytVFT_CharacterLevelInst) return;
    // A clip in the with object is preferred to the running clip. Stop differs: it looks only at
    // the running clip.
    KytCharacterSpriteInstBase* s = Sprite(l->pCurWith);
    if (!s) s = Sprite(c);
    if (s) s->bIsPlaying = 1;
}

void _FunctionKytActionStop(I*, L* l) {
    if (KytCharacterSpriteInstBase* s = Sprite(l->pCurrentContext)) s->bIsPlaying = 0;
}

void _FunctionKytActionGotoFrame(I* p, L* l) {
    Jump(FrameTarget(l), l->pCurrent->nValue, 0);
    ReleasePoint(p);
}

void _FunctionKytActionGotoLabel(I*, L* l) {
    KytCIH* c = FrameTarget(l);
    // The label is looked up in the timeline of the clip that will move. A null target gives a
    // null movie, so the one test below covers both, and an unknown label leaves the clip where it
    // is.
    const KytMovie* m = MovieOf(c);
    if (!m) return;
    ZoStringC sLabel(l->pCurrent->szText);
    int n = m->labelToFrame(&sLabel);
    if (n >= 0) Jump(c, n, 0);
}

// A label (in a context path) or a frame number.
int FrameOf(I* p, L* l, KytValue* a) {
    if (a->isString()) {
        KytValue* pContext = nullptr;
        ZoStringC sName;
        ZoStringC sPath = Text(a);
        // Splits "menu:open" into the clip menu and the label "open". A string is taken as a label
        // even when it consists of digits; only an integer value is a frame number.
        p->getContext(l->pCurrentContext, l->pCurWith, &sPath, &pContext, sName);
        const KytMovie* m = pContext && IsClip(pContext) ? MovieOf(pContext->c_cih()) : nullptr;
        return m ? m->labelToFrame(&sName) : -1;
    }
    if (a->isInteger()) return a->toInteger();
    return -1;
}

void _FunctionKytActionGotoFrame2(I* p, L* l) {
    KytValue* a = p->stackAt(0);
    // The pop may drop the last reference to the operand while FrameOf still has to read it, so it
    // is held until the jump is done.
    a->AddRef();
    PopN(p, 1);
    int n = FrameOf(p, l, a);
    // Here the instruction's own number is the play flag, and the frame comes from the stack. -1
    // stands for "no such frame" and skips the jump.
    if (n != -1) Jump(FrameTarget(l), n, l->pCurrent->nValue);
    a->Release();
}

void _FunctionKytActionCallFrame(I* p, L* l) {
    KytValue* a = p->stackAt(0);
    a->AddRef();
    PopN(p, 1);
    int n = FrameOf(p, l, a);
    a->Release();
    // Runs the actions of that frame on the running clip without moving it: there is no Jump, and
    // the playing flag stays as it is. The operand is popped beforehand, so it does not lie
    // beneath what those actions push.
    const KytMovie* m = MovieOf(l->pCurrentContext);
    if (n != -1 && m) m->runFrameActions(l->pCurrentContext, n);
}

} // namespace

// Fills the entries of the opcodes handled here, using the opcode number as the index. The table
// must be large enough for the highest of them, and other entries are left untouched.
void KytRegisterOpcodeHandlers(KytActionInterpreter::Handler* t) {
    t[KytActionAdd] = _FunctionKytActionAdd;
    t[KytActionSubtract] = _FunctionKytActionSubtract;
    t[KytActionMultiply] = _FunctionKytActionMultiply;
    t[KytActionDivide] = _FunctionKytActionDivide;
    t[KytActionModulo] = _FunctionKytActionModulo;
    t[KytActionEquals] = _FunctionKytActionEquals;
    t[KytActionLessThan] = _FunctionKytActionLessThan;
    t[KytActionAnd] = _FunctionKytActionAnd;
    t[KytActionOr] = _FunctionKytActionOr;
    t[KytActionNot] = _FunctionKytActionNot;
    t[KytActionGreater] = _FunctionKytActionGreater;
    t[KytActionIncrement] = _FunctionKytActionIncrement;
    t[KytActionDecrement] = _FunctionKytActionDecrement;
    t[KytActionBitAnd] = _FunctionKytActionBitAnd;
    t[KytActionBitOr] = _FunctionKytActionBitOr;
    t[KytActionBitXor] = _FunctionKytActionBitXor;
    t[KytActionBitLShift] = _FunctionKytActionBitLShift;
    t[KytActionBitRShift] = _FunctionKytActionBitRShift;
    t[KytActionStringEquals] = _FunctionKytActionStringEquals;
    t[KytActionStringLength] = _FunctionKytActionStringLength;
    t[KytActionSubString] = _FunctionKytActionSubString;
    t[KytActionStringAdd] = _FunctionKytActionStringAdd;
    t[KytActionToInteger] = _FunctionKytActionToInteger;
    t[KytActionToNumber] = _FunctionKytActionToNumber;
    t[KytActionToString] = _FunctionKytActionToString;
    t[KytActionTypeOf] = _FunctionKytActionTypeOf;
    t[KytActionAsciiToChar] = _FunctionKytActionAsciiToChar;
    t[KytActionRandom] = _FunctionKytActionRandom;
    t[KytActionGetTimer] = _FunctionKytActionGetTimer;
    t[KytActionPushDuplicate] = _FunctionKytActionPushDuplicate;
    t[KytActionStackSwap] = _FunctionKytActionStackSwap;
    t[KytActionStoreRegister] = _FunctionKytActionStoreRegister;
    t[KytActionPushString] = _FunctionKytActionPushString;
    // The byte and word forms differ only in how the index is stored in the stream. The handler
    // reads it from the instruction's nValue, so one function serves both, as with the integer
    // pushes below.
    t[KytActionPushStringDictByte] = _FunctionKytActionPushStringDict;
    t[KytActionPushStringDictWord] = _FunctionKytActionPushStringDict;
    t[KytActionPushFloat] = _FunctionKytActionPushFloat;
    t[KytActionPushByte] = _FunctionKytActionPushInt;
    t[KytActionPushWord] = _FunctionKytActionPushInt;
    t[KytActionPushDWord] = _FunctionKytActionPushInt;
    t[KytActionPush0] = _FunctionKytActionPush0;
    t[KytActionPush1] = _FunctionKytActionPush1;
    t[KytActionPushTrue] = _FunctionKytActionPushTrue;
    t[KytActionPushFalse] = _FunctionKytActionPushFalse;
    // Null has no push of its own: it shares the handler of undefined, and both opcodes leave
    // gpUndefinedValue on the stack.
    t[KytActionPushNULL] = _FunctionKytActionPushUndefined;
    t[KytActionPushUndefined] = _FunctionKytActionPushUndefined;
    t[KytActionPushThis] = _FunctionKytActionPushThis;
    t[KytActionPushGlobal] = _FunctionKytActionPushGlobal;
    t[KytActionPushThisVariable] = _FunctionKytActionPushThisVariable;
    t[KytActionPushGlobalVariable] = _FunctionKytActionPushGlobalVariable;
    t[KytActionNextFrame] = _FunctionKytActionNextFrame;
    t[KytActionPrevFrame] = _FunctionKytActionPrevFrame;
    t[KytActionPlay] = _FunctionKytActionPlay;
    t[KytActionStop] = _FunctionKytActionStop;
    t[KytActionGotoFrame] = _FunctionKytActionGotoFrame;
    t[KytActionGotoLabel] = _FunctionKytActionGotoLabel;
    t[KytActionGotoFrame2] = _FunctionKytActionGotoFrame2;
    t[KytActionCallFrame] = _FunctionKytActionCallFrame;
}
