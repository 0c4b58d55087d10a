// The rendering context (current colour transform and vertex matrix with
// their stacks, told to the host as they change) and the clip-transform
// stack the optimised drawer hands to the host.
#include "Kyt/KytRenderingContext.h"

#include <cstdint>

#include "Kyt/Kyt.h"
#include "Kyt/KytPool.h"

// Keeps the current drawing state and combines new transforms into it, calling the host hooks that
// are set. Colour and vertex state each have a fixed-depth stack of saved values beside the
// current one. The clip-transform stack is separate static storage taken from the non-GC pool: it
// must be set up before use, and its count is the index of the current entry, with a unit entry at
// index 0.
void* KytMath::m_pAllocatedBase = nullptr;
KytMath::ClipTransform_t* KytMath::m_pStackBase = nullptr;
u16 KytMath::m_nStackCapacity = 0;
u16 KytMath::m_nStackCount = 0;

void KytRenderingContext::pushColourTransform() {
    if (nCXFormStack < kStackDepth) aCXFormStack[nCXFormStack++] = curCXForm;
}

void KytRenderingContext::popColourTransform() {
    if (nCXFormStack > 0) curCXForm = aCXFormStack[--nCXFormStack];
}

// The added translate is not scaled by the current scale.
void KytRenderingContext::appendColourTransform(const KytCXForm* x) {
    for (int i = 0; i < 4; ++i) {
        curCXForm.scale[i] = curCXForm.scale[i] * x->scale[i];
        curCXForm.translate[i] = curCXForm.translate[i] + x->translate[i];
    }
    if (gKytFuncs.pfnSetColourTransform) gKytFuncs.pfnSetColourTransform(&curCXForm);
}

void KytRenderingContext::pushVertexMatrix() {
    if (nVertexMatrixStack < kStackDepth) aVertexMatrixStack[nVertexMatrixStack++] = curVertexMatrix;
}

void KytRenderingContext::popVertexMatrix() {
    if (nVertexMatrixStack > 0) curVertexMatrix = aVertexMatrixStack[--nVertexMatrixStack];
    if (gKytFuncs.pfnSetVertexMatrix) gKytFuncs.pfnSetVertexMatrix(&curVertexMatrix);
}

void KytRenderingContext::appendVertexMatrix(const KytMatrix* m) {
    // The new matrix goes on the right, so points pass through it first and then through what was
    // current.
    multMatrix(&curVertexMatrix, m, &curVertexMatrix);
    if (gKytFuncs.pfnSetVertexMatrix) gKytFuncs.pfnSetVertexMatrix(&curVertexMatrix);
}

// Gives the identity while nothing has been pushed, whatever the current matrix holds.
void KytRenderingContext::getVertexMatrix(KytMatrix* pOut) const {
    *pOut = nVertexMatrixStack < 1 ? KytMatrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f} : curVertexMatrix;
}

void KytRenderingContext::multMatrix(const KytMatrix* A, const KytMatrix* B, KytMatrix* pOut) {
    // The result is built in a local because pOut may be one of the inputs, as in
    // appendVertexMatrix. With A scaling by 2 and moving x by 10, and B moving x by 5, tx is 2 * 5
    // + 10 = 20.
    KytMatrix r;
    r.a = A->a * B->a + A->c * B->b;
    r.b = A->b * B->a + A->d * B->b;
    r.c = A->a * B->c + A->c * B->d;
    r.d = A->b * B->c + A->d * B->d;
    r.tx = A->a * B->tx + A->c * B->ty + A->tx;
    r.ty = A->b * B->tx + A->d * B->ty + A->ty;
    *pOut = r;
}

// Only ever grows R, so the caller must give it a starting rectangle. All four corners are
// transformed because a rotation can make any of them the outermost.
void KytRenderingContext::expandBoundingRect(KytRect* R, const KytRect* L) const {
    const KytMatrix& m = curVertexMatrix;
    const float ax[4] = {L->fLeft, L->fRight, L->fRight, L->fLeft};
    const float ay[4] = {L->fTop, L->fTop, L->fBottom, L->fBottom};
    for (int i = 0; i < 4; ++i) {
        float x = m.a * ax[i] + m.c * ay[i] + m.tx;
        float y = m.b * ax[i] + m.d * ay[i] + m.ty;
        if (x < R->fLeft) R->fLeft = x;
        if (x > R->fRight) R->fRight = x;
        if (y < R->fTop) R->fTop = y;
        if (y > R->fBottom) R->fBottom = y;
    }
}

// ---- clip-transform stack

void KytMath::ClipStackInit(unsigned long nMaxTransforms) {
    ClipStackShutdown();
    if (nMaxTransforms == 0 || nMaxTransforms > 0xffff || !gpNonGCPoolManager) return;
    // The 16 spare bytes leave room to round the start up to a 16-byte boundary, so an address
    // ending in 4 moves up by 12.
    u32 nBytes = u32(nMaxTransforms * sizeof(ClipTransform_t) + 16);
    m_pAllocatedBase = KytNonGCAllocSaveSize(nBytes);
    if (!m_pAllocatedBase) return;
    uintptr_t p = (reinterpret_cast<uintptr_t>(m_pAllocatedBase) + 15) & ~uintptr_t(15);
    m_pStackBase = reinterpret_cast<ClipTransform_t*>(p);
    m_nStackCapacity = u16(nMaxTransforms);
    m_nStackCount = 0;
    ClipStackMakeUnit();
}

void KytMath::ClipStackShutdown() {
    // The address as allocated is freed, not the rounded one, because the saved size sits just
    // before it.
    if (m_pAllocatedBase) KytNonGCFreeSavedSize(m_pAllocatedBase);
    m_pAllocatedBase = nullptr;
    m_pStackBase = nullptr;
    m_nStackCapacity = m_nStackCount = 0;
}

void KytMath::ClipStackMakeUnit() {
    if (!m_pStackBase) return;
    ClipTransform_t& e = m_pStackBase[m_nStackCount];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            e.Pos44[r][c] = r == c ? 1.0f : 0.0f;
    for (int i = 0; i < 4; ++i) {
        e.vColorMul4[i] = 1.0f;
        e.vColorAdd4[i] = 0.0f;
    }
}

void KytMath::ClipStackPushUnit() {
    if (!ClipStackCanPush()) return;
    // The count moves first because ClipStackMakeUnit writes the entry it points at; the entry
    // below is left intact.
    ++m_nStackCount;
    ClipStackMakeUnit();
}
