// The loaded movie's instance data and the pool allocation of every
// instance record.
#include "Kyt/KytCharacterInst.h"

#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytObject.h"
#include "Kyt/KytString.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytPool.h"

// Covers the lifetime of the instance records that holders carry as their data, and the link
// between a text field and its script variable. Records come from the non-GC pool and go back to
// it with their size. Destructors return what a record owns: its hash, child list, text format
// and, when created dynamically, its character. For text, SetText seeds the displayed string from
// the variable or creates the variable, and UpdateText later compares the two and flags a new
// layout.
void* KytCharacterInst::operator new(std::size_t n) noexcept {
    return gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(u32(n)) : nullptr;
}
void KytCharacterInst::operator delete(void* p, std::size_t n) {
    if (p) gpNonGCPoolManager->Deallocate(p, u32(n));
}

KytCharacterAnimationInst::KytCharacterAnimationInst(KytSharedPtr<KytFile> file)
    : nLeftoverTime(0), pFile(file) {
    pCharacter = file ? file->mCharacter : nullptr;
}

KytCharacterAnimationInst::~KytCharacterAnimationInst() {
    pFile = KytSharedPtr<KytFile>();
}

void KytCharacterAnimationInst::PreDestroy() {
    // Empties the list but keeps its head and state, unlike the PreDestroy of sprites and buttons,
    // which frees those too.
    displayList.clear(false);
}

int KytCharacterAnimationInst::getMovieVersion() const {
    KytCharacterAnimation* pAnim = pFile ? KytAnimationOf(pFile->mCharacter) : nullptr;
    // Version 6 is the answer when there is no file or its character yields no animation.
    return pAnim ? pAnim->nMovieVersion : 6;
}

// ---- the base record and the sprite base

KytCharacterInst::~KytCharacterInst() {
    delete mpNativeHash;
    mpNativeHash = nullptr;
}

void KytCharacterInst::DestroyGCPointers() {
    mbGCPointersDestroyed = true;
    if (mpNativeHash) mpNativeHash->DestroyGCPointers();
}

KytCharacterSpriteInstBase::KytCharacterSpriteInstBase()
    : nFrame(-1), nObjectClipActions(0), bJustLoaded(0), bIsPlaying(1), nIsCustomControl(0),
      mnUnusedFlagBits(0), pClipActions(nullptr), nGotoAnded(0), bCreatedDynamic(0) {
    mpNativeHash = new KytNativeHash(8);
    if (mpNativeHash && gpGlobalMovieclipPrototype) {
        // The hash keeps a counted reference to the shared prototype, so the count is raised
        // before the pointer is stored.
        gpGlobalMovieclipPrototype->AddRef();
        mpNativeHash->mp__proto__ = gpGlobalMovieclipPrototype;
        KytNativeHash::Touch();
    }
}

// A clip made by script owns its character record.
KytCharacterSpriteInstBase::~KytCharacterSpriteInstBase() {
    if (bCreatedDynamic && pCharacter) {
        // The record goes back as raw pool memory with no destructor call, so it must have come
        // from this pool at exactly this size.
        gpNonGCPoolManager->Deallocate(pCharacter, sizeof(KytCharacter));
        pCharacter = nullptr;
    }
    displayList.PreDestroy();
}

void KytCharacterSpriteInstBase::PreDestroy() {
    // The destructor makes the same call again; the second one returns at once because the list
    // has nulled its state.
    displayList.PreDestroy();
}

// ---- buttons

KytCharacterButtonInst::KytCharacterButtonInst() {
    mpNativeHash = new KytNativeHash(4);
}
KytCharacterButtonInst::~KytCharacterButtonInst() {
    displayList.PreDestroy();
}
void KytCharacterButtonInst::PreDestroy() {
    displayList.PreDestroy();
}

// ---- text fields

