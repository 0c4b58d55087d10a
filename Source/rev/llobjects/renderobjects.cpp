// The kinds of render object (see renderobjects.h). Clip tests read the
// viewport's projection and camera matrices from the race frame's stack
// list; an object whose model has no extents is treated as in view rather
// than tested against a box it does not have.
#include "llobjects/renderobjects.h"

#include <cstring>

#include "Matrix.h"
#include "render/RaceRender.h"
#include "vptmanager.h"

// Culls, selects and draws render objects one viewport at a time. SetTransform comes first, since
// a simple or skinned object without a matrix draws nothing. ClipUpdate then stores a clip state
// that Render reads later; the states start as culled, so nothing is drawn before one has been
// set. Skinned objects also need PreprocessPerViewport before Render, to build the cluster
// matrices it binds. The level-of-detail object picks a level in ClipUpdate and passes the later
// preprocessing and drawing to that level alone.
s32 _forceLOD = -1;
// Projected widths, finest level first, and descending because the search takes the first one
// reached. A width of 80 misses 100 but reaches 75 and gives level 1; 60 gives level 2. With three
// levels the final 50 is not compared, as the last level is the fallback.
const f32 kMaleDriverLodThresholds[3] = {100.0f, 75.0f, 50.0f};

namespace {

VptManagerStack_t* StackOf(u32 vpt) {
    return vpt < RaceRender::kMaxViewports ? RaceRender::VptStackList[vpt] : nullptr;
}

// Clip state of a box under the viewport's projection and camera: in view
// unless it lies wholly outside a plane. No box: in view.
u32 ClipBox(const VptManagerStack_t* stack, const Mat_t* modelToWorld, const TMClipBBox_t* box) {
    if (!box) return RENDEROBJ_CLIP_IN_VIEW;
    TMClipMatrixWorld(&stack->camMat, nullptr, modelToWorld);
    return (TMClipBBox(box, nullptr) & TMCLIP_ALL) == 0 ? RENDEROBJ_CLIP_IN_VIEW : RENDEROBJ_CLIP_CULLED;
}

// The clip test of the simple and skinned kinds: culled while invisible.
u32 ClipObject(IRenderObject* obj, bool visible, u32 vpt, const Mat_t* modelToWorld,
               const TMClipBBox_t* box) {
    // Stays culled when the viewport has no stack, the object is hidden or it has no matrix.
    u32 state = RENDEROBJ_CLIP_CULLED;
    if (const VptManagerStack_t* stack = StackOf(vpt)) {
        MatPushUnit();
        TMClipProjection(&stack->projMat);
        if (visible && modelToWorld) state = ClipBox(stack, modelToWorld, box);
        MatPop();
    }
    // Stored on the failing paths too, so a state from an earlier frame cannot linger. The setter
    // ignores an index beyond its array, though the state is still returned.
    obj->SetClipStateForViewport(vpt, state);
    return state;
}

// Pushes the current matrix times the model-to-world matrix.
void PushModelMatrix(const Mat_t* modelToWorld) {
    MatPush();
    Mat_t* top = &_Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    Mat_t r;
    // The product goes through a temporary because the top matrix is also an operand. The caller
    // must do the matching MatPop.
    MatMulMatrices4x4(&r, top, modelToWorld);
    *top = r;
}

u32 ClipStateOf(const u32 (&states)[RENDEROBJ_VIEWPORTS], u32 vpt) {
    return vpt < RENDEROBJ_VIEWPORTS ? states[vpt] : RENDEROBJ_CLIP_CULLED;
}

// Minification linear with linear mipmap blending, bias from the texture
// transform's mipmap bias, anisotropy and edge level of detail from its
// maximum anisotropy. A texture without a transform keeps its filter.
void FilterTextures(TMTexLib_t* lib, const TMTexXFormList_t* xforms) {
    // Texture i pairs with transform i, and the loop stops at the shorter list: with five textures
    // and three transforms, textures 3 and 4 are left alone.
    const s32 n = xforms ? s32(u32(xforms->nTextureXformsDefs)) : 0;
    for (s32 i = 0; i < lib->nTextures && i < n; i++) {
        const TMTextureXformsDef_t& x = xforms->pTextureXformsDefs[i];
        const u8 aniso = x.uMaxAniso;
        TMTexFilter_t f;
        f.MinFilter = GX_LIN_MIP_LIN;
        f.MagFilter = GX_LINEAR;
        // The bias is a signed 16-bit count of 1/1024 steps: 512 gives 0.5 and -1024 gives -1.0.
        f.LodBias = f32(s16(x.iMipMapBias)) / 1024.0f;
        f.MaxAniso = GXAnisotropy(aniso);
        f.bBiasClamp = 0;
        f.bEdgeLod = aniso != 0;
        TMTextureSetFilterParm(&lib->pTextures[i], &f);
    }
}

} // namespace

