// The display list: the sentinel chain of holders by depth, placement and
// removal by timeline records and script, drawing with masks through either
// drawer, bounds, ticks, and the merge of a jump's computed frame state.
#include "Kyt/KytDisplayList.h"

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytPool.h"

// Keeps the children of a clip in a chain sorted by depth behind a head that is never drawn or
// ticked. Timeline records and script both arrive at placeObject, which creates or revives a
// holder through instantiateCharacter or updates the one it is given. Insertion gives the list a
// reference that unlinking alone does not drop. For a frame jump, a pseudo list collects the
// wanted entry per depth, and mergeState walks it beside the live chain to add, replace, update or
// remove holders. A null pState marks a list that failed to build or was torn down, and the entry
// points do nothing then.
void* KytDisplayListState::operator new(std::size_t n) noexcept {
    return gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(u32(n)) : nullptr;
}
void KytDisplayListState::operator delete(void* p, std::size_t n) {
    if (p) gpNonGCPoolManager->Deallocate(p, u32(n));
}

KytCIH* KytDisplayListState::insert(int nDepth, KytCIH* pItem) {
    KytCIH* pPrev = pHead;
    // The walk stops before the first holder at nDepth or deeper, so an equal depth lands in front
    // of the old one: 3 inserted into 1, 3, 7 goes between 1 and the existing 3. The head
    // guarantees that pPrev is never null.
    while (pPrev->pNext && pPrev->pNext->nDepth < nDepth)
        pPrev = pPrev->pNext;
    pItem->nDepth = nDepth;
    pItem->pPrev = pPrev;
    pItem->pNext = pPrev->pNext;
    if (pPrev->pNext) pPrev->pNext->pPrev = pItem;
    pPrev->pNext = pItem;
    pItem->AddRef();
    return pItem;
}

KytCIH* KytDisplayListState::remove(KytCIH* pItem) {
    if (pItem->pPrev) pItem->pPrev->pNext = pItem->pNext;
    if (pItem->pNext) pItem->pNext->pPrev = pItem->pPrev;
    // Null links mark a holder as off the list; tick and mergeState test pPrev for this. The
    // list's reference is still outstanding, and the caller must see that it is dropped.
    pItem->pPrev = pItem->pNext = nullptr;
    return pItem;
}

KytCIH* KytDisplayListState::findDepth(int nDepth) const {
    // The chain is sorted, so the search can stop at the first deeper holder.
    for (KytCIH* p = pHead->pNext; p && p->nDepth <= nDepth; p = p->pNext)
        if (p->nDepth == nDepth) return p;
    return nullptr;
}

void KytDisplayListState::RegisterReferences(const KytValue*) {
    for (KytCIH* p = pHead->pNext; p; p = p->pNext) {
        if (p->getGCMark()) continue;
        // The mark is set before descending, so holders that refer back to each other do not
        // recurse without end.
        p->setGCMark(true);
        p->RegisterReferences();
    }
}

KytDisplayList::KytDisplayList() : pState(new KytDisplayListState) {
    if (!pState) return;
    KytCIH* h = new KytCIH(KytVFT_DisplayListHead);
    if (!h) {
        // Without a head the state is useless, so both are given up and pState stays null.
        delete pState;
        pState = nullptr;
        return;
    }
    h->setIsDefined(false);
    h->setGCRoot(1);
    h->AddRef();
    // Depth -1 belongs to the head alone by convention; searches start from the head and look at
    // pNext, so its own depth is not compared.
    h->nDepth = -1;
    pState->pHead = h;
}

KytDisplayList::~KytDisplayList() {
    PreDestroy();
}

void KytDisplayList::PreDestroy() {
    if (!pState) return;
    // The clearing needs the head still in place, so it comes before the head and then the state
    // are freed. Nulling pState at the end makes a repeated call harmless.
    clear(false);
    KytCIH* h = pState->pHead;
    h->pData = nullptr;
    KytNativeHash::Touch();
    h->ForceDelete();
    delete pState;
    pState = nullptr;
}

