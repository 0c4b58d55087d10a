// The script Color and Sound objects.
#include <strings.h>

#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytScriptColour.h"
#include "Kyt/KytSound.h"
#include "KytBuiltInP.h"

using namespace kytbuiltin;

// ---- Color

namespace {

// Checks the type before the cast, so a method borrowed by another kind of object gets null here.
KytScriptColour* Colour(KytValue* pThis) {
    return pThis && pThis->getIsDefined() && pThis->getVtblIndex() == KytVFT_ScriptColour
               ? pThis->c_scriptcolour()
               : nullptr;
}

// Looks the clip up afresh on each call. A Color without a clip, or whose clip is no longer
// defined, gives null, and the methods then return undefined without touching anything.
KytCIH* Target(KytValue* pThis) {
    KytScriptColour* c = Colour(pThis);
    return c && c->pSprite && c->pSprite->getIsDefined() ? c->pSprite : nullptr;
}

// Channels of a colour transform: alpha, red, green, blue.
enum { kA, kR, kG, kB };

} // namespace

// These four slots stay null until a script first looks the name up. CleanNativeFunctions empties
// them again, after which the next lookup makes a new value.
KytNativeFunction* KytScriptColour::psMethod_setRGB;
KytNativeFunction* KytScriptColour::psMethod_getRGB;
KytNativeFunction* KytScriptColour::psMethod_getTransform;
KytNativeFunction* KytScriptColour::psMethod_setTransform;

// Accepts only sprite, text and animation instances. With any other target the object is still
// made, but pSprite stays null and its methods have nothing to act on.
KytScriptColour::KytScriptColour(KytValue* pTarget)
    : KytObject(KytVFT_ScriptColour, kHashSize), pSprite(nullptr) {
    if (pTarget && pTarget->getIsDefined() &&
        (pTarget->getVtblIndex() == KytVFT_CharacterSpriteInst ||
         pTarget->getVtblIndex() == KytVFT_CharacterTextInst ||
         pTarget->getVtblIndex() == KytVFT_CharacterAnimationInst)) {
        pSprite = pTarget->c_cih();
        // This reference belongs to the Color object and is given back in DestroyGCPointers.
        pSprite->AddRef();
    }
}

void KytScriptColour::CleanNativeFunctions() {
    CleanMethod(psMethod_setRGB);
    CleanMethod(psMethod_getRGB);
    CleanMethod(psMethod_getTransform);
    CleanMethod(psMethod_setTransform);
}

// The four method names match in any letter case and win over stored members of the same name.
// Other names go to the base object.
KytValue* KytScriptColour::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (pName && pName->IsValid()) {
        if (pName->EqualNoCase("setRGB")) return Method(psMethod_setRGB, setRGB);
        if (pName->EqualNoCase("getRGB")) return Method(psMethod_getRGB, getRGB);
        if (pName->EqualNoCase("getTransform")) return Method(psMethod_getTransform, getTransform);
        if (pName->EqualNoCase("setTransform")) return Method(psMethod_setTransform, setTransform);
    }
    return KytObject::objectMemberLookup(pContext, pName);
}

// The clip is marked before its references are followed, so a path leading back to it stops there.
void KytScriptColour::RegisterReferences() {
    KytObject::RegisterReferences();
    if (pSprite && !pSprite->getGCMark()) {
        pSprite->setGCMark(true);
        pSprite->RegisterReferences();
    }
}

// The field is cleared before the release, so code run by that release finds no clip, and a second
// call does not release it twice.
void KytScriptColour::DestroyGCPointers() {
    if (KytCIH* p = pSprite) {
        pSprite = nullptr;
        p->Release();
    }
    KytObject::DestroyGCPointers();
}

// Splits a packed number into three channels: 0xFF8040 sets red to 255, green to 128 and blue to
// 64. Bits above the low 24 are ignored.
KytValue* KytScriptColour::setRGB(KytValue* pThis, int nArgs) {
    KytCIH* t = Target(pThis);
    if (!t) return gpUndefinedValue;
    s32 n = Arg(nArgs, 0)->toInteger();
    t->setProceduralProperty(KytProceduralProperty(8), float((n >> 16) & 255), false);
    t->setProceduralProperty(KytProceduralProperty(9), float((n >> 8) & 255), false);
    t->setProceduralProperty(KytProceduralProperty(10), float(n & 255), false);
    // With the colour scales at zero, the clip's own colours no longer contribute and only the
    // added colour shows. The alpha scale is left alone, so transparency is kept.
    t->cxform.scale[kR] = t->cxform.scale[kG] = t->cxform.scale[kB] = 0.0f;
    t->mbASChange = 1;
    return gpUndefinedValue;
}

// Packs the same three properties that setRGB writes, so 255, 128 and 64 come back as 0xFF8040. It
// relies on each being 0 to 255, as the channels are joined without masking.
KytValue* KytScriptColour::getRGB(KytValue* pThis, int) {
    KytCIH* t = Target(pThis);
    if (!t) return gpUndefinedValue;
    s32 r = s32(t->GetProceduralProperty(KytProceduralProperty(8)));
    s32 g = s32(t->GetProceduralProperty(KytProceduralProperty(9)));
    s32 b = s32(t->GetProceduralProperty(KytProceduralProperty(10)));
    return KytInteger::Create(s32((u32(r) << 16) | (u32(g) << 8) | u32(b)));
}