void RenderObjectFree(Zo::Allocator::ICoreAllocator* pAlloc, IRenderObject* obj) {
    if (!obj) return;
    // The destructor is called by hand because the memory belongs to the allocator; being virtual,
    // it reaches the actual kind of object.
    obj->~IRenderObject();
    if (pAlloc) pAlloc->Free(obj);
}

// ---------------------------------------------------------------- SimpleModel

SimpleModel::SimpleModel(TMHeader_t* header) {
    // Cleared up front because the texture chunk is optional: without one the library stays zeroed
    // for the filter and registration steps below.
    std::memset(&mMataterialList, 0, sizeof mMataterialList);
    std::memset(&mTexureLib, 0, sizeof mTexureLib);
    TMModelReset(&mModel);
    TMModelBindModelRes(&mModel, header);
    // Without extents both pointers stay null, which ClipBox takes as in view.
    if (mModel.pExtentsDefList && u32(mModel.pExtentsDefList->nExtentDefs) != 0) {
        mpBoundingBox = TMExtentsDefGetExtentAABB(mModel.pExtentsDefList, -1);
        mpBoundingSphere = TMExtentsDefGetExtentSphere(mModel.pExtentsDefList, -1);
    }
    TMModelResChunkHdr_t* chunk = nullptr;
    if (auto* text = static_cast<TexMatTypeHdr_t*>(TMModelResGetChunk(header, TMChunkId("Text"), &chunk)))
        TMTexLibLoad(&mTexureLib, text, chunk->Length);
    FilterTextures(&mTexureLib, mModel.pTexXFormDefList);
    // The transform selection and the library registration must surround TMMaterialListAllocDefs.
    // Both are undone straight after, so neither is still in effect when the next model is built.
    TMTexXformSelect(mModel.pTexXFormDefList);
    TMTexLibRegister("Static", &mTexureLib);
    TMMaterialListAllocDefs(&mMataterialList, mModel.pMatDefList);
    TMTexLibUnregister(&mTexureLib);
    TMTexXformSelect(nullptr);
}

// ---------------------------------------------------------------- RenderSimpleObj

RenderSimpleObj::RenderSimpleObj(SimpleModel* model) : mModel(model) {}

RenderSimpleObj::~RenderSimpleObj() {
    SetVisible(false);
}

void RenderSimpleObj::SetTransform(IRenderObjectTransform& transform) {
    m_pModelToWorldTransform = transform.GetModelToWorldTransform();
}

void RenderSimpleObj::Render(u32 vpt) const {
    // An index outside the array also reads as culled here, so it draws nothing.
    if (ClipStateOf(m_ClipState, vpt) == RENDEROBJ_CLIP_CULLED || !m_pModelToWorldTransform || !mModel)
        return;
    // The combined matrix is needed only for the TMXform call and is popped before drawing, unlike
    // the skinned kind, which keeps it pushed throughout.
    PushModelMatrix(m_pModelToWorldTransform);
    TMXform(0, nullptr);
    MatPop();
    TMRenderBindModel(&mModel->mModel);
    TMRenderBindMaterialList(&mModel->mMataterialList);
    TMRenderGeomAll();
    // Bindings outlast the draw, so they are cleared to keep later drawing from picking up this
    // model.
    TMRenderBindMaterialList(nullptr);
    TMRenderBindModel(nullptr);
}

