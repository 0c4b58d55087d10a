// Timelines: one frame's controls on a live list or on the state a jump
// computes, frame actions queued or run, labels, the per-tick frame step and
// jumps; and the init actions and class definitions run when characters of
// a movie are first instantiated.
#include <cstring>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytDisplayList.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytNativeHash.h"

namespace {

// Finds the animation whose character table the holder's control ids index. A missing link on the
// way gives null, which CharAt passes on as "no character".
KytCharacterAnimation* AnimOfHolder(KytCIH* p) {
    KytCharacter* c = p && p->pData ? p->pData->pCharacter : nullptr;
    return c && c->pParentAnim ? KytAnimationOf(c->pParentAnim) : nullptr;
}

KytCharacter* CharAt(KytCharacterAnimation* a, s32 n) {
    return a && n >= 0 && n < a->nCharacters ? a->apCharacters[n] : nullptr;
}

// The timeline a holder plays: a sprite's, or a loaded movie's main one.
const KytMovie* MovieOf(KytCIH* p) {
    if (!p || !p->pData || !p->pData->pCharacter) return nullptr;
    KytCharacter* c = p->pData->pCharacter;
    if (c->eType == KytCharacterType_Sprite) return &c->sprite;
    if (c->eType == KytCharacterType_Animation && c->animation) return &c->animation->movie;
    return nullptr;
}

// A null stream returns before PrepareForExecution, so the prepare and cleanup calls stay paired.
// The setup record and the saved pointer from the first call must both reach the second, so no
// return may be added between them.
void RunStream(const KytInstruction* pStream, KytCIH* pInst) {
    if (!pStream) return;
    KytActionInterpreter& I = gKytActionInterpreter;
    KytActionSetup setup;
    void* pSaved = I.PrepareForExecution(&setup);
    KytCIH* pRoot = pInst ? pInst->getRootAnimation() : nullptr;
    I.runStream(pStream, pInst, -1, pRoot ? pRoot->pData : nullptr);
    I.CleanupAfterExecution(pSaved, &setup);
}

void StartSound(KytCharacterAnimation* a, s32 nID) {
    KytCharacter* c = CharAt(a, nID);
    if (c && c->eType == KytCharacterType_Sound && gKytFuncs.pfnStartSound)
        gKytFuncs.pfnStartSound(c->sound.zID, nullptr);
}

} // namespace

// Stored labels are zero-based frames, unlike the numbers scripts pass. A missing table or an
// unknown label gives -1, which callers must treat as "do not jump".
int KytMovie::labelToFrame(const ZoStringC* pLabel) const {
    KytValue* v = phLabels ? phLabels->Lookup(pLabel) : nullptr;
    return v ? v->toInteger() : -1;
}

void KytMovie::runFrameActions(KytCIH* pInst, int nFrame) const {
    if (nFrame < 0 || nFrame >= nFrames) return;
    const KytFrame& f = aFrames[nFrame];
    for (s32 i = 0; i < f.nControls; ++i)
        if (f.apControls[i]->eType == KytControlType_DoAction) RunStream(f.apControls[i]->pActions, pInst);
}

// Appends to the pool's queue instead of running at once as runFrameActions does, so these scripts
// come after the ones already waiting there. Without a pool or queue the frame's actions are
// dropped.
void KytMovie::queueFrameActions(KytCIH* pInst, int nFrame) const {
    if (nFrame < 0 || nFrame >= nFrames || !gpPool || !gpPool->m_pKytActionPool) return;
    const KytFrame& f = aFrames[nFrame];
    for (s32 i = 0; i < f.nControls; ++i)
        if (f.apControls[i]->eType == KytControlType_DoAction && f.apControls[i]->pActions)
            gpPool->m_pKytActionPool->AddActionBack(f.apControls[i]->pActions, pInst, gNullInput);
}

// Init actions first; an id of 0 stays 0 and so runs every time.
void KytMovie::doFrameControls(KytDisplayList* pList, KytCIH* pInst, int nFrame) const {
    if (nFrame < 0 || nFrame >= nFrames) return;
    const KytFrame& f = aFrames[nFrame];
    // This pass covers the whole frame before anything is placed. A negative id marks an init
    // action that has run: 7 runs once, becomes -7 and is skipped when the frame comes round
    // again.
    for (s32 i = 0; i < f.nControls; ++i) {
        KytControl* c = f.apControls[i];
        if (c->eType != KytControlType_DoInitAction || c->init.nSpriteID < 0) continue;
        RunStream(c->init.pActions, pInst);
        c->init.nSpriteID = -c->init.nSpriteID;
    }
    KytCharacterAnimation* a = AnimOfHolder(pInst);
    for (s32 i = 0; i < f.nControls; ++i) {
        // Scripts started by an earlier control can tear the holder down. The display list lives
        // inside the instance data, so once pData is gone pList must not be touched.
        if (pInst && !pInst->pData) return;
        const KytControl* c = f.apControls[i];
        switch (c->eType) {
        case KytControlType_BackgroundColour:
            // The first background colour seen wins for the whole runtime. The flag is set even
            // when no callback is installed, so later colours are ignored in that case too.
            if (!gbBackgroundColorSet) {
                if (gKytFuncs.pfnSetBackgroundColour) gKytFuncs.pfnSetBackgroundColour(c->nColour);
                gbBackgroundColorSet = true;
            }
            break;
        case KytControlType_StartSound:
            StartSound(a, c->nID);
            break;
        case KytControlType_PlaceObject2:
            // The character's init actions have to run before an instance of it exists. They are
            // scripts, hence the second pData check before placing.
            if (a) a->ExecuteInitActions(pInst, c->place.nCharacterID);
            if (pInst && !pInst->pData) return;
            pList->placeObject(&c->place, pInst);
            break;
        case KytControlType_RemoveObject2:
            pList->removeObject(c);
            break;
        default:
            break;
        }
    }
}