KytCharacterTextInst::KytCharacterTextInst()
    : zID(nullptr), nColour(0), nMaxScroll(1), nScroll(1), nBackColor(0xFFFFFFFF), nBorderColor(0xFF000000),
      eBoxAlignment(KytStringAlignment_None), eAlignment(KytStringAlignment_Left), nMaxChars(0),
      fTextWidth(0.0f), fTextHeight(0.0f), fLength(0.0f), rBounds{0.0f, 0.0f, 0.0f, 0.0f}, fFontSize(0.0f),
      nFontID(-1), pMyTextFormat(nullptr), eFlags(KytTextFlag_New), nFontStyle(0), bCreatedDynamic(0),
      bBorder(0), bBackground(0), bMouseWheelEnabled(bDefaultMouseWheel ? 1 : 0) {}

KytCharacterTextInst::~KytCharacterTextInst() {
    if (pMyTextFormat) {
        // The format sits in pool memory, so its destructor is called by hand before the block is
        // returned.
        pMyTextFormat->~TextFormat();
        gpNonGCPoolManager->Deallocate(pMyTextFormat, sizeof(TextFormat));
    }
    // emptyAssetString is shared and compared by pointer; handing it to the callback would free it
    // for other holders.
    if (zID && zID != KytCIH::emptyAssetString && gKytFuncs.pfnDeallocateString)
        gKytFuncs.pfnDeallocateString(zID, 2);
    if (bCreatedDynamic && pCharacter) gpNonGCPoolManager->Deallocate(pCharacter, sizeof(KytCharacter));
    pCharacter = nullptr;
}

namespace {

// The timeline a text field's variable lives on.
KytCIH* OwningTimeline(KytCIH* p) {
    // The climb starts at p itself and stops at the first defined sprite or animation. Without
    // one, the topmost holder is returned, so the result is null only for a null p.
    KytCIH* last = p;
    for (; p; p = p->pParent) {
        last = p;
        if (p->getIsDefined() && (p->getVtblIndex() == KytVFT_CharacterSpriteInst ||
                                  p->getVtblIndex() == KytVFT_CharacterAnimationInst))
            return p;
    }
    return last;
}

const char* InitialText(const KytCharacter* c) {
    return c && c->eType == KytCharacterType_Text && c->text.szInitialText ? c->text.szInitialText : "";
}

} // namespace

void KytCharacterTextInst::SetText(KytCIH* pParent) {
    if (mVarValue.GetLength() == 0) return;
    // A name starting with '$' is shown as the text itself, with no variable lookup; UpdateText
    // skips such names too.
    if (mVarValue.c_str()[0] == '$') {
        mTextValue = mVarValue;
        return;
    }
    KytCIH* T = OwningTimeline(pParent);
    if (!T) return;
    KytActionInterpreter& I = gKytActionInterpreter;
    KytValue* v = I.getVariable(T, nullptr, &mVarValue, 1, 1, 0);
    if (!v || !v->getIsDefined()) {
        mTextValue = ZoStringC(InitialText(pCharacter));
        KytValue* s = KytString::Create(mTextValue.c_str());
        if (s) {
            // Our own reference keeps the new string alive across setVariable; after the Release
            // it lives on only through references taken by others.
            s->AddRef();
            I.setVariable(T, nullptr, &mVarValue, s, 1, 1, 0);
            s->Release();
        }
    } else {
        v->toString(mTextValue);
    }
}

void KytCharacterTextInst::UpdateText(KytCIH* pParent) {
    if (mVarValue.GetLength() == 0 || mVarValue.c_str()[0] == '$') return;
    KytCIH* T = OwningTimeline(pParent);
    if (!T) return;
    KytValue* v = gKytActionInterpreter.getVariable(T, nullptr, &mVarValue, 1, 1, 0);
    ZoStringC sNow;
    // A missing variable reads as the initial text here, but unlike in SetText it is not created.
    if (!v || !v->getIsDefined())
        sNow = ZoStringC(InitialText(pCharacter));
    else
        v->toString(sNow);
    // Layout is invalidated only when the string differs, so an unchanged variable costs a lookup
    // and a comparison.
    if (!(sNow == mTextValue)) {
        mTextValue = sNow;
        eFlags = (eFlags & ~u32(KytTextFlag_LaidOut)) | KytTextFlag_VarChanged;
    }
}
