// The runtime's pre-built names and the intern table of byte-code strings.
#pragma once

#include "Kyt/ZoString.h"

// Keeps script names in two forms: a fixed table of constant texts reached by numeric code, and a
// hash table of shared KytString values reached by their text. One macro list supplies both the
// codes and the texts, so the enum, the table size and the texts stay in step when a name is
// added. The class has only static members, so one pool serves the whole program and its state has
// to be set up and taken down by explicit calls. Interned values are chained through a link inside
// KytString, and the same link strings together the free list from which KytString::Create
// recycles values. The header uses KytString only through pointers, so this declaration is enough
// here; code that looks inside a value needs KytString.h as well.
class KytString;

// Code and text of every pre-built name, in code order. The type names are
// lower case: they are the typeof results and, ignoring case, the "_global"
// names of the built-in constructors.
#define KYT_STRING_CODES(X)                                                                                  \
    X(SC___proto__, "__proto__")                                                                             \
    X(SC__alpha, "_alpha")                                                                                   \
    X(SC__currentframe, "_currentframe")                                                                     \
    X(SC__down, "_down")                                                                                     \
    X(SC__droptarget, "_droptarget")                                                                         \
    X(SC__focusrect, "_focusrect")                                                                           \
    X(SC__framesloaded, "_framesloaded")                                                                     \
    X(SC__global, "_global")                                                                                 \
    X(SC__height, "_height")                                                                                 \
    X(SC__highquality, "_highquality")                                                                       \
    X(SC__left, "_left")                                                                                     \
    X(SC__name, "_name")                                                                                     \
    X(SC__quality, "_quality")                                                                               \
    X(SC__right, "_right")                                                                                   \
    X(SC__rotation, "_rotation")                                                                             \
    X(SC__soundbuftime, "_soundbuftime")                                                                     \
    X(SC__target, "_target")                                                                                 \
    X(SC__totalframes, "_totalframes")                                                                       \
    X(SC__type, "_type")                                                                                     \
    X(SC__up, "_up")                                                                                         \
    X(SC__url, "_url")                                                                                       \
    X(SC__visible, "_visible")                                                                               \
    X(SC__width, "_width")                                                                                   \
    X(SC__x, "_x")                                                                                           \
    X(SC__xmouse, "_xmouse")                                                                                 \
    X(SC__xscale, "_xscale")                                                                                 \
    X(SC__y, "_y")                                                                                           \
    X(SC__ymouse, "_ymouse")                                                                                 \
    X(SC__yscale, "_yscale")                                                                                 \
    X(SC_aa, "aa")                                                                                           \
    X(SC_ab, "ab")                                                                                           \
    X(SC_abs, "abs")                                                                                         \
    X(SC_acos, "acos")                                                                                       \
    X(SC_Array, "Array")                                                                                     \
    X(SC_asin, "asin")                                                                                       \
    X(SC_atan, "atan")                                                                                       \
    X(SC_atan2, "atan2")                                                                                     \
    X(SC_ba, "ba")                                                                                           \
    X(SC_bb, "bb")                                                                                           \
    X(SC_Boolean, "boolean")                                                                                 \
    X(SC_ceil, "ceil")                                                                                       \
    X(SC_center, "center")                                                                                   \
    X(SC_charAt, "charAt")                                                                                   \
    X(SC_charCodeAt, "charCodeAt")                                                                           \
    X(SC_Color, "Color")                                                                                     \
    X(SC_concat, "concat")                                                                                   \
    X(SC_contentType, "contentType")                                                                         \
    X(SC_controller, "controller")                                                                           \
    X(SC_cos, "cos")                                                                                         \
    X(SC_Date, "Date")                                                                                       \
    X(SC_Error, "Error")                                                                                     \
    X(SC_exp, "exp")                                                                                         \
    X(SC_false, "false")                                                                                     \
    X(SC_floor, "floor")                                                                                     \
    X(SC_fromCharCode, "fromCharCode")                                                                       \
    X(SC_Function, "function")                                                                               \
    X(SC_fXAxisValue, "fXAxisValue")                                                                         \
    X(SC_fYAxisValue, "fYAxisValue")                                                                         \
    X(SC_ga, "ga")                                                                                           \
    X(SC_gb, "gb")                                                                                           \
    X(SC_getBytesLoaded, "getBytesLoaded")                                                                   \
    X(SC_getBytesTotal, "getBytesTotal")                                                                     \
    X(SC_getDate, "getDate")                                                                                 \
    X(SC_getDay, "getDay")                                                                                   \
    X(SC_getFullYear, "getFullYear")                                                                         \
    X(SC_getHours, "getHours")                                                                               \
    X(SC_getMilliseconds, "getMilliseconds")                                                                 \
    X(SC_getMinutes, "getMinutes")                                                                           \
    X(SC_getMonth, "getMonth")                                                                               \
    X(SC_getRGB, "getRGB")                                                                                   \
    X(SC_getSeconds, "getSeconds")                                                                           \
    X(SC_getTime, "getTime")                                                                                 \
    X(SC_getTimezoneOffset, "getTimezoneOffset")                                                             \
    X(SC_getTransform, "getTransform")                                                                       \
    X(SC_getUTCDate, "getUTCDate")                                                                           \
    X(SC_getUTCDay, "getUTCDay")                                                                             \
    X(SC_getUTCFullYear, "getUTCFullYear")                                                                   \
    X(SC_getUTCHours, "getUTCHours")                                                                         \
    X(SC_getUTCMilliseconds, "getUTCMilliseconds")                                                           \
    X(SC_getUTCMinutes, "getUTCMinutes")                                                                     \
    X(SC_getUTCMonth, "getUTCMonth")                                                                         \
    X(SC_getUTCSeconds, "getUTCSeconds")                                                                     \
    X(SC_getYear, "getYear")                                                                                 \
    X(SC_indexOf, "indexOf")                                                                                 \
    X(SC_join, "join")                                                                                       \
    X(SC_lastIndexOf, "lastIndexOf")                                                                         \
    X(SC_left, "left")                                                                                       \
    X(SC_length, "length")                                                                                   \
    X(SC_load, "load")                                                                                       \
    X(SC_loaded, "loaded")                                                                                   \
    X(SC_LoadVars, "LoadVars")                                                                               \
    X(SC_log, "log")                                                                                         \
    X(SC_max, "max")                                                                                         \
    X(SC_min, "min")                                                                                         \
    X(SC_MovieClip, "movieclip")                                                                             \
    X(SC_NodeName, "NodeName")                                                                               \
    X(SC_NodeValue, "NodeValue")                                                                             \
    X(SC_none, "none")                                                                                       \
    X(SC_null, "null")                                                                                       \
    X(SC_Number, "number")                                                                                   \
    X(SC_Object, "object")                                                                                   \
    X(SC_onData, "onData")                                                                                   \
    X(SC_onDragOut, "onDragOut")                                                                             \
    X(SC_onDragOver, "onDragOver")                                                                           \
    X(SC_onEnterFrame, "onEnterFrame")                                                                       \
    X(SC_onKeyDown, "onKeyDown")                                                                             \
    X(SC_onKeyUp, "onKeyUp")                                                                                 \
    X(SC_onLoad, "onLoad")                                                                                   \
    X(SC_onMouseDown, "onMouseDown")                                                                         \
    X(SC_onMouseMove, "onMouseMove")                                                                         \
    X(SC_onMouseUp, "onMouseUp")                                                                             \
    X(SC_onMouseWheel, "onMouseWheel")                                                                       \
    X(SC_onPress, "onPress")                                                                                 \
    X(SC_onRelease, "onRelease")                                                                             \
    X(SC_onReleaseOutside, "onReleaseOutside")                                                               \
    X(SC_onRollOut, "onRollOut")                                                                             \
    X(SC_onRollOver, "onRollOver")                                                                           \
    X(SC_onUnload, "onUnload")                                                                               \
    X(SC_pop, "pop")                                                                                         \
    X(SC_pow, "pow")                                                                                         \
    X(SC_prototype, "prototype")                                                                             \
    X(SC_push, "push")                                                                                       \
    X(SC_ra, "ra")                                                                                           \
    X(SC_random, "random")                                                                                   \
    X(SC_rb, "rb")                                                                                           \
    X(SC_reverse, "reverse")                                                                                 \
    X(SC_right, "right")                                                                                     \
    X(SC_round, "round")                                                                                     \
    X(SC_send, "send")                                                                                       \
    X(SC_sendAndLoad, "sendAndLoad")                                                                         \
    X(SC_setDate, "setDate")                                                                                 \
    X(SC_setFullYear, "setFullYear")                                                                         \
    X(SC_setHours, "setHours")                                                                               \
    X(SC_setMilliseconds, "setMilliseconds")                                                                 \
    X(SC_setMinutes, "setMinutes")                                                                           \
    X(SC_setMonth, "setMonth")                                                                               \
    X(SC_setRGB, "setRGB")                                                                                   \
    X(SC_setSeconds, "setSeconds")                                                                           \
    X(SC_setTime, "setTime")                                                                                 \
    X(SC_setTransform, "setTransform")                                                                       \
    X(SC_setUTCDate, "setUTCDate")                                                                           \
    X(SC_setUTCFullYear, "setUTCFullYear")                                                                   \
    X(SC_setUTCHours, "setUTCHours")                                                                         \
    X(SC_setUTCMilliseconds, "setUTCMilliseconds")                                                           \
    X(SC_setUTCMinutes, "setUTCMinutes")                                                                     \
    X(SC_setUTCMonth, "setUTCMonth")                                                                         \
    X(SC_setUTCSeconds, "setUTCSeconds")                                                                     \
    X(SC_setYear, "setYear")                                                                                 \
    X(SC_shift, "shift")                                                                                     \
    X(SC_sin, "sin")                                                                                         \
    X(SC_slice, "slice")                                                                                     \
    X(SC_sort, "sort")                                                                                       \
    X(SC_sortOn, "sortOn")                                                                                   \
    X(SC_Sound, "Sound")                                                                                     \
    X(SC_splice, "splice")                                                                                   \
    X(SC_split, "split")                                                                                     \
    X(SC_sqrt, "sqrt")                                                                                       \
    X(SC_String, "string")                                                                                   \
    X(SC_substr, "substr")                                                                                   \
    X(SC_substring, "substring")                                                                             \
    X(SC_super, "super")                                                                                     \
    X(SC_tan, "tan")                                                                                         \
    X(SC_target, "target")                                                                                   \
    X(SC_TextFormat, "TextFormat")                                                                           \
    X(SC_this, "this")                                                                                       \
    X(SC_toLowerCase, "toLowerCase")                                                                         \
    X(SC_toString, "toString")                                                                               \
    X(SC_toUpperCase, "toUpperCase")                                                                         \
    X(SC_true, "true")                                                                                       \
    X(SC_Undefined, "undefined")                                                                             \
    X(SC_undefKey, "undefKey")                                                                               \
    X(SC_unshift, "unshift")                                                                                 \
    X(SC_UTC, "UTC")                                                                                         \
    X(SC_xMax, "xMax")                                                                                       \
    X(SC_xMin, "xMin")                                                                                       \
    X(SC_XML, "XML")                                                                                         \
    X(SC_yMax, "yMax")                                                                                       \
    X(SC_yMin, "yMin")

