// The factory of one placed-object kind (see renderobjectfactory.h). A
// resource that does not load or is refused leaves the factory without a
// model: its instances are never made and nothing draws.
#include "llobjects/renderobjectfactory.h"

#include <new>

#include "Mem.h"
#include "Resource.h"
#include "anim/curveanim.h"
#include "llobjects/renderobjects.h"
#include "os.h"

// Loads one model resource, binds it into a model that its instances share, and hands out
// drawables over that model. The constructor does all the loading, NewInstance only wraps the
// result, and the destructor takes everything down with the resource last.
RenderObjectFactory::RenderObjectFactory(void* resourceFile, u32 index)
    : mResourceFile(resourceFile), mResourceIndex(index), mpaAnim{}, mpTextureTransforms(nullptr),
      mpaModel(nullptr) {
    if (!resourceFile) return;
    auto* header = static_cast<TMHeader_t*>(ResLoad(resourceFile, s32(index), MEM_HEAP_HI));
    if (!header) return;
    // Relocation has to succeed before the animation and texture chunks are looked up in the
    // header.
    if (!TMModelResRelocate(header, ResGetSize(resourceFile, s32(index)))) {
        OSReport("RenderObjectFactory: %s: model resource %u refused: not a usable model; the object is not "
                 "drawn\n",
                 ResGetFileName(resourceFile), index);
        ResUnLoad(resourceFile, s32(index));
        return;
    }
    const u32 anims = StaticObjCurveAnimation::GetAnimationBlockCount(header, TMChunkId("Anim"));
    // Takes two blocks at most: with three in the resource the third is ignored, with one the
    // second slot stays null.
    for (u32 i = 0; i < 2 && i < anims; i++)
        mpaAnim[i] = StaticObjCurveAnimation::Create(header, s32(i), TMChunkId("Anim"));
    TMModelResChunkHdr_t* chunk = nullptr;
    mpTextureTransforms =
        static_cast<TMTexXFormList_t*>(TMModelResGetChunk(header, TMChunkId("Txfm"), &chunk));
    mpaModel = new (std::nothrow) SimpleModel(header);
}

RenderObjectFactory::~RenderObjectFactory() {
    // The model was bound to the resource's header, so its lists and binding go before the
    // resource is unloaded.
    if (mpaModel) {
        TMTexLibUnload(&mpaModel->mTexureLib);
        TMMaterialListFree(&mpaModel->mMataterialList);
        TMModelReset(&mpaModel->mModel);
        delete mpaModel;
    }
    for (StaticObjCurveAnimation*& a : mpaAnim) {
        delete a;
        a = nullptr;
    }
    if (mResourceFile && ResIsLoaded(mResourceFile, s32(mResourceIndex)))
        ResUnLoad(mResourceFile, s32(mResourceIndex));
}

IRenderObject* RenderObjectFactory::NewInstance() const {
    // The null model is the one sign of a failed load that callers meet here.
    if (!mpaModel) return nullptr;
    RenderSimpleObj* obj = new (std::nothrow) RenderSimpleObj(mpaModel);
    if (obj) obj->SetVisible(true);
    return obj;
}

void* RenderObjectFactory::operator new(size_t size) noexcept {
    return ::operator new(size, std::nothrow);
}

void RenderObjectFactory::operator delete(void* p) noexcept {
    ::operator delete(p);
}
