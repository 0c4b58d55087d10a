// The character instance holder: its placement properties, drawing and
// bounds, clip events, the per-frame tick, class association, removal and
// clearing (with the zombie rule for loaded movies), and the button's visual
// state.
#include "Kyt/KytCIH.h"

#include <cmath>
#include <cstring>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytObject.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytString.h"

// Marks a text that has nothing to draw. It is recognised by its address, so it must be compared
// as a pointer and never handed to the string callbacks for drawing or freeing.
char KytCIH::emptyAssetString[1] = {0};

namespace {

// Class association and clip events walk this table in this order.
struct EventRow {
    // One bit of nEventHandlers and the name of the member function that goes with it.
    int nBit;
    const char* szName;
};
const EventRow kEventTable[6] = {{KytClipEvent_EnterFrame, "onEnterFrame"}, {KytClipEvent_KeyUp, "onKeyUp"},
                                 {KytClipEvent_KeyDown, "onKeyDown"},       {KytClipEvent_Load, "onLoad"},
                                 {KytClipEvent_Unload, "onUnload"},         {KytClipEvent_Data, "onData"}};

// Any off-diagonal value counts as rotated. A plain mirror (a = -1, b = c = 0) does not, which
// lets the scale properties keep its sign.
bool IsRotated(const KytMatrix& m) {
    return m.b != 0.0f || m.c != 0.0f;
}

// Length of the matrix's first column.
float Len(const KytMatrix& m) {
    return sqrtf(m.a * m.a + m.b * m.b);
}

// Runs one stream with the holder as target inside an interpreter setup.
void RunNow(const KytInstruction* pStream, KytCIH* pCIH) {
    if (!pStream) return;
    KytActionInterpreter& I = gKytActionInterpreter;
    I.pushValuePtr(I.thisStack, pCIH, "this");
    pCIH->AddRef();
    KytActionSetup setup;
    // PrepareForExecution and CleanupAfterExecution must bracket the run as a pair with the same
    // setup and saved pointer, as this may be called while another script is running.
    void* pSaved = I.PrepareForExecution(&setup);
    KytCIH* pRoot = pCIH->getRootAnimation();
    I.runStream(pStream, pCIH, -1, pRoot ? pRoot->pData : nullptr);
    I.CleanupAfterExecution(pSaved, &setup);
    I.popValuePtr(I.thisStack);
    pCIH->Release();
}

// Calls a function with the holder as this and no arguments; drops the result.
void CallNow(KytValue* pFunction, KytCIH* pCIH) {
    KytActionInterpreter& I = gKytActionInterpreter;
    s32 nBase = I.stack.m_nElements;
    // The function is held as well, because the script can overwrite the member it was found in.
    pFunction->AddRef();
    I.pushValuePtr(I.thisStack, pCIH, "this");
    pCIH->AddRef();
    KytActionSetup setup;
    void* pSaved = I.PrepareForExecution(&setup);
    I.callFunction(pCIH, pFunction, 0);
    I.CleanupAfterExecution(pSaved, &setup);
    I.popValuePtr(I.thisStack);
    pCIH->Release();
    pFunction->Release();
    // Unwinds to the height noted before the call, so that the result does not stay on the
    // interpreter's stack.
    while (I.stack.m_nElements > nBase)
        I.stackPop();
}

// Follows a single __proto__ link, not the whole chain; the handler bit tests below therefore see
// the instance and its direct prototype.
KytNativeHash* ProtoHash(KytNativeHash* h) {
    return h && h->mp__proto__ ? h->mp__proto__->GetNativeHashVirtual() : nullptr;
}

void DebugPrint(const char* sz) {
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    if (gKytFuncs.pfnDebugPrint) gKytFuncs.pfnDebugPrint("%s", sz);
}

} // namespace

// An unchecked cast: callers must have established that the instance is a sprite or an animation.
KytCharacterSpriteInstBase* KytCIH::getSpriteInstBase() const {
    return static_cast<KytCharacterSpriteInstBase*>(pData);
}

// ---- member hash, life and marking

KytNativeHash* KytCIH::getNativeHash() {
    if (!pData || getVtblIndex() == KytVFT_CharacterLevelInst || getVtblIndex() == KytVFT_DisplayListHead)
        return nullptr;
    return pData->mpNativeHash;
}
KytNativeHash* KytCIH::GetNativeHashVirtual() {
    return getNativeHash();
}
bool KytCIH::ContainsNativeHashVirtual() const {
    return pData && getVtblIndex() != KytVFT_CharacterLevelInst && getVtblIndex() != KytVFT_DisplayListHead &&
           pData->mpNativeHash;
}

// Clears without unload handlers, since a holder that is being destroyed can no longer be the
// target of a script.
KytCIH::~KytCIH() {
    if (getVtblIndex() != KytVFT_DisplayListHead) ClearCIH(this, false);
    // Normally Remove has already unlinked a holder that others still referenced; this covers the
    // one destroyed while still in its sibling list.
    if (mbIsZombie != 1 && (pPrev || pNext)) {
        if (pPrev) pPrev->pNext = pNext;
        if (pNext) pNext->pPrev = pPrev;
        pPrev = pNext = nullptr;
    }
    if (fRot) gpNonGCPoolManager->Deallocate(fRot, sizeof(float));
    fRot = nullptr;
}

// The zombie vector owns a zombie's last reference.
void KytCIH::Release() {
    // While mbIsZombie is 1, releasing the last reference does nothing, so ordinary code cannot
    // destroy the holder under the vector. The value 2 gives no such protection.
    if (mbIsZombie == 1 && getRefCount() == 1) return;
    KytValue::Release();
}

void KytCIH::PreDestroy() {
    if (pData && getVtblIndex() != KytVFT_DisplayListHead) pData->PreDestroy();
}

