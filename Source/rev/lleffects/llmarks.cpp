// The mark textures: three skid libraries and two scrape libraries from
// "effect.dat", each loaded whole and its named texture looked up. The
// marks never draw; the textures stay loaded between the marks module's
// start and stop.
#include <cstring>

#include "Mem.h"
#include "Resource.h"
#include "effects/marks.h"
#include "resourceman/resourceman.h"

TMTexture_t* _LLSkid_pTextures[3];
TMClut_t* _LLSkid_pCluts[3];
TMShader_T* _LLSkid_pShader;
TMTexture_t* _LLScuff_pTextures[3];
TMShader_T* _LLScuff_pShader;

namespace {

constexpr s32 kSkidRes = 100, kScuffRes = 103;
constexpr u32 kLoadHeap = 0x40000000;

TMTexLib_t _LLSkid_TexLibs[3];
TMTexLib_t _LLScuff_TexLibs[2];
bool s_skidLoaded[3], s_scuffLoaded[2];

// Loads a library resource; false (nothing held) when the file or the
// resource is missing.
bool LoadLib(s32 index, TMTexLib_t* lib) {
    std::memset(static_cast<void*>(lib), 0, sizeof *lib);
    void* file = ResManGetResource(RESFILE_EFFECT);
    if (!file) return false;
    void* data = ResLoad(file, index, kLoadHeap);
    if (!data) return false;
    TMTexLibLoad(lib, static_cast<TexMatTypeHdr_t*>(data), ResGetSize(file, index));
    return true;
}

void UnloadLib(s32 index, TMTexLib_t* lib, bool& loaded) {
    if (!loaded) return;
    TMTexLibUnload(lib);
    if (void* file = ResManGetResource(RESFILE_EFFECT)) ResUnLoad(file, index);
    loaded = false;
}

} // namespace

void LLSkidInstallTextures(void) {
    static const char* const kNames[3] = {"ASPHALT", "DIRT", "SAND"};
    for (s32 i = 0; i < 3; i++) {
        s_skidLoaded[i] = LoadLib(kSkidRes + i, &_LLSkid_TexLibs[i]);
        _LLSkid_pTextures[i] = s_skidLoaded[i] ? TMTexLibGetTexture(&_LLSkid_TexLibs[i], kNames[i]) : nullptr;
        _LLSkid_pCluts[i] = s_skidLoaded[i] ? TMTexLibGetClut(&_LLSkid_TexLibs[i], kNames[i], 0) : nullptr;
    }
    _LLSkid_pShader = TMShaderLibGetShader("ComOnePassNL");
}

void LLSkidUninstallTextures(void) {
    for (s32 i = 0; i < 3; i++) {
        UnloadLib(kSkidRes + i, &_LLSkid_TexLibs[i], s_skidLoaded[i]);
        _LLSkid_pTextures[i] = nullptr;
        _LLSkid_pCluts[i] = nullptr;
    }
    _LLSkid_pShader = nullptr;
}

void LLScuffInstallTextures(void) {
    for (s32 i = 0; i < 2; i++)
        s_scuffLoaded[i] = LoadLib(kScuffRes + i, &_LLScuff_TexLibs[i]);
    _LLScuff_pTextures[0] = s_scuffLoaded[0] ? TMTexLibGetTexture(&_LLScuff_TexLibs[0], "SCRAPE") : nullptr;
    _LLScuff_pTextures[1] = _LLScuff_pTextures[2] =
        s_scuffLoaded[1] ? TMTexLibGetTexture(&_LLScuff_TexLibs[1], "PAINTSCRAPE") : nullptr;
    _LLScuff_pShader = TMShaderLibGetShader("ComOnePassNL");
}

void LLScuffUninstallTextures(void) {
    for (s32 i = 0; i < 2; i++)
        UnloadLib(kScuffRes + i, &_LLScuff_TexLibs[i], s_scuffLoaded[i]);
    for (TMTexture_t*& t : _LLScuff_pTextures)
        t = nullptr;
    _LLScuff_pShader = nullptr;
}