// Numbers the names of KYT_STRING_CODES from 0 so that a code can index StringPool::saConstant
// directly. The list runs alphabetically, ignoring case, so a new name usually lands in the middle
// and moves every later code up by one; a code stored as a plain number, or code built against the
// older list, would then select a different name. The code's spelling does not give the case of
// its text: SC_MovieClip stands for "movieclip", while SC_Color stands for "Color". These codes
// cannot index KytString::psMethod_ either, which has 14 slots while SC_charAt is already 42.
enum StringCode {
// Picks the first column of the list and drops the text, so X(SC__alpha, "_alpha") turns into the
// single enumerator "SC__alpha,". The comma belongs to the macro because the list itself puts
// nothing between its entries. The helper is undefined again after use, to keep its name out of
// the files that include this header, but KYT_STRING_CODES stays defined so that a source file can
// expand it a second time with a helper that picks the text column.
#define KYT_STRING_CODE_ENUM(name, text) name,
    // The helper's name is passed without parentheses, so the preprocessor leaves it alone until
    // the list has put it in place of X, and then expands it once per entry. No entry has a value
    // of its own, so counting starts at 0: SC___proto__ is 0, SC__alpha is 1 and SC__global is 7.
    // The last entry expands to "SC_yMin," with its comma, which is why SC_LAST can follow
    // directly. SC_LAST therefore equals the number of names and grows by itself with the list; it
    // is a count and has no text. In the list, every entry but the last needs its closing
    // backslash, or the macro ends there.
    KYT_STRING_CODES(KYT_STRING_CODE_ENUM)
#undef KYT_STRING_CODE_ENUM
        SC_LAST,
    // The explicit 0 is needed because this enumerator comes after SC_LAST and would otherwise
    // become SC_LAST + 1. It shares its value with SC___proto__, so the two cannot both be case
    // labels in one switch. A loop over all names starts here and runs while the code is less than
    // SC_LAST. An enumerator added after this one without a value would be 1 and coincide with
    // SC__alpha.
    SC_FIRST = 0
};