void KytCIH::DestroyGCPointers() {
    if (pData && getVtblIndex() != KytVFT_DisplayListHead) pData->DestroyGCPointers();
    if (pParent) {
        KytCIH* p = pParent;
        // The link is cleared before the release, so anything that runs during it no longer finds
        // the parent.
        pParent = nullptr;
        p->Release();
    }
}

// Marks what this holder reaches: its parent, its members and the children on its display list.
void KytCIH::RegisterReferences() {
    u32 t = getVtblIndex();
    if (!pData || t == KytVFT_CharacterLevelInst || t == KytVFT_DisplayListHead) return;
    if (pParent && !pParent->getGCMark()) {
        // The mark is set before recursing. Parents and children refer to each other, and without
        // it the walk would not end.
        pParent->setGCMark(true);
        pParent->RegisterReferences();
    }
    if (pData->mpNativeHash) pData->mpNativeHash->RegisterReferences(this);
    if (t == KytVFT_CharacterSpriteInst || t == KytVFT_CharacterAnimationInst) {
        if (KytDisplayListState* s = getSpriteInstBase()->displayList.getState()) s->RegisterReferences(this);
    } else if (t == KytVFT_CharacterButtonInst) {
        if (KytDisplayListState* s = static_cast<KytCharacterButtonInst*>(pData)->displayList.getState())
            s->RegisterReferences(this);
    }
}

// Climbs to the nearest animation or level instance, which may be the holder itself. Without one
// it ends at the topmost holder, so the result is never null.
KytCIH* KytCIH::getRootAnimation() {
    KytCIH* p = this;
    while (p->pParent && !(p->getIsDefined() && (p->getVtblIndex() == KytVFT_CharacterAnimationInst ||
                                                 p->getVtblIndex() == KytVFT_CharacterLevelInst)))
        p = p->pParent;
    return p;
}

void KytCIH::decZombieCount() {
    // The counter stops at 0. Each call that finds or leaves it there asks for an update of the
    // zombie vector.
    if (nZombieCounter > 0) --nZombieCounter;
    if (nZombieCounter == 0) KytUpdateZombieVector(false);
}

// ---- placement properties

float KytCIH::GetProceduralProperty(KytProceduralProperty e) {
    const KytMatrix& m = matrix;
    switch (e) {
    case KytProceduralProperty_X:
        return m.tx;
    case KytProceduralProperty_Y:
        return m.ty;
    case KytProceduralProperty_XScale:
    case KytProceduralProperty_YScale: {
        float v = e == KytProceduralProperty_XScale ? m.a : m.d;
        // Unrotated, the diagonal entry keeps its sign, so a = -0.5 reads as -50. Rotated, the
        // column length is used and is never negative: a = 0, b = 2 reads as 200.
        if (!IsRotated(m)) return 100.0f * v;
        // The lengths of the columns: dividing by cos = a / len is not a
        // number when a is 0.
        return e == KytProceduralProperty_XScale ? 100.0f * Len(m) : 100.0f * sqrtf(m.c * m.c + m.d * m.d);
    }
    case KytProceduralProperty_Width:
    case KytProceduralProperty_Height: {
        KytRect r;
        getBoundingRect(&r);
        float v = e == KytProceduralProperty_Width ? r.fRight - r.fLeft : r.fBottom - r.fTop;
        // Bounds start out inverted, so a clip that draws nothing has a negative extent here and
        // reports 0.
        return v < 0.0f ? 0.0f : v;
    }
    case KytProceduralProperty_Rotation: {
        // An angle set through the setter is returned as stored. Deriving it from the matrix would
        // lose accuracy, and the angle altogether at a scale of 0.
        if (fRot) return *fRot;
        if (!IsRotated(m)) return 0.0f;
        float len = Len(m);
        float c = len > 0.0f ? m.a / len : 1.0f;
        // Rounding can push the ratio slightly beyond 1, where acosf gives no number.
        if (c > 1.0f) c = 1.0f;
        if (c < -1.0f) c = -1.0f;
        float r = acosf(c) * 57.29578f;
        // acosf covers 0 to 180 degrees only; the sign of b picks the side. a = 0 with b = 1 gives
        // 90, with b = -1 it gives -90.
        return m.b < 0.0f ? -r : r;
    }
    case KytProceduralProperty_Alpha:
        return 100.0f * cxform.scale[0];
    case KytProceduralProperty_RedOffset:
    case KytProceduralProperty_GreenOffset:
    case KytProceduralProperty_BlueOffset:
        // The index is the distance from Alpha in the enumeration, so the order of the offset
        // constants is tied to the layout of translate. The setter uses the same rule.
        return 255.0f * cxform.translate[e - KytProceduralProperty_Alpha];
    case KytProceduralProperty_Visible:
        return mbIsVisible ? 1.0f : 0.0f;
    }
    return -1.0f;
}

