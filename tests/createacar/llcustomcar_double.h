// Recording doubles of the console's custom car services (the car objects'
// decal and banner builds, the tiling hooks, the front-end car model).
#pragma once

#include <string>
#include <vector>

#include "Tex.h"

struct LLCustomCarLog {
    std::vector<std::string> calls;
    // What the decal and banner builds got from the oven.
    std::vector<TexMatTypeHdr_t*> decals, banners;
    std::vector<TexMatTypeHdr_t*> uisTextures; // by slot, after UISCarObjInitTexture
    void Reset() { *this = LLCustomCarLog(); }
    size_t Count(const std::string& prefix) const;
};
extern LLCustomCarLog g_LLCustomCar;