// Only the object's own ClipUpdate reads this flag; Render goes by the stored clip state.
void RenderSimpleObj::SetVisible(bool visible) {
    m_bVisible = visible;
}

u32 RenderSimpleObj::ClipUpdate(u32 vpt) {
    return ClipObject(this, m_bVisible, vpt, m_pModelToWorldTransform, GetBoundingBox());
}

// A rigid model has no cluster matrices to prepare.
void RenderSimpleObj::PreprocessPerViewport(u32) {}

void RenderSimpleObj::SetClipStateForViewport(u32 vpt, u32 clipState) {
    if (vpt < RENDEROBJ_VIEWPORTS) m_ClipState[vpt] = clipState;
}

TMClipBBox_t* RenderSimpleObj::GetBoundingBox() const {
    return mModel ? mModel->mpBoundingBox : nullptr;
}

TMClipBSphere_t* RenderSimpleObj::GetBoundingSphere() const {
    return mModel ? mModel->mpBoundingSphere : nullptr;
}

Mat_t* RenderSimpleObj::GetModelToWorldTransform() const {
    return m_pModelToWorldTransform;
}

// ---------------------------------------------------------------- RenderSkinnedModel

RenderSkinnedModel::RenderSkinnedModel(TMHeader_t* header) {
    TMModelReset(&m_model);
    TMModelBindModelRes(&m_model, header);
    if (m_model.pExtentsDefList && u32(m_model.pExtentsDefList->nExtentDefs) != 0) {
        mpBoundingBox = TMExtentsDefGetExtentAABB(m_model.pExtentsDefList, -1);
        mpBoundingSphere = TMExtentsDefGetExtentSphere(m_model.pExtentsDefList, -1);
    }
    // One cluster object per viewport, because the matrices are built on top of whatever matrix is
    // current for that viewport.
    for (TMClusterObj_t& c : m_clusterObjs)
        TMClusterObjInitObj(&c);
    SetVisible(true);
}

RenderSkinnedModel::~RenderSkinnedModel() {
    SetVisible(false);
    TMModelReset(&m_model);
}

void RenderSkinnedModel::SetTransform(IRenderObjectTransform& transform) {
    m_pModelToWorldTransform = transform.GetModelToWorldTransform();
    // The angle pointer and count are copied, so a transform given a different angle array must be
    // set again; new values written into the same array are seen without that.
    m_pEulersXYZ = transform.GetEulersXYZ(m_numJoints);
}

// The cluster matrices of the viewport, whatever its clip state.
void RenderSkinnedModel::PreprocessPerViewport(u32 vpt) {
    if (vpt >= RENDEROBJ_VIEWPORTS || !m_pModelToWorldTransform) return;
    PushModelMatrix(m_pModelToWorldTransform);
    TMClusterObj_t& c = m_clusterObjs[vpt];
    const u32 clusters = m_model.pClusterList ? u32(m_model.pClusterList->nClusters) : 0;
    // The storage is sized from the model's cluster count before the pose is written into it.
    TMClusterObjAllocMatrices(&c, s32(clusters));
    if (m_pEulersXYZ)
        TMClusterObjSynthesizeMatrices(&c, m_model.pSkeleton, m_model.pClusterList, m_pEulersXYZ);
    MatPop();
}

void RenderSkinnedModel::Render(u32 vpt) const {
    if (ClipStateOf(m_ClipState, vpt) == RENDEROBJ_CLIP_CULLED || !m_pModelToWorldTransform) return;
    PushModelMatrix(m_pModelToWorldTransform);
    TMRenderBindMaterialList(GetMaterialList());
    TMRenderBindModel(&m_model);
    // The index is in range here: the clip test above reads any other index as culled and returns.
    TMRenderBindClusterObj(&m_clusterObjs[vpt]);
    TMRenderGeomAll();
    TMRenderBindClusterObj(nullptr);
    TMRenderBindModel(nullptr);
    TMRenderBindMaterialList(nullptr);
    MatPop();
}