void KytCIH::setProceduralProperty(KytProceduralProperty e, float v, bool bScript) {
    KytMatrix& m = matrix;
    // For the properties up to Alpha the flag records who wrote last: a script sets it, any other
    // caller clears it.
    if (e <= KytProceduralProperty_Alpha) mbASChange = bScript ? 1 : 0;
    // Rotation and length are taken before the switch, because the cases overwrite the entries
    // they are computed from.
    bool bRot = IsRotated(m);
    float len = Len(m);
    switch (e) {
    case KytProceduralProperty_X:
        m.tx = v;
        break;
    case KytProceduralProperty_Y:
        m.ty = v;
        break;
    case KytProceduralProperty_XScale: {
        float s = v / 100.0f;
        if (!bRot) {
            m.a = s;
        } else if (len > 0.0f) {
            // Keeps the direction of the first column and changes its length. With a = 0, b = 2
            // and v = 50 the result is a = 0, b = 0.5. A column of length 0 has no direction and
            // is left alone.
            float a = s * m.a / len, b = s * m.b / len;
            m.a = a;
            m.b = b;
        }
        break;
    }
    case KytProceduralProperty_YScale: {
        float s = v / 100.0f;
        if (!bRot) {
            m.d = s;
        } else if (len > 0.0f) {
            // The second column is rebuilt at a right angle to the first, so a skew that was in
            // the matrix is lost when the vertical scale is set.
            float d = s * m.a / len, c = -(s * m.b / len);
            m.d = d;
            m.c = c;
        }
        break;
    }
    case KytProceduralProperty_Width:
    case KytProceduralProperty_Height: {
        bool bW = e == KytProceduralProperty_Width;
        // A negative size is ignored. Zero becomes a tiny positive size, which keeps the scale
        // from collapsing to 0: after that the bounds would be empty and no later size could be
        // applied.
        if (v < 0.0f) break;
        if (v == 0.0f) v = 0.0001f;
        KytRect r;
        getBoundingRect(&r);
        // Empty bounds (nothing drawn) are a width of 0.
        float w = r.fLeft > r.fRight ? 0.0f : bW ? r.fRight - r.fLeft : r.fBottom - r.fTop;
        // Without an extent there is nothing to scale, and the division below would fail.
        if (w == 0.0f) break;
        if (!bRot) {
            float q = v / w;
            if (q < 0.0001f) q = 0.0001f;
            // The wanted size becomes a scale percentage: with a = 1, a width of 50 and v = 100, q
            // is 2 and p is 200. The floor on p keeps a later call able to enlarge the clip again.
            float p = 100.0f * (bW ? m.a : m.d) * q;
            if (p < 1.1322573f) p = 1.1322573f;
            setProceduralProperty(bW ? KytProceduralProperty_XScale : KytProceduralProperty_YScale, p, true);
        } else {
            // The column's length stands for a / cos, which is not a
            // number when a is 0.
            float sx = len, sy = sqrtf(m.c * m.c + m.d * m.d);
            float k = (bW ? sx : sy) + (v - w) / w;
            if (k < 1.1322573f) k = 1.1322573f;
            if (len > 0.0f) {
                float ca = m.a / len, sb = m.b / len;
                if (bW) {
                    m.a = k * ca;
                    m.b = k * sb;
                } else {
                    m.d = k * ca;
                    m.c = k * -sb;
                }
            }
        }
        break;
    }
    case KytProceduralProperty_Rotation: {
        // Brings large angles back into range: 450 becomes 90, and 270 becomes -90 on the next
        // line.
        if (v > 180.0f || v < -180.0f) v = fmodf(v, 360.0f);
        if (v > 180.0f) v = v - 360.0f;
        // The angle is allocated on first use, so holders that are never rotated carry only a null
        // pointer. If the allocation fails, the matrix is still rotated and the getter derives the
        // angle.
        if (!fRot) fRot = static_cast<float*>(gpNonGCPoolManager->Allocate(sizeof(float)));
        if (fRot) *fRot = v;
        // The scales are extracted first and the matrix is rebuilt from them, so the angle is
        // absolute and does not add to the old one. With a = 2, d = 3 and 90 degrees the result is
        // b = 2, c = -3 and a and d near 0.
        float sx = bRot ? len : m.a, sy = bRot ? sqrtf(m.c * m.c + m.d * m.d) : m.d;
        float r = v * 0.01745329f;
        float c = cosf(r), s = sinf(r);
        m.a = sx * c;
        m.b = sx * s;
        m.c = -(sy * s);
        m.d = sy * c;
        break;
    }
    case KytProceduralProperty_Alpha:
        // Negative alpha is cut off at 0; there is no upper limit, so 150 is stored as 1.5.
        cxform.scale[0] = v < 0.0f ? 0.0f : v / 100.0f;
        break;
    case KytProceduralProperty_RedOffset:
    case KytProceduralProperty_GreenOffset:
    case KytProceduralProperty_BlueOffset:
        cxform.translate[e - KytProceduralProperty_Alpha] = v / 255.0f;
        break;
    case KytProceduralProperty_Visible:
        mbIsVisible = v > 0.5f ? 1 : 0;
        break;
    }
}

// ---- bounds and drawing

void KytCIH::getBoundingRect(KytRect* pRect) {
    *pRect = KytRect{1e9f, 1e9f, -1e9f, -1e9f};
    if (gpRenderingContext) _getBoundingRect(gpRenderingContext, pRect);
}

// Walks the subtree with the context's matrix stack, adding each leaf's box in the transformed
// space. The holder's own matrix is included, so its scale affects its measured width.
void KytCIH::_getBoundingRect(KytRenderingContext* ctx, KytRect* pRect) {
    u32 t = getVtblIndex();
    if (!pData || t == KytVFT_CharacterLevelInst || t == KytVFT_DisplayListHead) return;
    // Tested before the push, so that the early return leaves the stack balanced. The rectangle
    // then lacks this subtree.
    if (!ctx->canPush()) {
        DebugPrint("Kyt: bounds nest deeper than the matrix stack, subtree skipped\n");
        return;
    }
    ctx->pushVertexMatrix();
    ctx->appendVertexMatrix(&matrix);
    switch (t) {
    case KytVFT_CharacterSpriteInst:
    case KytVFT_CharacterAnimationInst:
        getSpriteInstBase()->displayList._getBoundingRect(ctx, pRect);
        break;
    case KytVFT_CharacterButtonInst:
        static_cast<KytCharacterButtonInst*>(pData)->displayList._getBoundingRect(ctx, pRect);
        break;
    case KytVFT_CharacterTextInst:
        ctx->expandBoundingRect(pRect, &static_cast<KytCharacterTextInst*>(pData)->rBounds);
        break;
    case KytVFT_CharacterMorphInst:
        // A morph adds nothing to the bounds.
        break;
    default:
        if (KytCharacter* c = pData->pCharacter) {
            if (c->eType == KytCharacterType_Shape)
                ctx->expandBoundingRect(pRect, &c->shape.rBounds);
            else if (c->eType == KytCharacterType_StaticText)
                ctx->expandBoundingRect(pRect, &c->statictext.rBounds);
        }
        break;
    }
    ctx->popVertexMatrix();
}