namespace {

void DebugPrint(const char* sz) {
    if (gKytFuncs.pfnDebugPrint) gKytFuncs.pfnDebugPrint("%s", sz);
}

KytCharacterAnimation* AnimOf(KytCharacter* c) {
    return c && c->pParentAnim ? KytAnimationOf(c->pParentAnim) : nullptr;
}

// The animation whose table a holder's timeline records index.
KytCharacterAnimation* AnimOfHolder(KytCIH* p) {
    return p && p->pData ? AnimOf(p->pData->pCharacter) : nullptr;
}

KytCharacter* CharAt(KytCharacterAnimation* a, s32 n) {
    // A null table or an index outside 0 to nCharacters - 1 gives null, which callers treat as
    // nothing to place.
    return a && n >= 0 && n < a->nCharacters ? a->apCharacters[n] : nullptr;
}

KytCXForm ConvertCXForm(const KytnCXForm& n) {
    KytCXForm x;
    for (int i = 0; i < 4; ++i) {
        // Channels are unpacked from the high byte down: nScale 0xFF800000 gives 1.0, about 0.502,
        // 0 and 0. The bias bytes use the same order and divisor.
        x.scale[i] = float((n.nScale >> (24 - 8 * i)) & 0xff) / 255.0f;
        x.translate[i] = float((n.nBias >> (24 - 8 * i)) & 0xff) / 255.0f;
    }
    return x;
}

// Depths are stored in 17 signed bits.
bool DepthFits(int nDepth) {
    return nDepth >= -65536 && nDepth <= 65535;
}

void UnmapName(KytCIH* p) {
    if (!p->pParent || p->mMyName.GetLength() == 0) return;
    KytNativeHash* h = p->pParent->GetNativeHashVirtual();
    // The name is cleared only while it still leads to this holder; another holder or value may
    // have taken it over.
    if (h && h->Lookup(&p->mMyName) == p) h->Unset(&p->mMyName);
}

// The shared body of every removal: unmap, unlink, Remove.
void RemoveHolder(KytDisplayListState* s, KytCIH* p) {
    // Null and undefined holders are ignored, so callers can pass a failed depth search straight
    // in. The name is unmapped first, while the parent link and name are still there to look it up
    // by.
    if (!p || !p->getIsDefined()) return;
    UnmapName(p);
    s->remove(p);
    p->Remove();
}

KytVirtualFunctionTable_Indices KindOf(u32 eType) {
    switch (eType) {
    case KytCharacterType_Shape:
        return KytVFT_CharacterShapeInst;
    case KytCharacterType_Text:
        return KytVFT_CharacterTextInst;
    case KytCharacterType_Button:
        return KytVFT_CharacterButtonInst;
    case KytCharacterType_Sprite:
        return KytVFT_CharacterSpriteInst;
    case KytCharacterType_Morph:
        return KytVFT_CharacterMorphInst;
    case KytCharacterType_StaticText:
        return KytVFT_CharacterStaticTextInst;
    default:
        // None means the type cannot be placed; callers test for it before allocating anything.
        return KytVFT_None;
    }
}

u32 CharTypeToKytVFT(u32 eType) {
    switch (eType) {
    case KytCharacterType_Shape:
        return KytVFT_CharacterShapeInst;
    case KytCharacterType_Text:
        return KytVFT_CharacterTextInst;
    case KytCharacterType_Button:
        return KytVFT_CharacterButtonInst;
    case KytCharacterType_Sprite:
        return KytVFT_CharacterSpriteInst;
    default:
        // Unlike in KindOf, morphs and static text map to None, so mergeState does not count them
        // as matching their holder and replaces them even when the character is the same.
        return KytVFT_None;
    }
}

// Returns null both for a type without instance data and for a failed allocation. Text starts with
// its own copies of the record's colour, size, alignment, font and bounds.
KytCharacterInst* NewInstanceData(KytCharacter* c) {
    switch (c->eType) {
    case KytCharacterType_Shape:
        return new KytCharacterShapeInst;
    case KytCharacterType_StaticText:
        return new KytCharacterStaticTextInst;
    case KytCharacterType_Morph:
        return new KytCharacterMorphInst;
    case KytCharacterType_Button:
        return new KytCharacterButtonInst;
    case KytCharacterType_Sprite: {
        KytCharacterSpriteInst* s = new KytCharacterSpriteInst;
        if (s) {
            s->nFrame = -1;
            s->bJustLoaded = 1;
            s->bIsPlaying = 1;
        }
        return s;
    }
    case KytCharacterType_Text: {
        KytCharacterTextInst* t = new KytCharacterTextInst;
        if (t) {
            t->nColour = c->text.nColour;
            t->fFontSize = c->text.fFontHeight;
            t->eAlignment = KytStringAlignment(c->text.eAlignment);
            t->nFontID = c->text.nFontID;
            t->rBounds = c->text.rBounds;
        }
        return t;
    }
    default:
        return nullptr;
    }
}

int ParentFrame(KytCIH* pParent) {
    return pParent && pParent->isSpriteInstBase() ? pParent->getSpriteInstBase()->nFrame : -1;
}

// ---- drawers

void DrawInst(KytRenderingContext* ctx, KytCIH* p, int eMask) {
    // Room is checked before anything is pushed, so the early return leaves both stacks balanced.
    if (!ctx->canPush()) {
        DebugPrint("Kyt: drawing nests deeper than the transform stacks, subtree skipped\n");
        return;
    }
    ctx->pushColourTransform();
    ctx->appendColourTransform(&p->cxform);
    ctx->pushVertexMatrix();
    if (p->getVtblIndex() == KytVFT_CharacterTextInst && p->getIsDefined())
        p->ensureStringAllocated(p->pParent);
    ctx->appendVertexMatrix(&p->matrix);
    p->render(ctx, nullptr, eMask);
    ctx->popVertexMatrix();
    ctx->popColourTransform();
}

void DrawInstOpti(KytRenderingContext* ctx, KytCIH* p, int eMask) {
    if (!KytMath::ClipStackCanPush()) {
        DebugPrint("Kyt: drawing nests deeper than the clip-transform stack, subtree skipped\n");
        return;
    }
    if (p->getVtblIndex() == KytVFT_CharacterTextInst && p->getIsDefined())
        p->ensureStringAllocated(p->pParent);
    // The parent entry must be taken before the count goes up, because the next ClipStackTop call
    // then gives the child's entry.
    const KytMath::ClipTransform_t& P = *KytMath::ClipStackTop();
    ++KytMath::m_nStackCount;
    KytMath::ClipTransform_t& E = *KytMath::ClipStackTop();
    const KytMatrix& m = p->matrix;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            E.Pos44[r][c] = r == c && r >= 2 ? 1.0f : 0.0f;
    // The child's matrix is applied first, then the parent's. With a child tx of 10 and ty of 0
    // under a parent scaled by 2 and moved by 5 in x, Pos44[3][0] becomes 10 * 2 + 5 = 25.
    E.Pos44[0][0] = m.a * P.Pos44[0][0] + m.b * P.Pos44[1][0];
    E.Pos44[0][1] = m.a * P.Pos44[0][1] + m.b * P.Pos44[1][1];
    E.Pos44[1][0] = m.c * P.Pos44[0][0] + m.d * P.Pos44[1][0];
    E.Pos44[1][1] = m.c * P.Pos44[0][1] + m.d * P.Pos44[1][1];
    E.Pos44[3][0] = m.tx * P.Pos44[0][0] + m.ty * P.Pos44[1][0] + P.Pos44[3][0];
    E.Pos44[3][1] = m.tx * P.Pos44[0][1] + m.ty * P.Pos44[1][1] + P.Pos44[3][1];
    for (int i = 0; i < 4; ++i) {
        E.vColorMul4[i] = p->cxform.scale[i] * P.vColorMul4[i];
        E.vColorAdd4[i] = p->cxform.translate[i] + P.vColorAdd4[i];
    }
    p->render(ctx, &E, eMask);
    // Dropping the entry gives the next sibling the parent's transform again.
    --KytMath::m_nStackCount;
}

} // namespace