// Returns a new object holding a snapshot, so changing its members does not affect the clip until
// it is passed to setTransform. Any argument makes the call return undefined.
KytValue* KytScriptColour::getTransform(KytValue* pThis, int nArgs) {
    KytCIH* t = Target(pThis);
    if (!t || nArgs != 0) return gpUndefinedValue;
    auto* o = new KytObject(KytVFT_Object, 8);
    if (!o) return gpUndefinedValue;
    const KytCXForm& x = t->cxform;
    // Scales are given as percentages and offsets in steps of 1/255. The cast to s32 then drops
    // fractions: a scale of 0.5 gives 50, and an offset of 0.5 gives 127 from 127.5.
    const struct {
        const char* sz;
        float f;
    } aFields[8] = {{"ra", 100.0f * x.scale[kR]},     {"ga", 100.0f * x.scale[kG]},
                    {"ba", 100.0f * x.scale[kB]},     {"aa", 100.0f * x.scale[kA]},
                    {"rb", 255.0f * x.translate[kR]}, {"gb", 255.0f * x.translate[kG]},
                    {"bb", 255.0f * x.translate[kB]}, {"ab", 255.0f * x.translate[kA]}};
    for (const auto& f : aFields) {
        ZoStringC sName(f.sz);
        o->mNativeHash.Set(&sName, KytInteger::Create(s32(f.f)));
    }
    return o;
}

// The reverse of getTransform: "ra" of 50 becomes a scale of 0.5, and "rb" of 51 an offset of 0.2.
KytValue* KytScriptColour::setTransform(KytValue* pThis, int nArgs) {
    KytCIH* t = Target(pThis);
    KytValue* a = Arg(nArgs, 0);
    if (!t || nArgs < 1 || !a->isObject()) return gpUndefinedValue;
    // Each entry points straight into the clip's transform, so the loop below changes the clip as
    // it goes.
    const struct {
        const char* sz;
        float* pField;
        float fUnit;
    } aFields[8] = {{"ra", &t->cxform.scale[kR], 100.0f}, {"rb", &t->cxform.translate[kR], 255.0f},
                    {"ga", &t->cxform.scale[kG], 100.0f}, {"gb", &t->cxform.translate[kG], 255.0f},
                    {"ba", &t->cxform.scale[kB], 100.0f}, {"bb", &t->cxform.translate[kB], 255.0f},
                    {"aa", &t->cxform.scale[kA], 100.0f}, {"ab", &t->cxform.translate[kA], 255.0f}};
    for (const auto& f : aFields) {
        ZoStringC sName(f.sz);
        // A member the object lacks leaves its channel unchanged, so a script can pass only the
        // fields it wants to alter.
        if (KytValue* v = a->c_object()->mNativeHash.Lookup(&sName))
            *f.pField = float(v->toInteger()) / f.fUnit;
    }
    return gpUndefinedValue;
}

// ---- Sound

namespace {

KytSound* Sound(KytValue* pThis) {
    return pThis && pThis->isSound() ? pThis->c_sound() : nullptr;
}

} // namespace

KytNativeFunction* KytSound::psMethod_attachSound;
KytNativeFunction* KytSound::psMethod_start;
KytNativeFunction* KytSound::psMethod_stop;

// Finds the animation whose exports attachSound will search, by way of the clip's character. If a
// link on that path is null, there is nothing to search and attachSound has no effect.
KytSound::KytSound(KytCIH* pClip)
    : KytObject(KytVFT_Sound, kHashSize), pParentAnim(nullptr), zID(nullptr), szName(nullptr) {
    if (pClip && pClip->pData && pClip->pData->pCharacter)
        pParentAnim = pClip->pData->pCharacter->pParentAnim;
}

void KytSound::CleanNativeFunctions() {
    CleanMethod(psMethod_attachSound);
    CleanMethod(psMethod_start);
    CleanMethod(psMethod_stop);
}

// Without a context even the built-in names give null.
KytValue* KytSound::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (!pContext || !pName || !pName->IsValid()) return nullptr;
    if (*pName == "attachSound") return Method(psMethod_attachSound, attachSound);
    if (*pName == "start") return Method(psMethod_start, start);
    if (*pName == "stop") return Method(psMethod_stop, stop);
    return KytObject::objectMemberLookup(pContext, pName);
}

// Binds this object to an exported sound by name, ignoring letter case. The first export with the
// name settles it: if that is not a sound, or no name matches, the previous sound stays attached.
KytValue* KytSound::attachSound(KytValue* pThis, int nArgs) {
    KytSound* s = Sound(pThis);
    KytCharacterAnimation* a = s ? KytAnimationOf(s->pParentAnim) : nullptr;
    if (!a) return gpUndefinedValue;
    ZoStringC sName = ArgText(nArgs, 0);
    for (s32 i = 0; i < a->nExports; ++i) {
        const KytExport& e = a->aExports[i];
        if (!e.szName || strcasecmp(e.szName, sName.c_str()) != 0) continue;
        // Ids are negated once the export's class definition has run.
        s32 nID = e.nID < 0 ? s32(0u - u32(e.nID)) : e.nID;
        KytCharacter* c = nID >= 0 && nID < a->nCharacters ? a->apCharacters[nID] : nullptr;
        if (c && c->eType == KytCharacterType_Sound) {
            // The id and name are replaced together, so start passes the host a matching pair.
            s->zID = c->sound.zID;
            s->szName = e.szName;
        }
        break;
    }
    return gpUndefinedValue;
}

// Does nothing until attachSound has succeeded, or when the host supplies no callback. Script
// arguments are not read.
KytValue* KytSound::start(KytValue* pThis, int) {
    KytSound* s = Sound(pThis);
    if (s && s->zID && gKytFuncs.pfnStartSound) gKytFuncs.pfnStartSound(s->zID, s->szName);
    return gpUndefinedValue;
}

KytValue* KytSound::stop(KytValue*, int) {
    return gpUndefinedValue;
}
