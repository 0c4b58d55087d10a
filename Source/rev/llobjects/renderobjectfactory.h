// The race renderer's factory of drawable objects for one model resource of
// an object file: the model, its first two curve animations and its texture
// transforms, shared by every instance it makes.
#pragma once

#include "types.h"

class IRenderObject;
class StaticObjCurveAnimation;
struct TMTexXFormList_t;
class SimpleModel;

class RenderObjectFactory {
  public:
    RenderObjectFactory(void* resourceFile, u32 index);
    ~RenderObjectFactory();
    // A new drawable of the model, visible; null without a model.
    IRenderObject* NewInstance() const;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    void* mResourceFile;
    u32 mResourceIndex;
    StaticObjCurveAnimation* mpaAnim[2];
    TMTexXFormList_t* mpTextureTransforms;
    SimpleModel* mpaModel;
};