// Replays a frame onto the pseudo list without creating instances or running scripts. jumpToFrame
// calls it for a range of frames and then merges the outcome into the live list once.
void KytMovie::DoTemporaryFrameControls(KytPseudoDisplayList* pList, int nFrame) const {
    if (nFrame < 0 || nFrame >= nFrames) return;
    KytCIH* pOwner = pList->GetParentSprite();
    KytCharacterAnimation* a = AnimOfHolder(pOwner);
    const KytFrame& f = aFrames[nFrame];
    for (s32 i = 0; i < f.nControls; ++i) {
        const KytControl* c = f.apControls[i];
        if (c->eType == KytControlType_PlaceObject2) {
            const KytControlPlaceObject2& r = c->place;
            KytPseudoCIH_t *pPrev, *pItem;
            pList->FindInst(r.nDepth, &pPrev, &pItem);
            // An id of -1 changes what already stands at the depth, and just the flagged fields
            // are overwritten. The matrix and colour transform are kept as pointers into the
            // control, so the frame data must outlive the pseudo list. With nothing at that depth
            // the record falls through and is inserted with a null character.
            if (r.nCharacterID == -1 && pItem) {
                if (KytPseudoData_t* d = pItem->pControlInfo) {
                    if (r.eFlags & KytPlaceObject_Matrix) d->matrix = &r.matrix;
                    if (r.eFlags & KytPlaceObject_CXForm) d->ncxform = &r.ncxform;
                    if (r.eFlags & KytPlaceObject_Actions) d->pActions = r.pActions;
                    if (r.eFlags & KytPlaceObject_Ratio) d->fRatio = r.fRatio;
                    // Flags accumulate over the replayed frames: a matrix from one frame and a
                    // ratio from a later one leave both bits set for the merge.
                    d->eFlags |= s32(r.eFlags);
                }
                continue;
            }
            // A character outside the table places nothing.
            KytCharacter* pChar = r.nCharacterID == -1 ? nullptr : CharAt(a, r.nCharacterID);
            if (r.nCharacterID != -1 && !pChar) continue;
            if (KytPseudoCIH_t* e = KytPseudoDisplayList::NewItem(c, nFrame, r.nDepth, pChar))
                pList->Insert(e);
        } else if (c->eType == KytControlType_RemoveObject2) {
            // A removal goes in as an item too, carrying its own control and no character.
            if (KytPseudoCIH_t* e = KytPseudoDisplayList::NewItem(c, nFrame, c->nDepth, nullptr))
                pList->Insert(e);
        } else if (c->eType == KytControlType_StartSound) {
            // Sounds of frames passed over stay silent; only those of frame 0 start during a
            // replay.
            if (pOwner && nFrame == 0) StartSound(a, c->nID);
        }
    }
}

void KytCIH::jumpToFrame(int nTarget) {
    if (!isSpriteInstBase()) return;
    const KytMovie* m = MovieOf(this);
    KytCharacterSpriteInstBase* s = getSpriteInstBase();
    int nFrames = m ? m->nFrames : 0;
    // Without a movie nFrames is 0, so every target is refused here and m is non-null below.
    // Jumping to the current frame does nothing and does not queue its actions again.
    if (nTarget < 0 || nTarget >= nFrames || nTarget == s->nFrame) return;
    // Scripts run below may drop the last outside reference, so the holder is kept alive until the
    // final Release.
    AddRef();
    int nFrom = s->nFrame;
    if (nTarget == nFrom + 1) {
        s->nFrame = nTarget;
        m->doFrameControls(&s->displayList, this, nTarget);
    } else {
        KytPseudoDisplayList pseudo(this);
        // A forward jump replays from the current frame, a backward one from the start: 4 to 9
        // replays 4 through 9, while 9 to 4 replays 0 through 4.
        int nStart = nFrom < nTarget ? (nFrom < 0 ? 0 : nFrom) : 0;
        for (int f = nStart; f <= nTarget && f < nFrames; ++f)
            m->DoTemporaryFrameControls(&pseudo, f);
        s->nFrame = nTarget;
        s->displayList.mergeState(&pseudo, s->mpNativeHash, nTarget > nFrom);
    }
    // The instance may have been torn down or replaced meanwhile, so pData is tested and s fetched
    // again.
    if (pData) {
        s = getSpriteInstBase();
        s->nGotoAnded = s->nFrame;
        m->queueFrameActions(this, s->nFrame);
    }
    Release();
}