void RenderSkinnedModel::SetVisible(bool visible) {
    m_bVisible = visible;
}

u32 RenderSkinnedModel::ClipUpdate(u32 vpt) {
    // The box is the model's stored extent; it is not recomputed for the current pose.
    return ClipObject(this, m_bVisible, vpt, m_pModelToWorldTransform, mpBoundingBox);
}

void RenderSkinnedModel::SetClipStateForViewport(u32 vpt, u32 clipState) {
    if (vpt < RENDEROBJ_VIEWPORTS) m_ClipState[vpt] = clipState;
}

TMClipBBox_t* RenderSkinnedModel::GetBoundingBox() const {
    return mpBoundingBox;
}

TMClipBSphere_t* RenderSkinnedModel::GetBoundingSphere() const {
    return mpBoundingSphere;
}

Mat_t* RenderSkinnedModel::GetModelToWorldTransform() const {
    return m_pModelToWorldTransform;
}

TMMaterialList_t* RenderSkinnedDriver::GetMaterialList() const {
    return mpMaterialList;
}

// ---------------------------------------------------------------- RenderModelLOD

RenderModelLOD::RenderModelLOD(Zo::Allocator::ICoreAllocator* pAllocator, u32 numLods,
                               IRenderObject** ppaLods, const f32* pLodThresholds)
    : mpAllocator(pAllocator) {
    if (pAllocator && numLods) {
        mppaLods = static_cast<IRenderObject**>(pAllocator->Alloc(numLods * sizeof(IRenderObject*), "", 1));
        mpaLodThresholds = static_cast<f32*>(pAllocator->Alloc(numLods * sizeof(f32), "", 1));
    }
    // Both lists are needed. If either allocation fails the count stays 0, so the loops over
    // levels do nothing and ClipUpdate culls.
    if (mppaLods && mpaLodThresholds) {
        mNumLods = numLods;
        for (u32 i = 0; i < numLods; i++) {
            // The pointers are copied, so the caller's array may be temporary. Null entries keep
            // their place, so each level stays lined up with its threshold.
            mppaLods[i] = ppaLods ? ppaLods[i] : nullptr;
            mpaLodThresholds[i] = pLodThresholds ? pLodThresholds[i] : 0.0f;
        }
    } else {
        // Without room for the lists the levels cannot be kept: they go.
        for (u32 i = 0; ppaLods && i < numLods; i++)
            delete ppaLods[i];
    }
    // Has to follow the setting of mNumLods, or the levels would not be reached.
    SetVisible(true);
}

RenderModelLOD::~RenderModelLOD() {
    SetVisible(false);
    if (mpaLodThresholds) mpAllocator->Free(mpaLodThresholds);
    // Levels are released with delete and so must come from new; only the two lists belong to the
    // allocator. The pointer list is freed after this loop has read it.
    for (u32 i = 0; i < mNumLods; i++)
        delete mppaLods[i];
    if (mppaLods) mpAllocator->Free(mppaLods);
}

void RenderModelLOD::SetTransform(IRenderObjectTransform& transform) {
    // Every level gets the transform, since each viewport may select a different one.
    for (u32 i = 0; i < mNumLods; i++)
        if (mppaLods[i]) mppaLods[i]->SetTransform(transform);
    m_pModelToWorldTransform = transform.GetModelToWorldTransform();
}