void KytDisplayListState::findInst(int nDepth, const ZoStringC* pName, KytCIH** ppPrev,
                                   KytCIH** ppItem) const {
    if (pName) {
        for (KytCIH* p = pHead->pNext; p; p = p->pNext) {
            // A name matches only undefined holders, at whatever depth they stand, because these
            // are the ones a named placement can revive. Such a match wins over the depth search
            // below.
            if (!p->getIsDefined() && p->mMyName == *pName) {
                *ppPrev = p->pPrev;
                *ppItem = p;
                return;
            }
        }
    }
    KytCIH* pPrev = pHead;
    while (pPrev->pNext && pPrev->pNext->nDepth < nDepth)
        pPrev = pPrev->pNext;
    *ppPrev = pPrev;
    *ppItem = pPrev->pNext && pPrev->pNext->nDepth == nDepth ? pPrev->pNext : nullptr;
}

// Takes the first holder afresh on each pass instead of following saved links, since a removal may
// change the chain.
void KytDisplayList::clear(bool bClean) {
    if (!pState) return;
    while (KytCIH* p = pState->pHead->pNext) {
        // This extra reference keeps p usable through the removal and the optional cleaning; the
        // Release at the end of the pass gives it back.
        p->AddRef();
        if (p->getIsDefined()) RemoveHolder(pState, p);
        // A holder the removal left linked (not defined) is unlinked here.
        if (pState->pHead->pNext == p) {
            pState->remove(p);
            p->Release();
        }
        if (bClean) {
            p->setGCRoot(0);
            KytCIH::ClearCIH(p, true);
        }
        // Pending values are released only while the interpreter stack is empty, so a clear
        // started from running script leaves them for later.
        if (gpValuesToRelease && gKytActionInterpreter.stack.m_nElements == 0)
            gpValuesToRelease->ReleaseValues();
        p->Release();
    }
}

void KytDisplayList::removeObject(KytCIH* pItem) {
    if (pState) RemoveHolder(pState, pItem);
}

void KytDisplayList::removeObject(const KytControl* pRemove) {
    if (pState) RemoveHolder(pState, pState->findDepth(pRemove->nDepth));
}

void KytDisplayList::removeClonedObject(KytCIH* pItem) {
    // The match is by depth: the first holder found at pItem's depth is the one removed.
    if (pState && pItem) RemoveHolder(pState, pState->findDepth(pItem->nDepth));
}