namespace {

// Draws only shapes; a null character or another type is passed over, so callers need not check.
void DrawShape(KytCharacter* c, int eMask) {
    if (c && c->eType == KytCharacterType_Shape && gKytFuncs.pfnDrawRenderingUnit)
        gKytFuncs.pfnDrawRenderingUnit(c->shape.zID, KytMaskRenderOperation(eMask));
}

KytCharacterAnimation* AnimOf(KytCharacter* c) {
    return c && c->pParentAnim ? KytAnimationOf(c->pParentAnim) : nullptr;
}

// The character at index n of the animation's table, or null.
KytCharacter* CharAt(KytCharacterAnimation* a, s32 n) {
    return a && n >= 0 && n < a->nCharacters ? a->apCharacters[n] : nullptr;
}

// Draws each glyph as a shape under its own matrix, built from the record's scale and offset plus
// the pen position reached so far.
void DrawStaticText(KytRenderingContext* ctx, KytCharacter* c, int eMask) {
    if (!ctx->canPush()) return;
    ctx->pushVertexMatrix();
    ctx->appendVertexMatrix(&c->statictext.matrix);
    KytCharacterAnimation* a = AnimOf(c);
    float fPen = 0.0f, fLastX = 0.0f, fLastY = 0.0f;
    for (s32 i = 0; i < c->statictext.nFontRecords; ++i) {
        const KytCharacterStaticTextRecords& r = c->statictext.aRecords[i];
        // A record with the same offset as the last one continues its line, so the pen is kept. If
        // the previous record advanced by 200 and 100, the next starts at 10 + 5 = 15. A new
        // offset starts again at 0.
        if (i == 0 || r.fXOffset != fLastX || r.fYOffset != fLastY) fPen = 0.0f;
        fLastX = r.fXOffset;
        fLastY = r.fYOffset;
        ctx->pushColourTransform();
        ctx->appendColourTransform(&r.cxform);
        // A font index or glyph number outside its table draws nothing.
        KytCharacter* f = CharAt(a, r.nFontID);
        for (s32 g = 0; g < r.nGlyphs; ++g) {
            const KytCharacterGlyphEntry& e = r.aGlyphs[g];
            if (f && f->eType == KytCharacterType_Font && e.nIndex >= 0 && e.nIndex < f->font.nGlyphs &&
                f->font.apGlyphs && ctx->canPush()) {
                KytMatrix gm{r.fScale, 0.0f, 0.0f, r.fScale, r.fXOffset + fPen, r.fYOffset};
                ctx->pushVertexMatrix();
                ctx->appendVertexMatrix(&gm);
                DrawShape(f->font.apGlyphs[e.nIndex], eMask);
                ctx->popVertexMatrix();
            }
            // The pen moves on even when the glyph could not be drawn, so the following ones keep
            // their places.
            fPen = fPen + float(e.nAdvance) / 20.0f;
        }
        ctx->popColourTransform();
    }
    ctx->popVertexMatrix();
}

} // namespace

