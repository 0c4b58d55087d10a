// The kinds of render object: a static model shared by every instance of a
// placed-object kind, a skinned model (the driver figures) and a
// level-of-detail switch over other render objects. Each keeps one clip
// state per viewport index (0 culled, 2 in view).
#pragma once

#include "TMModel.h"
#include "TMRender.h"
#include "coreallocator/icoreallocator.h"
#include "llobjects/renderobj.h"
#include "types.h"

struct Car_t;

enum : u32 { RENDEROBJ_CLIP_CULLED = 0, RENDEROBJ_CLIP_IN_VIEW = 2, RENDEROBJ_VIEWPORTS = 4 };

// When not -1, every level-of-detail object draws this level.
extern s32 _forceLOD;
extern const f32 kMaleDriverLodThresholds[3];

// Destroys a render object made from an allocator and gives its block back.
void RenderObjectFree(Zo::Allocator::ICoreAllocator* pAlloc, IRenderObject* obj);

// A model resource bound with its textures and materials; its box and
// sphere are the model's overall extent, null without extents.
class SimpleModel {
  public:
    explicit SimpleModel(TMHeader_t* header);

    TMModel_T mModel;
    TMMaterialList_t mMataterialList;
    TMTexLib_t mTexureLib;
    TMClipBBox_t* mpBoundingBox = nullptr;
    TMClipBSphere_t* mpBoundingSphere = nullptr;
};

// One placed object over a shared model (not owned); it must not outlive
// the factory that made it.
class RenderSimpleObj : public IRenderObject {
  public:
    explicit RenderSimpleObj(SimpleModel* model);
    ~RenderSimpleObj() override;
    void SetTransform(IRenderObjectTransform& transform) override;
    void Render(u32 vpt) const override;
    void SetVisible(bool visible) override;
    u32 ClipUpdate(u32 vpt) override;
    void PreprocessPerViewport(u32 vpt) override;
    void SetClipStateForViewport(u32 vpt, u32 clipState) override;
    TMClipBBox_t* GetBoundingBox() const override;
    TMClipBSphere_t* GetBoundingSphere() const override;
    Mat_t* GetModelToWorldTransform() const override;

    bool m_bVisible = false;
    u32 m_ClipState[RENDEROBJ_VIEWPORTS] = {};
    SimpleModel* mModel;
    Mat_t* m_pModelToWorldTransform = nullptr;
};

// A model skinned by the joint angles of its transform, with one set of
// cluster matrices per viewport index; the material list is the subclass's.
class RenderSkinnedModel : public IRenderObject {
  public:
    explicit RenderSkinnedModel(TMHeader_t* header);
    ~RenderSkinnedModel() override;
    void SetTransform(IRenderObjectTransform& transform) override;
    void Render(u32 vpt) const override;
    void SetVisible(bool visible) override;
    u32 ClipUpdate(u32 vpt) override;
    void PreprocessPerViewport(u32 vpt) override;
    void SetClipStateForViewport(u32 vpt, u32 clipState) override;
    TMClipBBox_t* GetBoundingBox() const override;
    TMClipBSphere_t* GetBoundingSphere() const override;
    Mat_t* GetModelToWorldTransform() const override;
    virtual TMMaterialList_t* GetMaterialList() const = 0;

    TMModel_T m_model;
    TMTexXFormList_t* m_pTexXforms = nullptr;
    CharOrient3_t* m_pEulersXYZ = nullptr;
    u32 m_numJoints = 0;
    TMClusterObj_t m_clusterObjs[RENDEROBJ_VIEWPORTS];
    bool m_bVisible = false;
    Mat_t* m_pModelToWorldTransform = nullptr;
    u32 m_ClipState[RENDEROBJ_VIEWPORTS] = {};
    TMClipBBox_t* mpBoundingBox = nullptr;
    TMClipBSphere_t* mpBoundingSphere = nullptr;
};

// A driver figure: its own material list when set, else the car's driver
// materials (null until the car renderer provides them: the null material).
class RenderSkinnedDriver : public RenderSkinnedModel {
  public:
    explicit RenderSkinnedDriver(TMHeader_t* header) : RenderSkinnedModel(header) {}
    TMMaterialList_t* GetMaterialList() const override;

    Car_t* mpCar = nullptr;
    TMMaterialList_t* mpMaterialList = nullptr;
};

// Levels of detail chosen per viewport by the projected size of level 0's
// bounding sphere; owns its levels, made from the same allocator. A level-of-detail object without a
// level 0 is culled everywhere.
class RenderModelLOD : public IRenderObject {
  public:
    RenderModelLOD(Zo::Allocator::ICoreAllocator* pAllocator, u32 numLods, IRenderObject** ppaLods,
                   const f32* pLodThresholds);
    ~RenderModelLOD() override;
    void SetTransform(IRenderObjectTransform& transform) override;
    void Render(u32 vpt) const override;
    void SetVisible(bool visible) override;
    u32 ClipUpdate(u32 vpt) override;
    void PreprocessPerViewport(u32 vpt) override;
    void SetClipStateForViewport(u32 vpt, u32 clipState) override;
    TMClipBBox_t* GetBoundingBox() const override;
    TMClipBSphere_t* GetBoundingSphere() const override;
    Mat_t* GetModelToWorldTransform() const override;

    Zo::Allocator::ICoreAllocator* mpAllocator;
    u32 mNumLods = 0;
    IRenderObject** mppaLods = nullptr;
    f32* mpaLodThresholds = nullptr;
    u32 mSelectedLOD[RENDEROBJ_VIEWPORTS] = {};
    bool m_bVisible = false;
    Mat_t* m_pModelToWorldTransform = nullptr;
    u32 m_ClipState[RENDEROBJ_VIEWPORTS] = {};
    TMClipBBox_t* mpBoundingBox = nullptr;
    TMClipBSphere_t* mpBoundingSphere = nullptr;
};