// Finds or makes the holder for a placement. A defined holder already at the depth is kept with
// its instance data unless a new one is forced, and pbNeedNewInst stays 0 for it. On failure ppCIH
// stays null.
void KytDisplayList::instantiateCharacter(int nTargetDepth, KytCharacter* pCharacter, ZoStringC* pName,
                                          KytCIH* pParent, int bForceNewInstance, int nClipDepth,
                                          KytCIH** ppCIH, int* pbNeedNewInst) {
    *ppCIH = nullptr;
    *pbNeedNewInst = 0;
    if (!pState || !pCharacter) return;
    KytCIH *pPrev = nullptr, *pFound = nullptr;
    pState->findInst(nTargetDepth, pName, &pPrev, &pFound);
    if (pFound && bForceNewInstance) {
        pState->remove(pFound);
        if (pFound->getIsDefined()) {
            UnmapName(pFound);
            pFound->Remove();
        } else {
            // An undefined holder does not go through Remove, so the list's reference is dropped
            // directly.
            pFound->Release();
        }
        pFound = nullptr;
    }
    KytCIH* pHolder = nullptr;
    if (pFound && pFound->getIsDefined()) {
        pHolder = pFound;
    } else {
        // An undefined holder found by depth alone is not reused. A new one is then inserted, and
        // lands in front of it at the same depth.
        if (pFound && !(pName && *pName == pFound->mMyName)) pFound = nullptr;
        KytVirtualFunctionTable_Indices eKind = KindOf(pCharacter->eType);
        if (eKind == KytVFT_None) return;
        KytCharacterInst* d = NewInstanceData(pCharacter);
        if (!d) return;
        d->nCreatedOnFrame = ParentFrame(pParent);
        if (pFound) {
            // A named placement revives the undefined holder of that name.
            pHolder = pFound;
            pHolder->setVtblIndex(eKind);
            pHolder->setIsDefined(true);
            if (pHolder->nDepth != nTargetDepth) {
                pState->remove(pHolder);
                pState->insert(nTargetDepth, pHolder);
                // Unlinking kept the list's old reference and insert added another, so one is
                // given back here.
                pHolder->Release();
            }
        } else {
            pHolder = new KytCIH(eKind);
            if (!pHolder) {
                // The data has no holder yet to tear it down, so its children and counted pointers
                // are let go by hand before the delete.
                d->PreDestroy();
                d->DestroyGCPointers();
                delete d;
                return;
            }
            pHolder->setIsDefined(true);
            pHolder->setGCRoot(1);
            pState->insert(nTargetDepth, pHolder);
        }
        pHolder->pData = d;
        KytNativeHash::Touch();
        d->pCharacter = pCharacter;
        // The holder keeps 14 bits of the frame: frame 5 stays 5, while -1, meaning no frame,
        // becomes 0x3fff, the same value used without a sprite parent.
        pHolder->nCreatedOnFrame =
            pParent && pParent->isSpriteInstBase() ? u32(d->nCreatedOnFrame) & 0x3fff : 0x3fff;
        if (pName) pHolder->mMyName = *pName;
        if (pHolder->mMyName.GetLength() != 0 && pParent) {
            KytNativeHash* h = pParent->pData ? pParent->pData->mpNativeHash : nullptr;
            KytValue* v = h ? h->Lookup(&pHolder->mMyName) : nullptr;
            // A holder already registered under this name keeps it; any other value there is
            // replaced.
            if (h && !(v && v->isCIH())) h->Set(&pHolder->mMyName, pHolder);
        }
        u32 t = pHolder->getVtblIndex();
        if ((t == KytVFT_CharacterSpriteInst || t == KytVFT_CharacterButtonInst) && gpPool)
            gpPool->addNewInst(pHolder);
        if (t == KytVFT_CharacterTextInst) {
            KytCharacterTextInst* x = static_cast<KytCharacterTextInst*>(d);
            x->mTextValue = ZoStringC(pCharacter->text.szInitialText ? pCharacter->text.szInitialText : "");
            x->mVarValue = ZoStringC(pCharacter->text.szVariable ? pCharacter->text.szVariable : "");
            // SetText reads mVarValue, so that is filled first. With no variable name it returns
            // at once and the initial text set above stands.
            x->SetText(pParent);
            x->eFlags = KytTextFlag_New;
        }
        *pbNeedNewInst = 1;
    }
    // The new parent is referenced before the old one is released; when both are the same object,
    // the other order could free it in between.
    if (pParent) pParent->AddRef();
    if (pHolder->pParent) pHolder->pParent->Release();
    pHolder->pParent = pParent;
    if (!pHolder->pData) return;
    pHolder->pData->pCharacter = pCharacter;
    pHolder->pData->nClipDepth = nClipDepth;
    if (pHolder->getVtblIndex() == KytVFT_CharacterButtonInst) pHolder->gotoState(KytButtonState_Up);
    *ppCIH = pHolder;
}