// Draws by instance type. Sprites and buttons hand over to their display lists, leaves go to the
// host callbacks, and a missing callback means that nothing is drawn.
void KytCIH::render(KytRenderingContext* ctx, const KytMath::ClipTransform_t*, int eMask) {
    if (!pData || !mbIsVisible) return;
    switch (getVtblIndex()) {
    case KytVFT_CharacterSpriteInst:
    case KytVFT_CharacterAnimationInst: {
        KytCharacterSpriteInstBase* s = getSpriteInstBase();
        ZoStringC sType("_type");
        KytNativeHash* h = pData->mpNativeHash;
        // The answer to the "_type" lookup is cached: 0 is unknown, 1 a custom control, 2 an
        // ordinary clip. This saves a lookup on each draw, and a "_type" added after the first
        // draw is not noticed here.
        if (s->nIsCustomControl == 0) s->nIsCustomControl = h && h->Lookup(&sType) ? 1 : 2;
        if (s->nIsCustomControl != 1) {
            s->displayList.render(ctx, eMask);
            break;
        }
        KytValue* pType = h ? h->Lookup(&sType) : nullptr;
        ZoStringC sTypeText, sTarget, sParams;
        if (pType) pType->toString(sTypeText);
        gKytActionInterpreter.getName2(this, sTarget);
        if (sTarget.GetLength() == 0) sTarget = ZoStringC("/");
        // pHead is a list head and not a child, so the first child is the one after it. Its shape,
        // if it is one, identifies the control to the host.
        KytCIH* pFirst = s->displayList.getState() ? s->displayList.getState()->pHead->pNext : nullptr;
        void* zShape = pFirst && pFirst->pData && pFirst->pData->pCharacter &&
                               pFirst->pData->pCharacter->eType == KytCharacterType_Shape
                           ? pFirst->pData->pCharacter->shape.zID
                           : nullptr;
        // The parameters are encoded when the host asks for them or has no update callback. The
        // render callback is called either way, with an empty string if nothing was encoded.
        bool bEncode = !gKytFuncs.pfnCustomControlUpdate || gKytFuncs.pfnCustomControlUpdate(zShape);
        if (bEncode) sParams = urlEncodeCustomRender();
        if (gKytFuncs.pfnCustomControlRender)
            gKytFuncs.pfnCustomControlRender(sTypeText.c_str(), sTarget.c_str(), zShape, sParams.c_str());
        break;
    }
    case KytVFT_CharacterButtonInst: {
        KytMatrix m;
        ctx->getVertexMatrix(&m);
        // With flag 4 set, the matrix on top of the clip stack replaces the context's. Rows 0 and
        // 1 give the linear part and row 3 the translation.
        if (const KytMath::ClipTransform_t* e = KytMath::ClipStackTop(); e && (gKytOptFlags & 4))
            m = KytMatrix{e->Pos44[0][0], e->Pos44[0][1], e->Pos44[1][0],
                          e->Pos44[1][1], e->Pos44[3][0], e->Pos44[3][1]};
        // The button is listed together with the matrix it is drawn under, before its children are
        // rendered.
        if (gpPool) gpPool->appendButtonToBIL(this, &m);
        static_cast<KytCharacterButtonInst*>(pData)->displayList.render(ctx, eMask);
        break;
    }
    case KytVFT_CharacterTextInst: {
        KytCharacterTextInst* t = static_cast<KytCharacterTextInst*>(pData);
        if (t->zID && t->zID != emptyAssetString && gKytFuncs.pfnDrawString)
            gKytFuncs.pfnDrawString(t->zID, KytMaskRenderOperation(eMask));
        break;
    }
    case KytVFT_CharacterStaticTextInst:
        if (pData->pCharacter && pData->pCharacter->eType == KytCharacterType_StaticText)
            DrawStaticText(ctx, pData->pCharacter, eMask);
        break;
    case KytVFT_CharacterMorphInst: {
        KytCharacter* c = pData->pCharacter;
        if (!c || c->eType != KytCharacterType_Morph || !ctx->canPush()) break;
        // Cross-fades the two shapes: a ratio of 0.25 draws the start shape with alpha 0.75 and
        // then the end shape with 0.25 over it. Each change must be sent to the host before its
        // draw call.
        float fRatio = static_cast<KytCharacterMorphInst*>(pData)->fRatio;
        ctx->pushColourTransform();
        float fAlpha = ctx->curCXForm.scale[0];
        ctx->curCXForm.scale[0] = 1.0f - fRatio;
        if (gKytFuncs.pfnSetColourTransform) gKytFuncs.pfnSetColourTransform(&ctx->curCXForm);
        DrawShape(c->morph.pStartCharacter, eMask);
        ctx->curCXForm.scale[0] = fRatio;
        if (gKytFuncs.pfnSetColourTransform) gKytFuncs.pfnSetColourTransform(&ctx->curCXForm);
        DrawShape(c->morph.pEndCharacter, eMask);
        ctx->curCXForm.scale[0] = fAlpha;
        ctx->popColourTransform();
        break;
    }
    case KytVFT_CharacterShapeInst:
        DrawShape(pData->pCharacter, eMask);
        break;
    default:
        break;
    }
}

// ---- clip events

void KytCIH::SetEventHandler(int nBit) {
    // A holder without a member hash has nowhere to keep the bit, and the call has no effect.
    if (KytNativeHash* h = getNativeHash()) h->nEventHandlers |= u32(nBit);
}
void KytCIH::RemoveEventHandler(int nBit) {
    if (KytNativeHash* h = getNativeHash()) h->nEventHandlers &= ~u32(nBit);
}

// Looks in three places: the clip actions given at placement, the direct prototype and the
// instance itself. It is a test of flags only and does not prove that a handler function exists.
int KytCIH::HasEvent(int nBits) {
    if (!pData) return 0;
    if (isSpriteInstBase() && (getSpriteInstBase()->nObjectClipActions & u32(nBits))) return 1;
    KytNativeHash* h = getNativeHash();
    if (KytNativeHash* p = ProtoHash(h); p && (p->nEventHandlers & u32(nBits))) return 1;
    return h && (h->nEventHandlers & u32(nBits)) ? 1 : 0;
}

// Delivers one event and returns 1 if anything was run or queued. Placement actions are handled
// first. Functions found by name follow only if bFromListenerSet is set, which is how callers
// avoid delivering an event twice to a listener.
int KytCIH::queueClipEvents(int nFlags, unsigned int input, int bFromListenerSet) {
    if (getVtblIndex() == KytVFT_CharacterTextInst || !HasEvent(nFlags)) return 0;
    KytActionQueueC* q = gpPool ? gpPool->m_pKytActionPool : nullptr;
    int bDone = 0;
    if (isSpriteInstBase()) {
        KytEventActionSet* set = getSpriteInstBase()->pClipActions;
        for (s32 i = 0; set && i < set->nEventActions; ++i) {
            const KytEventActionBlock& b = set->aEventActions[i];
            if (!(b.nTriggers & u32(nFlags))) continue;
            // These three run immediately. A queued unload action, for one, would come too late:
            // ClearCIH deletes the instance right after this call.
            if (nFlags == KytClipEvent_Initialize || nFlags == KytClipEvent_Unload ||
                nFlags == KytClipEvent_Construct) {
                RunNow(b.pActions, this);
                bDone = 1;
            } else if (nFlags == KytClipEvent_EnterFrame) {
                if (q) q->AddActionFront(b.pActions, this, gNullInput);
                bDone = 1;
            } else if (nFlags == KytClipEvent_KeyPress) {
                // The key code sits above bit 17 of the input word, so a block reacts to its own
                // key only and bDone tells ProcessInputSet whether the press was consumed.
                if (b.nKeyCode == s32(input >> 17)) {
                    if (q) q->AddActionFront(b.pActions, this, input);
                    bDone = 1;
                }
            } else {
                if (q) q->AddActionBack(b.pActions, this, input);
                bDone = 1;
            }
            // Actions run on the spot can clear this holder. Its action set must then not be read
            // any further.
            if (!pData) return bDone;
        }
    }
    if (bFromListenerSet && q) {
        const char* szName = kEventTable[0].szName;
        for (const EventRow& r : kEventTable)
            if (r.nBit & nFlags) {
                szName = r.szName;
                break;
            }
        ZoStringC sName(szName);
        KytNativeHash* h = getNativeHash();
        // A member of the instance itself takes precedence over one found through findChild.
        if (KytValue* v = h ? h->Lookup(&sName) : nullptr) {
            q->AddFunctionFront(this, v, 0, input);
            bDone = 1;
        } else if (KytValue* f = findChild(&sName, this); f && f->isScriptFunction()) {
            // Load handlers go to the back of the queue, behind actions already waiting; the
            // others are placed at the front.
            if (nFlags == KytClipEvent_Load)
                q->AddFunctionBack(this, f, 0, input);
            else
                q->AddFunctionFront(this, f, 0, input);
            bDone = 1;
        }
    }
    return bDone;
}