// Brings together three stores with different rules. Constants are ZoStringC objects found by code
// and belong to no bucket; interned strings are KytString values found by text; free values wait
// on a list for reuse. A KytString has a single mpNext, so it can be in a bucket or on the free
// list but not both: putting a value that is still interned on the free list would overwrite its
// link and cut off the rest of its bucket. A free value may still own a text buffer, because
// KytString keeps capacities below 33, so 32 stays and 33 does not. KytString's constructor is
// private, so pool code has to obtain new values through KytString::Create.
class StringPool {
  public:
    // The size is chosen at run time, which is why the table is a pointer with a count beside it,
    // while the constants are a fixed array. Nothing is returned, so a caller gets no success or
    // failure from the call itself. The interning calls depend on the table, so this has to come
    // before the first of them.
    static void Initialize(s32 iSize);
    // Indexes the table with no range check, so the code must lie between SC_FIRST and SC_LAST -
    // 1; SC_LAST itself is one past the end. The result refers to the table entry and no string is
    // copied, so its address can be passed as the pName of an objectMemberLookup, for example
    // &GetString(SC_length). If this returned by value, that address would be one of a temporary
    // and would not compile.
    static const ZoStringC& GetString(StringCode eCode) { return saConstant[eCode]; }
    // The interned value for the text; each call adds one pool hold.
    static KytString* GetFromPool(const char* szText);
    // Takes the value itself, not its text, since the link to mend is in the value's own bucket.
    // The chain is linked one way only, so unlinking needs the predecessor: in a bucket A, B, C,
    // taking out B means pointing A's mpNext at C, while taking out A means changing the bucket
    // head in spPool. A value has to leave its bucket this way before its memory or its mpNext is
    // put to another use. Its text must also stay unchanged while it is interned, because everyone
    // who asked for that text shares the one value.
    static void RemoveFromPool(KytString* pString);
    static void ClearTemporaryPool();
    // The table and the free list hang on raw static pointers, for which no destructor runs at
    // program exit, so their release depends on an explicit call. The constants differ: they are
    // objects in a static array and are destroyed by the language at exit. The String method
    // values are not part of the pool; they sit in KytString::psMethod_ and have their own
    // shut-down call, KytString::CleanNativeFunctions.
    static void Teardown();

    // One entry per code, with entry i holding the text of code i, so SC__global selects entry 7.
    // The size comes from the enum, but the texts have to be supplied in the same order; expanding
    // the same list for both keeps them aligned, whereas a hand-written second list could shift
    // every name after a slip. Static constructors in other source files should not read the
    // table, since C++ does not fix the order in which separate files initialise their statics.
    static ZoStringC saConstant[SC_LAST];
    // Points to an array of bucket heads. Each head starts a chain of KytString values joined by
    // mpNext, and a null head is an empty bucket. Several texts can share a bucket, so a lookup
    // has to compare the text itself along the chain; reaching the right bucket does not yet prove
    // a match.
    static KytString** spPool;
    // Number of bucket heads in spPool, so valid indexes run from 0 to spPoolSize - 1. The pointer
    // carries no length of its own, so the two must be changed together. The count is signed:
    // reducing a negative signed hash by it would give a negative index, as -7 % 4 is -3 in C++,
    // so any hash reduced by it has to be unsigned or known not to be negative. A count of 0
    // cannot be used as a divisor at all.
    static s32 spPoolSize;
    // Recycled string values.
    static KytString* spFirstFree;
};