KytCIH* KytDisplayList::placeObject(KytCIH* pItem, int nDepth, KytCharacter* pCharacter, ZoStringC* pName,
                                    KytCIH* pParent, int bForceNewInstance, int nClipDepth,
                                    KytCXForm* pCXForm, KytMatrix* pMatrix, KytEventActionSet* pActions,
                                    float fRatio, KytValue* pInitObject) {
    // With pItem given, this updates that holder, and the depth, character, name and clip depth
    // arguments are not used. Without it, a holder is created or reused first. Null transform or
    // action pointers leave the present values alone.
    int bNew = 0;
    if (!pItem) {
        if (!DepthFits(nDepth)) {
            DebugPrint("Kyt: depth outside the stored range, nothing placed\n");
            return nullptr;
        }
        instantiateCharacter(nDepth, pCharacter, pName, pParent, bForceNewInstance, nClipDepth, &pItem,
                             &bNew);
    }
    if (!pItem || !pItem->pData) return nullptr;
    if (pCXForm) pItem->cxform = *pCXForm;
    if (pMatrix) pItem->matrix = *pMatrix;
    // The pointer is stored without a copy, so the action set must outlive the clip's use of it.
    if (pActions && pItem->isSpriteInstBase()) pItem->getSpriteInstBase()->pClipActions = pActions;
    if (pItem->getIsDefined() && pItem->getVtblIndex() == KytVFT_CharacterMorphInst)
        static_cast<KytCharacterMorphInst*>(pItem->pData)->fRatio = fRatio;
    // This reads pClipActions, so it has to follow the assignment above.
    if (bNew) _addToSetCaches(pItem, 1);
    if (pItem->pData && pItem->isSpriteInstBase()) {
        if (pInitObject && pInitObject->getIsDefined()) {
            if (KytNativeHash* h = pInitObject->GetNativeHashVirtual()) {
                for (KytHashItem* it = h->GetFirstItem(); it; it = h->GetNextItem(it)) {
                    // The two prototype keys are skipped so that the init object does not replace
                    // the clip's own prototype links.
                    if (!it->mValue || it->Key == "__proto__" || it->Key == "prototype") continue;
                    gKytActionInterpreter.setVariable(pItem, nullptr, &it->Key, it->mValue, 0, 0, 1);
                }
            }
        }
        if (pItem->pData) pItem->associateInstToClass();
    }
    // Data was present when this began; null here means the steps above cost the holder its data,
    // and the caller must not use it.
    return pItem->pData ? pItem : nullptr;
}

KytCIH* KytDisplayList::placeObject(const KytControlPlaceObject2* r, KytCIH* pParent) {
    if (!pState) return nullptr;
    KytCharacterAnimation* a = AnimOfHolder(pParent);
    KytCXForm cx;
    KytCXForm* pCX = nullptr;
    if (r->eFlags & KytPlaceObject_CXForm) {
        cx = ConvertCXForm(r->ncxform);
        pCX = &cx;
    }
    KytMatrix m = r->matrix;
    KytMatrix* pM = (r->eFlags & KytPlaceObject_Matrix) ? &m : nullptr;
    KytEventActionSet* pA = (r->eFlags & KytPlaceObject_Actions) ? r->pActions : nullptr;
    auto PlaceNew = [&](s32 nID) -> KytCIH* {
        // A character index outside the table, or one that cannot be
        // placed, places nothing.
        KytCharacter* c = CharAt(a, nID);
        if (!c || KindOf(c->eType) == KytVFT_None) return nullptr;
        ZoStringC sName;
        bool bName = (r->eFlags & KytPlaceObject_Name) && r->szName;
        if (bName) sName = ZoStringC(r->szName);
        return placeObject(nullptr, r->nDepth, c, bName ? &sName : nullptr, pParent, 0, r->nClipDepth, pCX,
                           pM, pA, r->fRatio, nullptr);
    };
    // The character flag is tested first, so a record carrying both flags takes the placement path
    // rather than the move.
    if (r->eFlags & KytPlaceObject_Character) return PlaceNew(r->nCharacterID);
    if (r->eFlags & KytPlaceObject_Move) {
        KytCIH* p = pState->findDepth(r->nDepth);
        // A move aimed at an empty depth becomes a placement, if the record's character index is
        // usable.
        if (!p) return PlaceNew(r->nCharacterID);
        // Once this flag is set on a holder, timeline moves leave it alone; UpdateInPlace keeps
        // the same rule.
        if (p->mbASChange) return nullptr;
        return placeObject(p, r->nDepth, nullptr, nullptr, pParent, 0, -1, pCX, pM, pA, r->fRatio, nullptr);
    }
    return nullptr;
}

void KytDisplayList::_addToSetCaches(KytCIH* pItem, int bQueueClipEvents) {
    KytCharacter* c = pItem->pData ? pItem->pData->pCharacter : nullptr;
    if (!c || !gpPool) return;
    if (c->eType == KytCharacterType_Button) {
        // Buttons need no clip actions to enter their set, so they are handled before the sprite
        // checks.
        if (!KytAnimationPoolData::SetAdd(gpPool->buttonSet, pItem))
            DebugPrint("Kyt: button set full, button takes no input\n");
        return;
    }
    if (c->eType != KytCharacterType_Sprite || !pItem->isSpriteInstBase()) return;
    KytCharacterSpriteInstBase* s = pItem->getSpriteInstBase();
    KytEventActionSet* set = s->pClipActions;
    if (!set) return;
    bool bInput = false;
    for (s32 i = 0; i < set->nEventActions; ++i) {
        u32 t = set->aEventActions[i].nTriggers;
        // A trigger word that hits the mask is merged with its low 24 bits. 0x1 is recorded only,
        // 0x40 is recorded and also puts the clip in the input set, and 0x200 alone does neither.
        if (t & 0x201C7) s->nObjectClipActions = s->nObjectClipActions | (t & 0xffffff);
        if (t & 0x200C0) bInput = true;
    }
    if (bInput) KytAnimationPoolData::SetAdd(gpPool->inputSet, pItem);
    if (!bQueueClipEvents) return;
    // The two bits are raised just for the two queue calls, Initialize before Construct, and
    // cleared after. The sprite data is fetched anew for the clearing, as s may no longer be the
    // holder's data.
    s->nObjectClipActions = s->nObjectClipActions | 0x40200;
    pItem->queueClipEvents(KytClipEvent_Initialize, gNullInput, 1);
    pItem->queueClipEvents(KytClipEvent_Construct, gNullInput, 1);
    if (pItem->isSpriteInstBase())
        pItem->getSpriteInstBase()->nObjectClipActions =
            pItem->getSpriteInstBase()->nObjectClipActions & ~0x40200u;
}

