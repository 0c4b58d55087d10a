// The drawable part of a race-world entity and the transform it draws with.
// Entities hand their render object the transform they embed; the object
// keeps a pointer to the transform's matrix and joint angles, so the
// transform must outlive the object's use of it. The kinds of render object
// and their factories live with the race renderer.
#pragma once

#include "Matrix.h"
#include "types.h"

struct CharOrient3_t;
struct CharFrame_t;

struct TMClipBBox_t;
struct TMClipBSphere_t;

// Where a render object finds its model-to-world matrix and joint angles.
class IRenderObjectTransform {
  public:
    virtual ~IRenderObjectTransform() = default;
    virtual Mat_t* GetModelToWorldTransform() const = 0;
    // The per-joint angles; numJoints receives their count.
    virtual CharOrient3_t* GetEulersXYZ(u32& numJoints) const = 0;
};

class IRenderObject {
  public:
    virtual ~IRenderObject() = default;
    virtual void SetTransform(IRenderObjectTransform& transform) = 0;
    virtual void Render(u32 vpt) const = 0;
    virtual void SetVisible(bool visible) = 0;
    // The clip state of viewport vpt (0 culled, 2 in view), stored and returned.
    virtual u32 ClipUpdate(u32 vpt) = 0;
    virtual void PreprocessPerViewport(u32 vpt) = 0;
    virtual void SetClipStateForViewport(u32 vpt, u32 clipState) = 0;
    virtual TMClipBBox_t* GetBoundingBox() const = 0;
    virtual TMClipBSphere_t* GetBoundingSphere() const = 0;
    virtual Mat_t* GetModelToWorldTransform() const = 0;
};

// The transform every entity embeds: a matrix (unit at construction) and,
// for skinned objects, the joint angles of its pose (not owned).
class RenderObjectTransform : public IRenderObjectTransform {
  public:
    RenderObjectTransform();
    ~RenderObjectTransform() override = default;
    Mat_t* GetModelToWorldTransform() const override;
    CharOrient3_t* GetEulersXYZ(u32& numJoints) const override;
    virtual void SetModelToWorldTransform(const Mat_t* m);
    // M, moved by the pose's root translation times motionScale and turned
    // about Y by its root angle; the pose's joint angles become the angles.
    virtual void SetFromAnimFrame(const Mat_t* m, CharFrame_t* frame, f32 motionScale);
    virtual void SetEulersXYZ(u32 numJoints, CharOrient3_t* eulers);

    Mat_t m_modelToWorldTransform;
    u32 m_numJoints;
    CharOrient3_t* m_pEulersXYZ;
};
