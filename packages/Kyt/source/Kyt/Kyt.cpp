// The runtime's module-level services: the host callback table, the value
// pools, extension registration, the movie version and text to number.
#include "Kyt/Kyt.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "Kyt/KytArray.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytDate.h"
#include "Kyt/KytError.h"
#include "Kyt/KytExtObject.h"
#include "Kyt/KytKey.h"
#include "Kyt/KytLoadVars.h"
#include "Kyt/KytScriptColour.h"
#include "Kyt/KytSound.h"
#include "Kyt/KytXml.h"
#include "Kyt/KytMathObj.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytStage.h"
#include "Kyt/KytString.h"
#include "Kyt/KytTextFormat.h"

// Holds the runtime's module-level state and sets up and tears down its two memory pools. The host
// fills gKytFuncs before KytAllocatorInitialize, which takes memory through pfnMemAlloc without
// testing the pointer. KytAllocatorShutdown returns that memory through the same table, so the
// callbacks must stay in place until it has run. Extensions are published by name in the global
// extension object, which must exist by then. The size table, the movie version and the two number
// parsers do not depend on the pools.
KytUserFunctions gKytFuncs = {};

namespace {

// Stays 0 until KytSetMovieVersion is called; the value is stored without a range check.
int nMovieVersion = 0;

// The non-collected pool serves requests up to this size (strings, slot
// arrays, records); it scales with the host's pointer size.
constexpr u32 kNonGCMaxAllocation = 256 / 4 * sizeof(void*);
constexpr u32 kNonGCMinAllocation = 4;

// The range from tab to carriage return also takes in line feed, vertical tab and form feed. Bytes
// above 127 fail the test, whatever the locale.
inline bool IsSpace(u8 c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool IsDigit(u8 c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Indexed by getVtblIndex, so the entries must keep the order of the KytVFT enumeration. A kind
// with size 0 reports 0 from KytGetSizeOfKytValue.
const u32 KytValueSizesByVType[KytVFT_NumVFTs] = {
    0,                                      // KytVFT_xxx
    sizeof(KytString),                      // StringValue
    0,                                      // Property
    sizeof(KytNone),                        // None
    sizeof(KytRegister),                    // Register
    sizeof(KytBoolean),                     // Boolean
    sizeof(KytFloat),                       // Float
    sizeof(KytInteger),                     // Integer
    sizeof(KytLookup),                      // Lookup
    sizeof(KytNativeFunction),              // NativeFunction
    0,                                      // UNUSED
    sizeof(KytExtern),                      // Extern
    sizeof(KytCIH),                         // CharacterShapeInst
    sizeof(KytCIH),                         // CharacterSpriteInst
    sizeof(KytCIH),                         // CharacterButtonInst
    sizeof(KytCIH),                         // CharacterTextInst
    sizeof(KytCIH),                         // CharacterStaticTextInst
    sizeof(KytCIH),                         // CharacterMorphInst
    sizeof(KytCIH),                         // CharacterAnimationInst
    sizeof(KytCIH),                         // CharacterLevelInst
    sizeof(KytFrameStack),                  // FrameStack
    sizeof(KytSound),                       // Sound
    sizeof(KytArray),                       // Array
    sizeof(KytMathObj),                     // Math
    sizeof(KytKey),                         // Key
    sizeof(KytGlobal),                      // Global
    sizeof(KytScriptColour),                // ScriptColour
    sizeof(KytObject),                      // Object
    sizeof(KytPrototype),                   // Prototype
    sizeof(KytDate),                        // Date
    sizeof(KytMovieClip),                   // MovieClip
    0,                                      // Mouse
    sizeof(KytXmlNode),                     // XmlNode
    sizeof(KytXml),                         // Xml
    sizeof(KytXmlAttributes),               // XmlAttributes
    sizeof(KytLoadVars),                    // LoadVars
    sizeof(KytTextFormat),                  // TextFormat
    sizeof(KytExtObject),                   // Extension (each records its own size)
    sizeof(KytGlobalExtensionObject),       // GlobalExtension
    sizeof(KytStage),                       // Stage
    0,                                      // RESERVED
    sizeof(KytError),                       // Error
    sizeof(KytStringObject),                // StringObject
    sizeof(KytScriptFunction1),             // ScriptFunction1
    sizeof(KytScriptFunction2),             // ScriptFunction2
    sizeof(KytScriptFunctionByteCodeBlock), // ScriptFunctionByteCodeBlock
    sizeof(KytCIH),                         // DisplayListHead
};

void KytAllocatorInitialize(u32 nGCMainPoolSize, u32 nGCOverflowPoolSize, u32 nNonGCMainPoolSize,
                            u32 nNonGCOverflowPoolSize) {
    KytValueGC_PoolManager::StaticInitialize();
    // Requests run from 4 bytes up to kNonGCMaxAllocation: 256 / 4 * 8 = 512 bytes with 8-byte
    // pointers, 256 with 4-byte ones.
    gpNonGCPoolManager =
        new VORTA_PoolManager(nNonGCMainPoolSize, nNonGCOverflowPoolSize, kNonGCMinAllocation,
                              kNonGCMaxAllocation, 0, false, 0, false, 0, true);
    // The manager object itself lives in host memory. If the host returns null, gpGCPoolManager
    // stays null, which the shutdown tests for.
    void* p = gKytFuncs.pfnMemAlloc(sizeof(KytValueGC_PoolManager));
    gpGCPoolManager = p ? ::new (p) KytValueGC_PoolManager(nGCMainPoolSize, nGCOverflowPoolSize,
                                                           KytValueGC_PoolManager::snMinAllocation,
                                                           KytValueGC_PoolManager::snMaxAllocation,
                                                           KytValueGC_PoolManager::snOffsetToStoreNext, true,
                                                           KytValueGC_PoolManager::snOffsetToStoreSize, false,
                                                           KytValueGC_PoolManager::snOffsetToStorePrev, true)
                        : nullptr;
}

void KytAllocatorShutdown() {
    // The count comes before any teardown, because the walk needs the collected pool. It only
    // reports; it releases nothing.
    if (gpGCPoolManager) {
        // Anything still live here was never collected.
        u32 nLeaked = 0;
        for (KytValue* v = gpGCPoolManager->GetFirstKytValue(); v; v = gpGCPoolManager->GetNextKytValue(v))
            ++nLeaked;
        if (nLeaked && gKytFuncs.pfnDebugPrint)
            gKytFuncs.pfnDebugPrint("Kyt: %u collected values leaked\n", nLeaked);
    }
    delete gpNonGCPoolManager;
    gpNonGCPoolManager = nullptr;
    if (gpGCPoolManager) {
        // Built with placement new, so the destructor is called by hand and the memory goes back
        // separately.
        gpGCPoolManager->~KytValueGC_PoolManager();
        // The sized free is preferred when the host supplies one, with the same size that was
        // asked for at start.
        if (gKytFuncs.pfnMemFreeSize)
            gKytFuncs.pfnMemFreeSize(gpGCPoolManager, sizeof(KytValueGC_PoolManager));
        else
            gKytFuncs.pfnMemFree(gpGCPoolManager);
        // With both pointers null, a second shutdown does nothing.
        gpGCPoolManager = nullptr;
    }
}

// Initialize runs before Set, so a script cannot find the extension by name before it is set up.
void KytRegisterExtension(KytExtObject* pExtObject) {
    ZoStringC sName(pExtObject->GetName());
    pExtObject->Initialize();
    gpGlobalExtensionObject->Set(&sName, pExtObject);
}

// Takes away the name only. GetName must still give the name used at registration, or the entry is
// not found.
void KytUnRegisterExtension(KytExtObject* pExtObject) {
    ZoStringC sName(pExtObject->GetName());
    gpGlobalExtensionObject->UnSet(&sName);
}

void KytSetMovieVersion(int nVersion) {
    nMovieVersion = nVersion;
}

int KytGetMovieVersion() {
    return nMovieVersion;
}

u32 KytGetSizeOfKytValue(const KytValue* pValue) {
    u32 eType = pValue->getVtblIndex();
    // Extension classes differ in size, so the object's own record is used instead of the table's
    // base size.
    if (eType == KytVFT_Extension) return static_cast<const KytExtObject*>(pValue)->mnObjectSize;
    return KytValueSizesByVType[eType];
}

// Reads blanks, one optional sign and digits, and stops at the first other byte: " -12ab" gives
// -12, and text without digits gives 0. szText must not be null.
s32 Kyt_atoi(const char* szText) {
    const u8* p = reinterpret_cast<const u8*>(szText);
    while (IsSpace(*p))
        ++p;
    bool bNegative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967297" gives 1.
    u32 v = 0;
    for (; IsDigit(*p); ++p)
        v = v * 10u + u32(*p - '0');
    return s32(bNegative ? 0u - v : v);
}

// Collects the digits in v and the decimal shift in nExp10, then scales once. For "-12.5e1", v is
// 125 and nExp10 goes from -1 to 0, giving -125.
float Kyt_atoff(const char* szText) {
    const u8* p = reinterpret_cast<const u8*>(szText);
    while (IsSpace(*p))
        ++p;
    bool bNegative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    double v = 0.0;
    int nExp10 = 0;
    bool bDigits = false;
    // Digits beyond double precision only move the decimal exponent.
    for (; IsDigit(*p); ++p, bDigits = true) {
        // Stopping at 1e300 keeps v finite, since one more digit still fits in a double.
        if (v < 1e300)
            v = v * 10.0 + (*p - '0');
        else
            ++nExp10;
    }
    if (*p == '.') {
        for (++p; IsDigit(*p); ++p, bDigits = true) {
            // Past the limit, fraction digits are dropped with no change to the exponent, as they
            // are too small to matter.
            if (v < 1e300) {
                v = v * 10.0 + (*p - '0');
                --nExp10;
            }
        }
    }
    // Text such as "-" or ".e5" has no digits and gives plain 0; its exponent is not read.
    if (!bDigits) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const u8* q = p + 1;
        bool bExpNegative = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        int e = 0;
        // Exponents beyond any float range saturate.
        for (; IsDigit(*q); ++q)
            if (e < 1000) e = e * 10 + (*q - '0');
        nExp10 += bExpNegative ? -e : e;
    }
    // Zero is left alone: for "0e999" the power is infinite, and zero times infinity would be NaN.
    if (v != 0.0) v *= std::pow(10.0, double(nExp10));
    if (bNegative) v = -v;
    // Converting an out-of-range double to float is undefined, so "1e39" becomes infinity here.
    if (v > FLT_MAX) return INFINITY;
    if (v < -FLT_MAX) return -INFINITY;
    return float(v);
}