// Masks stay open until the first holder deeper than their clip depth.
void KytDisplayList::render(KytRenderingContext* ctx, int eMask) {
    if (!pState) return;
    constexpr int kMaxMasks = 32;
    KytCIH* aMasks[kMaxMasks];
    int nMasks = 0;
    bool bOpti = (gKytOptFlags & 4) != 0;
    auto Draw = [&](KytCIH* p, int e) {
        if (bOpti)
            DrawInstOpti(ctx, p, e);
        else
            DrawInst(ctx, p, e);
    };
    for (KytCIH* p = pState->pHead->pNext; p; p = p->pNext) {
        if (!p->getIsDefined() || p->getVtblIndex() == KytVFT_CharacterLevelInst || !p->pData) continue;
        s32 nClip = p->pData->nClipDepth;
        if (nClip < 0) {
            // aMasks is ordered by falling clip depth, so the last entry is the first to expire. A
            // mask with clip depth 5 still covers a holder at depth 5 and is subtracted before one
            // at depth 6 draws.
            while (nMasks > 0 && aMasks[nMasks - 1]->pData &&
                   aMasks[nMasks - 1]->pData->nClipDepth < p->nDepth) {
                Draw(aMasks[nMasks - 1], KytMaskRender_Subtract);
                --nMasks;
            }
            Draw(p, eMask);
            continue;
        }
        if (nMasks >= kMaxMasks) {
            // What it would cover draws unmasked.
            DebugPrint("Kyt: more than 32 open masks, mask not drawn\n");
            continue;
        }
        int i = 0;
        // Finds the slot that keeps the order: with open masks 9 and 4, a new clip depth of 6
        // gives i = 1 and the array becomes 9, 6, 4. An equal depth goes behind the older one.
        while (i < nMasks && aMasks[i]->pData->nClipDepth >= nClip)
            ++i;
        for (int k = nMasks; k > i; --k)
            aMasks[k] = aMasks[k - 1];
        aMasks[i] = p;
        ++nMasks;
        Draw(p, KytMaskRender_Add);
    }
    // Masks reaching past the last holder are closed here, so they do not stay in force for
    // whatever draws next.
    for (int i = 0; i < nMasks; ++i)
        if (aMasks[i]->pData) Draw(aMasks[i], KytMaskRender_Subtract);
}

void KytDisplayList::_getBoundingRect(KytRenderingContext* ctx, KytRect* pRect) {
    if (!pState) return;
    for (KytCIH* p = pState->pHead->pNext; p; p = p->pNext)
        if (p->getIsDefined() && p->getVtblIndex() != KytVFT_CharacterLevelInst && p->pData &&
            p->pData->nClipDepth < 0)
            p->_getBoundingRect(ctx, pRect);
}

// A tick may remove the next holder: each holder is held while it ticks.
void KytDisplayList::tick() {
    if (!pState) return;
    for (KytCIH* p = pState->pHead->pNext; p;) {
        u32 t = p->getVtblIndex();
        if (!p->getIsDefined() || (t != KytVFT_CharacterSpriteInst && t != KytVFT_CharacterAnimationInst &&
                                   t != KytVFT_CharacterButtonInst)) {
            p = p->pNext;
            continue;
        }
        p->AddRef();
        p->tick();
        // The successor is read after the tick, when the chain is up to date, and both links are
        // read before the Release that may free p.
        KytCIH* pNext = p->pNext;
        bool bLinked = p->pPrev != nullptr;
        p->Release();
        // A holder that left the list during its own tick has null links, so there is nowhere to
        // go on from, and the remaining holders wait for the next tick.
        if (!bLinked) break;
        p = pNext;
    }
}

// ---- frame jumps

void KytDisplayList::RemoveFromDisplayList(KytNativeHash*, KytCIH* pItem) {
    if (pState) RemoveHolder(pState, pItem);
}

