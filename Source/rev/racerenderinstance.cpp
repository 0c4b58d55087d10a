// The race renderer's singleton and the frame's viewport tables, apart from
// the frame's passes: render objects read the tables without drawing.
#include <new>

#include "render/RaceRender.h"
#include "vptmanager.h"

RaceRender* RaceRender::sRaceRenderInstance = nullptr;
VptManagerStack_t* RaceRender::VptStackList[RaceRender::kMaxViewports] = {};
u32 RaceRender::sNumViewports = 0;
u32 _RR_uVptIdx[RaceRender::kMaxViewports] = {};
TMViewportCamInfo_t _RaceRender_CamInfo = {};

void RaceRender::CreateInstance() {
    if (!sRaceRenderInstance) sRaceRenderInstance = new (std::nothrow) RaceRender;
}

void RaceRender::DestroyInstance() {
    delete sRaceRenderInstance;
    sRaceRenderInstance = nullptr;
}

RaceRender* RaceRender::GetInstance() {
    return sRaceRenderInstance;
}

VptManagerStack_t* RaceRender::GetVptManagerFromType(VptManagerVptType type) {
    for (u32 i = 0; i < sNumViewports; i++)
        if (VptStackList[i] && VptStackList[i]->VptType == type) return VptStackList[i];
    return nullptr;
}