// Links a placed clip to the class registered under its export name: prototypes first, then the
// first tick, the constructor, and last the handler bits. Clips created by script are left alone.
void KytCIH::associateInstToClass() {
    if (!isSpriteInstBase()) return;
    KytCharacterSpriteInstBase* s = getSpriteInstBase();
    KytNativeHash* h = s->mpNativeHash;
    if (s->bCreatedDynamic || !h) return;
    // The prototype links below are written in place.
    KytNativeHash::Touch();
    KytPrototype* pOwn = new KytPrototype(8);
    if (pOwn) {
        // Here and below the new object is referenced before the old one is released, so the swap
        // also holds when both are the same object.
        pOwn->AddRef();
        if (h->mpPrototype) h->mpPrototype->Release();
        h->mpPrototype = pOwn;
    }
    // The movie clip prototype is the default link. It stays in place if no class is found for the
    // clip below.
    if (h->mp__proto__ != gpGlobalMovieclipPrototype && gpGlobalMovieclipPrototype) {
        gpGlobalMovieclipPrototype->AddRef();
        if (h->mp__proto__) h->mp__proto__->Release();
        h->mp__proto__ = gpGlobalMovieclipPrototype;
    }
    KytCharacterAnimation* a = AnimOf(s->pCharacter);
    if (!a || !gpObjRegistrationHash) return;
    const char* szClass = nullptr;
    for (s32 i = 0; i < a->nExports && !szClass; ++i) {
        // The sign of an export number is ignored: -12 and 12 both refer to character 12. The
        // first named export that leads to this clip's character gives the class name.
        s32 id = a->aExports[i].nID < 0 ? -a->aExports[i].nID : a->aExports[i].nID;
        if (CharAt(a, id) == s->pCharacter && a->aExports[i].szName) szClass = a->aExports[i].szName;
    }
    if (!szClass) return;
    ZoStringC sClass(szClass);
    KytValue* pCtor = gpObjRegistrationHash->Lookup(&sClass);
    if (!pCtor || !pCtor->getIsDefined()) return;
    pCtor->AddRef();
    // The class prototype is linked before the constructor runs, so that the constructor can
    // already call the methods of its class.
    if (KytNativeHash* ch = pCtor->GetNativeHashVirtual();
        ch && ch->mpPrototype && ch->mpPrototype->getIsDefined()) {
        ch->mpPrototype->AddRef();
        if (h->mp__proto__) h->mp__proto__->Release();
        h->mp__proto__ = ch->mpPrototype;
    }
    // The timeline steps before construction, so the constructor finds the clip's first frame
    // carried out.
    tick();
    setHasClass(1);
    // The tick can run scripts that clear the clip, in which case there is nothing left to
    // construct.
    if (pData) {
        mbInCtor = 1;
        CallNow(pCtor, this);
        mbInCtor = 0;
    }
    pCtor->Release();
    // Fetched again because the constructor may have removed the clip together with its old hash.
    h = getNativeHash();
    if (!h) return;
    bool bKeys = false;
    for (const EventRow& r : kEventTable) {
        if ((h->nEventHandlers & u32(r.nBit)) || !(r.nBit & 0x201C7)) continue;
        ZoStringC sName(r.szName);
        // Handlers defined by the class are found by name and turned into bits on the instance, so
        // that HasEvent sees them even when they lie deeper than the direct prototype.
        if (findChild(&sName, this)) {
            h->nEventHandlers |= u32(r.nBit);
            if (r.nBit == KytClipEvent_KeyDown || r.nBit == KytClipEvent_KeyUp) bKeys = true;
        }
    }
    // Key handlers only work for members of the input set, as that is what ProcessInputSet walks.
    if (bKeys && gpPool) KytAnimationPoolData::SetAdd(gpPool->inputSet, this);
}

// ---- tick

void KytCIH::tick() {
    if (!pData || !getIsDefined()) return;
    u32 t = getVtblIndex();
    if (t == KytVFT_CharacterButtonInst) {
        static_cast<KytCharacterButtonInst*>(pData)->displayList.tick();
        return;
    }
    if (t != KytVFT_CharacterSpriteInst && t != KytVFT_CharacterAnimationInst) return;
    KytCharacterSpriteInstBase* s = getSpriteInstBase();
    s->nGotoAnded = 0;
    stepTimeline();
    if (!pData) return;
    s = getSpriteInstBase();
    // A sprite gets its load event instead of enter-frame on its first tick; an animation gets
    // both.
    bool bSkipEnter = s->bJustLoaded && t == KytVFT_CharacterSpriteInst;
    if (!bSkipEnter) {
        KytNativeHash* h = s->mpNativeHash;
        KytNativeHash* p = ProtoHash(h);
        if ((s->nObjectClipActions & KytClipEvent_EnterFrame) ||
            (p && (p->nEventHandlers & KytClipEvent_EnterFrame)) ||
            (h && (h->nEventHandlers & KytClipEvent_EnterFrame)))
            queueClipEvents(KytClipEvent_EnterFrame, gNullInput, 1);
    }
    if (!pData) return;
    s = getSpriteInstBase();
    if (s->bJustLoaded) {
        queueClipEvents(KytClipEvent_Load, gNullInput, 1);
        if (!pData) return;
        s = getSpriteInstBase();
        // Cleared after the event was queued, so load is delivered once.
        s->bJustLoaded = 0;
    }
    s->displayList.tick();
}