// Level 0's sphere under the viewport's projection: in view unless wholly
// outside a plane; the level is the first whose threshold the projected
// width reaches, the last one otherwise. A culled viewport keeps its level.
// Visibility is not tested: the levels carry it.
u32 RenderModelLOD::ClipUpdate(u32 vpt) {
    u32 state = RENDEROBJ_CLIP_CULLED;
    IRenderObject* level0 = mNumLods ? mppaLods[0] : nullptr;
    const VptManagerStack_t* stack = StackOf(vpt);
    // A missing level 0 culls the object even when coarser levels exist, because its matrix and
    // sphere drive the test.
    if (level0 && stack && vpt < RENDEROBJ_VIEWPORTS) {
        MatPushUnit();
        TMClipProjection(&stack->projMat);
        TMClipMatrixWorld(&stack->camMat, nullptr, level0->GetModelToWorldTransform());
        f32 vertical = 0.0f, horizontal = 0.0f, z = 0.0f;
        const TMClipBSphere_t* sphere = level0->GetBoundingSphere();
        if (!sphere || (TMClipBSphere(sphere, &vertical, &horizontal, &z) & TMCLIP_ALL) == 0)
            state = RENDEROBJ_CLIP_IN_VIEW;
        MatPop();
        // No sphere to measure: the finest level.
        const f32 size = sphere ? horizontal * (stack->pViewport ? stack->pViewport->SizeX : 0.0f) : 1.0e30f;
        // The size is the sphere's horizontal result times the viewport's SizeX: 0.14 on a width
        // of 640 gives 89.6, which picks level 1 under thresholds of 100, 75 and 50.
        if (state == RENDEROBJ_CLIP_IN_VIEW) {
            // Level 0 exists here, so the count is at least 1 and this cannot wrap. With a single
            // level the loop does not run and level 0 is taken.
            u32 level = mNumLods - 1;
            for (u32 i = 0; i + 1 < mNumLods; i++)
                if (size >= mpaLodThresholds[i]) {
                    level = i;
                    break;
                }
            // The override is stored unchecked against the count: 5 with three levels makes Render
            // and PreprocessPerViewport return without doing anything.
            if (_forceLOD != -1) level = u32(_forceLOD);
            mSelectedLOD[vpt] = level;
        }
    }
    // This also hands the state to the levels, whose own ClipUpdate is not called here; without it
    // their Render would still see them as culled.
    SetClipStateForViewport(vpt, state);
    return state;
}

void RenderModelLOD::Render(u32 vpt) const {
    // With no levels, the initial selection of 0 already fails the count test.
    if (vpt >= RENDEROBJ_VIEWPORTS || mSelectedLOD[vpt] >= mNumLods) return;
    if (IRenderObject* level = mppaLods[mSelectedLOD[vpt]]) level->Render(vpt);
}

void RenderModelLOD::PreprocessPerViewport(u32 vpt) {
    if (vpt >= RENDEROBJ_VIEWPORTS || mSelectedLOD[vpt] >= mNumLods) return;
    // Only the selected level is prepared, so this has to run after ClipUpdate has made the choice
    // for the viewport.
    if (IRenderObject* level = mppaLods[mSelectedLOD[vpt]]) level->PreprocessPerViewport(vpt);
}

void RenderModelLOD::SetVisible(bool visible) {
    m_bVisible = visible;
    for (u32 i = 0; i < mNumLods; i++)
        if (mppaLods[i]) mppaLods[i]->SetVisible(visible);
}

void RenderModelLOD::SetClipStateForViewport(u32 vpt, u32 clipState) {
    if (vpt < RENDEROBJ_VIEWPORTS) m_ClipState[vpt] = clipState;
    // Forwarded even when the index is out of range here; the simple and skinned levels check it
    // themselves.
    for (u32 i = 0; i < mNumLods; i++)
        if (mppaLods[i]) mppaLods[i]->SetClipStateForViewport(vpt, clipState);
}

TMClipBBox_t* RenderModelLOD::GetBoundingBox() const {
    return mpBoundingBox;
}

TMClipBSphere_t* RenderModelLOD::GetBoundingSphere() const {
    return mpBoundingSphere;
}

Mat_t* RenderModelLOD::GetModelToWorldTransform() const {
    return m_pModelToWorldTransform;
}