KytCIH* KytDisplayList::AddToDisplayList(KytNativeHash* pHash, KytPseudoCIH_t* P, KytCIH* pParentCIH) {
    const KytControlPlaceObject2& r = P->pControl->place;
    KytPseudoData_t* d = P->pControlInfo;
    if (!d || !d->pCharacter) return nullptr;
    // Init actions run before the placement, so classes they set up exist when the clip is tied to
    // its class. pState is tested afterwards because that script may tear the list down.
    if (KytCharacterAnimation* a = AnimOfHolder(pParentCIH))
        a->ExecuteInitActions(pParentCIH, r.nCharacterID);
    if (!pState) return nullptr;
    ZoStringC sName;
    bool bName = (r.eFlags & KytPlaceObject_Name) && r.szName;
    if (bName) sName = ZoStringC(r.szName);
    KytCXForm cx;
    if (d->ncxform) cx = ConvertCXForm(*d->ncxform);
    KytMatrix m;
    if (d->matrix) m = *d->matrix;
    KytCIH* p =
        placeObject(nullptr, P->nDepth, d->pCharacter, bName ? &sName : nullptr, pParentCIH, 1, d->nClipDepth,
                    d->ncxform ? &cx : nullptr, d->matrix ? &m : nullptr, d->pActions, d->fRatio, nullptr);
    if (!p) return nullptr;
    // placeObject stamped the parent's current frame; the frame computed for the jump replaces it,
    // so a later merge that finds the same placement sees equal frames and keeps the instance.
    p->nCreatedOnFrame = u32(d->nFrameCreated) & 0x3fff;
    p->pData->nCreatedOnFrame = d->nFrameCreated;
    if (bName && sName.GetLength() != 0 && pHash) pHash->Set(&sName, p);
    if (gpPool) gpPool->addNewInst(p);
    return p;
}

namespace {

void UpdateInPlace(KytCIH* H, KytPseudoCIH_t* P) {
    KytPseudoData_t* d = P->pControlInfo;
    // Only transforms that the record carried are written, and a holder with mbASChange set keeps
    // its present ones.
    if (!d || H->mbASChange) return;
    if ((d->eFlags & KytPlaceObject_CXForm) && d->ncxform) H->cxform = ConvertCXForm(*d->ncxform);
    if ((d->eFlags & KytPlaceObject_Matrix) && d->matrix) H->matrix = *d->matrix;
}

} // namespace

void KytDisplayList::ReplaceDisplyListItem(KytNativeHash* pHash, KytCIH* pItem, KytPseudoCIH_t* P,
                                           KytCIH* pParent) {
    // Without a character there is nothing to build a replacement from, so the old holder stays
    // and only its transform is brought up to date.
    if (!P->pControlInfo || !P->pControlInfo->pCharacter) {
        UpdateInPlace(pItem, P);
        return;
    }
    RemoveFromDisplayList(pHash, pItem);
    AddToDisplayList(pHash, P, pParent);
}

namespace {

// Where a merge walk goes on when the holder it would visit next has left the
// list: the first live holder deeper than the one it last stood on.
KytCIH* FirstLiveAfter(KytDisplayListState* s, int nDepth) {
    KytCIH* p = s->pHead->pNext;
    // Going by depth needs no pointer to the departed holder. Others at the same depth are passed
    // over as well.
    while (p && p->nDepth <= nDepth)
        p = p->pNext;
    return p;
}

} // namespace

// Script runs inside a step (init actions of an added entry, unload handlers
// of a removed holder) and may remove H or its successor: both are held, and
// a holder that has left the list hands the walk on to the next live one.
void KytDisplayList::mergeState(KytPseudoDisplayList* pNew, KytNativeHash* pOrig, bool bJumpAhead) {
    if (!pState) return;
    KytCIH* pParent = pNew->GetParentSprite();
    // Both chains are sorted by depth and walked in step. With holders at 1 and 2 and entries at 1
    // and 3, depth 1 is compared, holder 2 is removed unless bJumpAhead is set, and entry 3 is
    // added after the loop.
    KytPseudoCIH_t* P = pNew->GetFirstItem();
    KytCIH* H = pState->pHead->pNext;
    while (H) {
        // Holders from depth 16384 up are outside the merge and stay as they are.
        if (H->nDepth >= 16384) break;
        const int nDepth = H->nDepth;
        H->AddRef();
        KytCIH* pNextH = H->pNext;
        if (pNextH) pNextH->AddRef();
        bool bAdvance = true;
        if (!P || P->nDepth > nDepth) {
            if (!bJumpAhead) RemoveFromDisplayList(pOrig, H);
        } else if (P->nDepth < nDepth) {
            while (P && P->nDepth < nDepth) {
                if (P->pControl->eType == KytControlType_PlaceObject2) AddToDisplayList(pOrig, P, pParent);
                P = P->pNext;
            }
            // P now stands at H's depth or deeper, or is at its end, so the next pass over H takes
            // another branch and the walk cannot stall.
            bAdvance = false; // compare H again
        } else {
            bool bAnim = H->getVtblIndex() == KytVFT_CharacterAnimationInst;
            KytPseudoData_t* d = P->pControlInfo;
            // Clips created dynamically are left untouched, and the entry at their depth is passed
            // over.
            if (H->isSpriteInstBase() && H->getSpriteInstBase()->bCreatedDynamic) {
            } else if (P->pControl->eType != KytControlType_PlaceObject2) {
                // An entry that is not a placement stands for a removal as the last thing that
                // happened at this depth.
                RemoveFromDisplayList(pOrig, H);
            } else if (!d) {
                ReplaceDisplyListItem(pOrig, H, P, pParent);
            } else if (d->nFrameCreated != (H->pData ? H->pData->nCreatedOnFrame : -1) && !bAnim) {
                ReplaceDisplyListItem(pOrig, H, P, pParent);
            } else if (d->pCharacter) {
                bool bDiffer = CharTypeToKytVFT(d->pCharacter->eType) != H->getVtblIndex() || !H->pData ||
                               d->pCharacter != H->pData->pCharacter;
                if (bDiffer && !bAnim)
                    ReplaceDisplyListItem(pOrig, H, P, pParent);
                else
                    UpdateInPlace(H, P);
            } else {
                UpdateInPlace(H, P);
            }
            P = P->pNext;
        }
        KytCIH* pNext = bAdvance ? pNextH : H;
        // This must be decided before the two releases below, since they may free the holder whose
        // link is tested.
        if (pNext && !pNext->pPrev) pNext = FirstLiveAfter(pState, nDepth);
        if (pNextH) pNextH->Release();
        H->Release();
        H = pNext;
    }
    // Entries deeper than the last holder visited are added here; removals among them have nothing
    // to act on.
    for (; P; P = P->pNext)
        if (P->pControl->eType == KytControlType_PlaceObject2) AddToDisplayList(pOrig, P, pParent);
}