void KytCIH::stepTimeline() {
    KytCharacterSpriteInstBase* s = getSpriteInstBase();
    const KytMovie* m = MovieOf(this);
    if (!s->bIsPlaying || !m) return;
    // Clips created by script are pinned to frame 0.
    s->nFrame = s->bCreatedDynamic ? 0 : s->nFrame + 1;
    // A one-frame movie simply stays on frame 0, without replaying it on each tick.
    if (s->nFrame == 1 && m->nFrames == 1) {
        s->nFrame = 0;
        return;
    }
    if (s->nFrame >= m->nFrames) {
        // Back to the first frame through a jump, which replays frame 0.
        if (m->nFrames > 0)
            jumpToFrame(0);
        else
            s->nFrame = 0;
        return;
    }
    AddRef();
    if (s->bIsPlaying) m->doFrameControls(&s->displayList, this, s->nFrame);
    if (pData) {
        s = getSpriteInstBase();
        // A script run by the frame's controls may have stopped the clip, and then the frame's
        // actions are not queued.
        if (s->bIsPlaying) {
            // The value is negative only while the actions are being queued, and ends equal to
            // nFrame, as after a jump.
            s->nGotoAnded = -s->nFrame;
            m->queueFrameActions(this, s->nFrame);
            s->nGotoAnded = s->nFrame;
        }
    }
    Release();
}

// ---- init actions and class definitions

namespace {

// Searches the first frame only. An action that has run carries a negated id and no longer
// matches, so null means either "none" or "already done".
KytControl* FindInitAction(KytCharacterAnimation* a, s32 nID) {
    if (!a || a->movie.nFrames < 1) return nullptr;
    const KytFrame& f = a->movie.aFrames[0];
    for (s32 i = 0; i < f.nControls; ++i)
        if (f.apControls[i]->eType == KytControlType_DoInitAction && f.apControls[i]->init.nSpriteID == nID)
            return f.apControls[i];
    return nullptr;
}

// Class packages are exported first so the init action can rely on them. The id is negated before
// the script runs, so a nested request for the same character finds nothing to run.
void RunInit(KytCharacterAnimation* A, KytControl* c, KytCIH* pInst) {
    A->ExportClassDefinitionAssets(pInst);
    c->init.nSpriteID = -c->init.nSpriteID;
    RunStream(c->init.pActions, pInst);
}

} // namespace

void KytCharacterAnimation::ExecuteInitActions(KytCIH* pInst, s32 nID) {
    KytCharacterAnimation* A = this;
    // An id outside the table has no init actions.
    if (nID < 0 || nID >= nCharacters) return;
    KytCharacter* C = apCharacters[nID];
    s32 id = nID;
    for (s32 i = 0; i < nImports; ++i) {
        if (aImports[i].nID != nID) continue;
        // Stays -1 if the import cannot be resolved to an export, which skips the character's own
        // init action at the end.
        id = -1;
        KytFile* F = aImports[i].file.get();
        KytCharacterAnimation* B = F ? KytAnimationOf(F->mCharacter) : nullptr;
        for (s32 k = 0; B && k < B->nExports; ++k) {
            const KytExport& e = B->aExports[k];
            if (!e.szName || !aImports[i].szName || strcmp(e.szName, aImports[i].szName) != 0) continue;
            // ExportClassDefinitionAssets negates the ids of exports it has handled, so the sign
            // is removed before the lookup.
            s32 eid = e.nID < 0 ? -e.nID : e.nID;
            A = B;
            C = CharAt(B, eid);
            id = eid;
            break;
        }
        break;
    }
    // Characters placed on the sprite's first frame get their init actions before the sprite's
    // own. This goes one level down, not through nested sprites.
    if (C && C->eType == KytCharacterType_Sprite && C->sprite.nFrames >= 1) {
        const KytFrame& f = C->sprite.aFrames[0];
        for (s32 i = 0; i < f.nControls; ++i) {
            const KytControl* c = f.apControls[i];
            if (c->eType != KytControlType_PlaceObject2 || c->place.nCharacterID == -1) continue;
            if (KytControl* d = FindInitAction(A, c->place.nCharacterID)) RunInit(A, d, pInst);
        }
    }
    if (id != -1)
        if (KytControl* d = FindInitAction(A, id)) RunInit(A, d, pInst);
}

void KytCharacterAnimation::ExportClassDefinitionAssets(KytCIH* pInst) {
    for (s32 i = 0; i < nExports; ++i) {
        KytExport& e = aExports[i];
        // A negative id was handled by an earlier call, and the walk ends there.
        if (e.nID < 0) break;
        if (!e.szName || !strstr(e.szName, "__Packages.")) continue;
        if (KytControl* d = FindInitAction(this, e.nID)) RunStream(d->init.pActions, pInst);
        e.nID = -e.nID;
    }
}