// ---- removal and clearing

void KytCIH::Remove() {
    if (gpLinker) gpLinker->CancelLoad(this);
    if (gpPool && gpPool->pFocusButton == this) {
        // The pool's focus owns a reference; it is dropped here so that no later key press
        // navigates from a removed button.
        gpPool->pFocusButton = nullptr;
        Release();
    }
    // Unload handlers are suppressed during shutdown.
    ClearCIH(this, !gKytActionInterpreter.bShutDown);
    if (gpPool) {
        // Done after the clearing, so that actions queued by the unload handlers are removed too.
        if (gpPool->m_pKytActionPool) gpPool->m_pKytActionPool->RemoveActionFor(this);
        gpPool->removeFromBIL(this);
    }
    // With other references left the destructor will not run yet, so the sibling links are cut
    // here. With none, the Release below destroys the holder and the destructor unlinks it.
    if (getRefCount() > 1) {
        if (pPrev) pPrev->pNext = pNext;
        if (pNext) pNext->pPrev = pPrev;
        pPrev = pNext = nullptr;
        // A zombie stays defined, as it still has its instance data.
        if (mbIsZombie == 0) setIsDefined(false);
    }
    Release();
}

// Detaches the holder from the pool and deletes its instance, or parks a loaded movie that is
// still in use. Repeated calls are harmless for undefined holders and zombies, which return at
// once. bDestroyGC decides whether unload handlers run.
void KytCIH::ClearCIH(KytCIH* c, int bDestroyGC) {
    if (c->mbIsZombie == 1 || !c->getIsDefined()) return;
    if (gpPool) {
        KytAnimationPoolData::SetRemove(gpPool->buttonSet, c);
        KytAnimationPoolData::SetRemove(gpPool->inputSet, c);
        // These fields are compared with the holder and reset without a release, so they do not
        // own a reference.
        if (gpPool->pOnPress == c) gpPool->pOnPress = gpUndefinedValue;
        if (gpPool->pOnRollOver == c) gpPool->pOnRollOver = gpUndefinedValue;
        KytAnimationPoolData::SetRemove(gpPool->listenerSet, c);
        gpPool->removeFromBIL(c);
        gpPool->removeNewInst(c);
        if (c->getVtblIndex() == KytVFT_CharacterAnimationInst) gpPool->removeTimerFunctions(c);
    }
    if (KytCharacterInst* d = c->pData) {
        u32 t = c->getVtblIndex();
        if (bDestroyGC && t == KytVFT_CharacterSpriteInst) {
            // Placement actions run first, then the "onUnload" function. The argument 0 keeps this
            // call from looking up functions, so the handler runs only once.
            c->queueClipEvents(KytClipEvent_Unload, 0, 0);
            ZoStringC sUnload("onUnload");
            if (c->pData) {
                KytValue* f = c->findChild(&sUnload, c);
                if (f && f->isScriptFunction() && f->getIsDefined()) CallNow(f, c);
            }
            // Read again, because an unload script may itself have cleared the holder.
            d = c->pData;
        }
        // The base movie, at depth 0 without a parent, is never kept as a zombie.
        bool bLevel0 = c->pParent == nullptr && c->nDepth == 0;
        if (d && !gKytActionInterpreter.bShutDown && c->nZombieCounter > 0 &&
            t == KytVFT_CharacterAnimationInst && !bLevel0) {
            if (gpZombieVector && !gpZombieVector->IsVectorFull()) {
                // Children and members go now while the instance itself stays, so code still
                // counted in nZombieCounter can go on using the movie's data.
                static_cast<KytCharacterSpriteInstBase*>(d)->displayList.clear(false);
                if (d->mpNativeHash) d->mpNativeHash->ClearData();
                // Values waiting for release may still lie on the interpreter's stack, so they are
                // freed only when it is empty.
                if (gpValuesToRelease && gKytActionInterpreter.stack.m_nElements == 0)
                    gpValuesToRelease->ReleaseValues();
                // Tested again since clearing the members can bring the counter down to 0. The
                // instance is then deleted below like any other.
                if (c->nZombieCounter > 0) {
                    c->mbASChange = 0;
                    c->setHasClass(0);
                    c->SetReleaseAtEnd();
                    gpZombieVector->PushValue(c);
                    c->mbIsZombie = 1;
                    KytPartialGarbageCollection();
                    return;
                }
            } else {
                // No room to park it: the value 2 marks the movie as given up, and its instance is
                // deleted below.
                c->mbIsZombie = 2;
            }
        }
        if (d && c->pData == d) {
            c->setGCRoot(0);
            // Detached before it is destroyed, so that code reached from the teardown sees an
            // empty holder and not a half-deleted instance.
            c->pData = nullptr;
            KytNativeHash::Touch();
            d->PreDestroy();
            d->DestroyGCPointers();
            delete d;
        }
    }
    c->mbASChange = 0;
    c->setHasClass(0);
}

// ---- buttons

void KytCIH::gotoState(int eState) {
    if (getVtblIndex() != KytVFT_CharacterButtonInst || !pData) return;
    KytCharacterButtonInst* b = static_cast<KytCharacterButtonInst*>(pData);
    if (b->eState == u32(eState)) return;
    b->eState = u32(eState);
    b->displayList.clear(false);
    KytCharacter* c = b->pCharacter;
    if (!c || c->eType != KytCharacterType_Button) return;
    for (s32 i = 0; i < c->button.nButtonRecords; ++i) {
        KytCharacterButtonRecord& r = c->button.aButtonRecords[i];
        if (!(r.eStates & u32(eState)) || !r.pCharacter) continue;
        b->displayList.placeObject(nullptr, i, r.pCharacter, nullptr, this, 0, -1, &r.cxform, &r.matrix,
                                   nullptr, 0.0f, nullptr);
        // Placing a child can run scripts. If they replaced or cleared the instance, b must not be
        // touched again.
        if (pData != b) return;
    }
}