// ---- the pseudo list

KytPseudoDisplayList::KytPseudoDisplayList(KytCIH* pParent)
    : mHead{nullptr, nullptr, nullptr, nullptr, -1}, pParentCIH(pParent) {}

KytPseudoDisplayList::~KytPseudoDisplayList() {
    ClearList();
}

KytPseudoCIH_t* KytPseudoDisplayList::NewItem(const KytControl* pControl, int nFrame, int nDepth,
                                              KytCharacter* pCharacter) {
    KytPseudoCIH_t* e = static_cast<KytPseudoCIH_t*>(gpNonGCPoolManager->Allocate(sizeof(KytPseudoCIH_t)));
    if (!e) return nullptr;
    *e = KytPseudoCIH_t{pControl, nullptr, nullptr, nullptr, nDepth};
    // Entries other than placements carry no data block, which is why users of pControlInfo test
    // it for null.
    if (pControl->eType != KytControlType_PlaceObject2) return e;
    KytPseudoData_t* d = static_cast<KytPseudoData_t*>(gpNonGCPoolManager->Allocate(sizeof(KytPseudoData_t)));
    if (!d) {
        gpNonGCPoolManager->Deallocate(e, sizeof(KytPseudoCIH_t));
        return nullptr;
    }
    const KytControlPlaceObject2& r = pControl->place;
    d->pCharacter = pCharacter;
    // Matrix, colour and actions point into the timeline record instead of being copied, so the
    // record must outlive the entry. Null tells the merge that the record did not carry that part.
    d->matrix = (r.eFlags & KytPlaceObject_Matrix) ? &r.matrix : nullptr;
    d->ncxform = (r.eFlags & KytPlaceObject_CXForm) ? &r.ncxform : nullptr;
    d->pActions = (r.eFlags & KytPlaceObject_Actions) ? r.pActions : nullptr;
    d->fRatio = (r.eFlags & KytPlaceObject_Ratio) ? r.fRatio : 0.0f;
    d->eFlags = s32(r.eFlags);
    d->nFrameCreated = nFrame;
    d->nClipDepth = r.nClipDepth;
    e->pControlInfo = d;
    return e;
}

namespace {

void FreeItem(KytPseudoCIH_t* e) {
    // Just the entry and its data block are freed; the record, character and actions they point to
    // belong elsewhere.
    if (e->pControlInfo) gpNonGCPoolManager->Deallocate(e->pControlInfo, sizeof(KytPseudoData_t));
    gpNonGCPoolManager->Deallocate(e, sizeof(KytPseudoCIH_t));
}

} // namespace

void KytPseudoDisplayList::FindInst(int nDepth, KytPseudoCIH_t** ppPrev, KytPseudoCIH_t** ppItem) {
    KytPseudoCIH_t* p = &mHead;
    // mHead is a real element, so the predecessor handed back is never null, even for an empty
    // list.
    while (p->pNext && p->pNext->nDepth < nDepth)
        p = p->pNext;
    *ppPrev = p;
    *ppItem = p->pNext && p->pNext->nDepth == nDepth ? p->pNext : nullptr;
}

void KytPseudoDisplayList::Insert(KytPseudoCIH_t* pItem) {
    KytPseudoCIH_t *pPrev, *pOld;
    FindInst(pItem->nDepth, &pPrev, &pOld);
    // One entry is kept per depth and the later one wins: a placement at depth 3 followed by a
    // removal at 3 leaves only the removal. pPrev stays valid, as the dropped entry came after it.
    if (pOld) {
        pPrev->pNext = pOld->pNext;
        if (pOld->pNext) pOld->pNext->pPrev = pPrev;
        FreeItem(pOld);
    }
    pItem->pPrev = pPrev;
    pItem->pNext = pPrev->pNext;
    if (pPrev->pNext) pPrev->pNext->pPrev = pItem;
    pPrev->pNext = pItem;
}

void KytPseudoDisplayList::ClearList() {
    while (KytPseudoCIH_t* e = mHead.pNext) {
        // The head moves on before the entry is freed, and it ends null, so the list can be filled
        // again.
        mHead.pNext = e->pNext;
        FreeItem(e);
    }
}
