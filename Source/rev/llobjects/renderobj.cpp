// The transform every entity embeds (see renderobj.h).
#include "renderobj.h"

#include "Char.h"

// Holds an entity's matrix and a borrowed pointer to its joint angles, filled by the setters and
// read by render objects through the getters. The matrix getter hands out the member's own
// address, so later matrix writes show through it, while a replaced angle pointer has to be
// fetched again.
RenderObjectTransform::RenderObjectTransform() : m_numJoints(0), m_pEulersXYZ(nullptr) {
    MatMakeUnitMatrix(&m_modelToWorldTransform);
}

Mat_t* RenderObjectTransform::GetModelToWorldTransform() const {
    return const_cast<Mat_t*>(&m_modelToWorldTransform);
}

CharOrient3_t* RenderObjectTransform::GetEulersXYZ(u32& numJoints) const {
    numJoints = m_numJoints;
    return m_pEulersXYZ;
}

void RenderObjectTransform::SetModelToWorldTransform(const Mat_t* m) {
    m_modelToWorldTransform = *m;
}

void RenderObjectTransform::SetFromAnimFrame(const Mat_t* m, CharFrame_t* frame, f32 motionScale) {
    MatPush();
    MatLoad(m);
    const Vec3_t t = {frame->RootTrans.vx * motionScale, frame->RootTrans.vy * motionScale,
                      frame->RootTrans.vz * motionScale};
    MatTranslate(&t);
    MatRotY(frame->RootRot);
    // Copied while the moved and turned matrix is still on top; MatPop then leaves the stack as it
    // was.
    m_modelToWorldTransform = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    MatPop();
    m_numJoints = frame->NumJoints;
    m_pEulersXYZ = frame->Src.pEuler;
}

void RenderObjectTransform::SetEulersXYZ(u32 numJoints, CharOrient3_t* eulers) {
    m_numJoints = numJoints;
    m_pEulersXYZ = eulers;
}