// ---- text layout

void KytCIH::ensureStringAllocated(KytCIH* pParent) {
    if (getVtblIndex() != KytVFT_CharacterTextInst || !pData) return;
    KytCharacterTextInst* t = static_cast<KytCharacterTextInst*>(pData);
    t->UpdateText(pParent);
    if (t->eFlags & KytTextFlag_LaidOut) return;
    if (t->zID && t->zID != emptyAssetString && gKytFuncs.pfnDeallocateString)
        gKytFuncs.pfnDeallocateString(t->zID, t->eFlags);
    if (t->mTextValue.GetLength() == 0) {
        // An empty text needs no host string. Unless its box alignment is none, the box shrinks to
        // 4 by 4 at its top left corner.
        t->zID = emptyAssetString;
        if (t->eBoxAlignment != KytStringAlignment_None) {
            t->rBounds.fRight = t->rBounds.fLeft + 4.0f;
            t->rBounds.fBottom = t->rBounds.fTop + 4.0f;
        }
        t->fTextWidth = t->fTextHeight = 0.0f;
        t->eFlags = KytTextFlag_LaidOut;
        return;
    }
    KytCharacter* rec = t->pCharacter;
    KytAllocateStringParameters p;
    // Cleared so that the results read back below are 0 if there is no callback to fill them in.
    memset(&p, 0, sizeof(p));
    const char* szFont = nullptr;
    // A font named in the text format wins over the one from the character's definition. If
    // neither gives a name, szFontName stays null.
    if (t->pMyTextFormat && t->pMyTextFormat->pFontName.GetLength() != 0) {
        szFont = t->pMyTextFormat->pFontName.c_str();
    } else if (rec && rec->eType == KytCharacterType_Text && rec->text.nFontID >= 0) {
        // A font index outside the table, or not a font, names no font.
        KytCharacter* f = CharAt(AnimOf(rec), t->nFontID);
        if (f && f->eType == KytCharacterType_Font) szFont = f->font.szName;
    }
    p.szFontName = const_cast<char*>(szFont);
    p.x0 = t->rBounds.fLeft;
    p.y0 = t->rBounds.fTop;
    p.x1 = t->rBounds.fRight;
    p.y1 = t->rBounds.fBottom;
    p.eAlignment = t->eAlignment;
    p.eBoxAlignment = t->eBoxAlignment;
    p.bMultiline = rec && rec->eType == KytCharacterType_Text ? rec->text.bMultiLine != 0 : false;
    p.bWordWrap = rec && rec->eType == KytCharacterType_Text ? rec->text.bWordWrap != 0 : false;
    // A format colour of -1 means none was set, and the field's own colour applies. A set colour
    // is made opaque: 0x00FF00 becomes 0xFF00FF00.
    p.nColour = t->pMyTextFormat && t->pMyTextFormat->nColor != -1
                    ? u32(t->pMyTextFormat->nColor) | 0xFF000000u
                    : t->nColour;
    p.nBackColor = t->nBackColor;
    p.nBorderColor = t->nBorderColor;
    p.bBackground = t->bBackground;
    p.bBorder = t->bBorder;
    p.fFontHeight = t->fFontSize;
    p.nLineOffset = t->nScroll;
    p.szString = const_cast<char*>(t->mTextValue.c_str());
    p.eFlags = t->eFlags;
    p.pCurrString = t->zID == emptyAssetString ? nullptr : t->zID;
    p.nFontStyle =
        t->pMyTextFormat ? (t->pMyTextFormat->nFontStyle == 2 ? 0 : t->pMyTextFormat->nFontStyle) : 0;
    p.nIndent = t->pMyTextFormat ? t->pMyTextFormat->nIndent : -1;
    p.nLeftMargin = t->pMyTextFormat ? t->pMyTextFormat->nLeftMargin : -1;
    p.nRightMargin = t->pMyTextFormat ? t->pMyTextFormat->nRightMargin : -1;
    t->zID = gKytFuncs.pfnAllocateString ? gKytFuncs.pfnAllocateString(&p) : nullptr;
    // The callback may have changed the box in p, so the old width is taken from the text before
    // its bounds are overwritten.
    float fOld = t->rBounds.fRight - t->rBounds.fLeft;
    float fNew = p.x1 - p.x0;
    // Moves the clip so that the aligned point stays put. If the width goes from 100 to 60, a
    // centred text shifts right by 20 and a right-aligned one by 40. Passing true also sets
    // mbASChange.
    if (t->eBoxAlignment == KytStringAlignment_Center)
        setProceduralProperty(KytProceduralProperty_X, matrix.tx - (fNew - fOld) * 0.5f, true);
    else if (t->eBoxAlignment == KytStringAlignment_Right)
        setProceduralProperty(KytProceduralProperty_X, matrix.tx + fOld - fNew, true);
    t->rBounds = KytRect{p.x0, p.y0, p.x1, p.y1};
    t->nMaxScroll = p.nMaxScroll;
    // A shorter text can leave the old scroll position beyond the end, so it is pulled back to the
    // new limit.
    if (t->nScroll > t->nMaxScroll) t->nScroll = t->nMaxScroll;
    t->fTextWidth = p.fTextWidth;
    t->fTextHeight = p.fTextHeight;
    t->fLength = p.fStrLen;
    // Assigned rather than added, which drops the other flags now that the layout has taken them
    // into account.
    t->eFlags = KytTextFlag_LaidOut;
}
