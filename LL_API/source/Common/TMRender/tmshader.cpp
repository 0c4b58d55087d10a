// Shader objects, shader libraries and the library registry. Shaders come
// from one fixed pool; libraries are compact registries of depth 0 held in a
// compact registry of depth 1, so a bare name is found in the first library
// (in registration order) that has it.
#include "DS.h"
#include "TMRender.h"

#include <cstring>

// Indexed by parameter type; the numbers count 32-bit words, since TMShaderNew allocates their sum
// times sizeof(u32). Type 9, for example, takes 4 words, or 16 bytes.
const s32 _TMShaderParm_SizeTable[TM_SHADERPARM_TYPES] = {0, 2, 1, 1, 1, 1, 1, 2, 3, 4, 1, 1, 0};

namespace {
TMRegistry_T s_LibRegistry;
DSNodeHPriv_t* s_ShaderPool;
TMShader_T* s_NullShader;
TMShader_T* s_Selected;
} // namespace

s32 TMShaderParmGetSize(u32 type) {
    // A type beyond the table counts as size 0 instead of reading past its end.
    return type < TM_SHADERPARM_TYPES ? _TMShaderParm_SizeTable[type] : 0;
}

// ---------------------------------------------------------------- shader objects
void TMShaderNew(TMShader_T* s, const TMShaderDef_T* def) {
    // This also clears the bind and unbind functions, so they have to be set after TMShaderNew.
    std::memset(s, 0, sizeof(*s));
    // The definition is referenced, not copied, and pConstParms points into it, so it must outlive
    // the shader.
    s->pShaderDef = def;
    const s32 n = def->nParms < 0                          ? 0
                  : def->nParms > s32(TM_SHADER_MAX_PARMS) ? s32(TM_SHADER_MAX_PARMS)
                                                           : def->nParms;
    for (s32 i = 0; i < n; i++) {
        const TMShaderParm_T& p = def->Parms[i];
        if (p.ParmType == TMSHADERPARM_TEXTURE) {
            // This is the highest texture state plus one, not the number of textures: textures on
            // states 0 and 2 give 3.
            if (s->nTexStates < s32(p.iState) + 1) s->nTexStates = s32(p.iState) + 1;
            continue;
        }
        // For "OnePassTX" the texture "base" sets nTexStates to 1 and is skipped; "texxform" then
        // becomes pConstParms with nConstParms 1.
        if (!s->pConstParms) s->pConstParms = &p;
        s->nData += TMShaderParmGetSize(p.ParmType);
        s->nConstParms++;
    }
    if (def->Type == TMSHADERTYPE_VERTEX && s->nData > 0)
        s->pData = static_cast<u32*>(TMMemAllocArray(s->nData, sizeof(u32)));
    s_Selected = s;
}

// Releases the parameter data but not the object, which may be a pool node or the static null
// shader. Returning a node to the pool is left to the caller.
void TMShaderDelete(TMShader_T* s) {
    if (!s) return;
    TMMemFreeArray(s->pData);
    s->pData = nullptr;
}

void TMShaderSetBindFunc(TMShader_T* s, TMShaderFunc_T fn) {
    s->pBindFunc = fn;
}
void TMShaderSetUnbindFunc(TMShader_T* s, TMShaderFunc_T fn) {
    s->pUnbindFunc = fn;
}
void TMShaderCodeLoad(TMShaderCode_T*) {}

TMShader_T* TMShaderGetSelected(void) {
    return s_Selected;
}

// ---------------------------------------------------------------- libraries
void TMShaderLibRegistryInit(s32 nShaders, s32 nLibraries) {
    TMRegistryAlloc(&s_LibRegistry, nLibraries, 1, 1);
    // Without a pool TMShaderLibAddShader returns null, while the library registry still works.
    s_ShaderPool = nShaders > 0 ? DSNewNodeHandler(0, u32(nShaders), sizeof(TMShader_T), nullptr) : nullptr;
}

// Libraries have to be freed before this, because TMShaderLibFree reads shader objects that live
// in the pool deleted here.
void TMShaderLibRegistryShutdown(void) {
    TMRegistryFree(&s_LibRegistry);
    if (s_ShaderPool) DSDelNodeHandler(s_ShaderPool);
    s_ShaderPool = nullptr;
    s_Selected = nullptr;
}

void TMShaderLibAlloc(TMShaderLib_T* lib, u32 n) {
    TMRegistryAlloc(lib, s32(n), 1, 0);
}

// A registered library should be unregistered first, since the library registry holds a pointer to
// it. The parameter data of each shader is freed before its node goes back to the pool, because
// the node holds the pointer to that data.
void TMShaderLibFree(TMShaderLib_T* lib) {
    for (s32 i = 0; i < lib->nEntries; i++) {
        auto* s = static_cast<TMShader_T*>(lib->pEntries[i].pData);
        if (!s) continue;
        TMShaderDelete(s);
        if (s_ShaderPool) DSDelNode(s_ShaderPool, s);
    }
    TMRegistryFree(lib);
}

TMShader_T* TMShaderLibAddShader(TMShaderLib_T* lib, const TMShaderDef_T* def, TMShaderFunc_T bind) {
    if (!s_ShaderPool) return nullptr;
    auto* s = static_cast<TMShader_T*>(DSNewNode(s_ShaderPool));
    if (!s) return nullptr;
    TMShaderNew(s, def);
    // A full library refuses the entry. The parameter data and the node are then given back, so a
    // failed call keeps nothing from the pool.
    if (!TMRegistryAddEntry(lib, def->Name, s)) {
        TMShaderDelete(s);
        DSDelNode(s_ShaderPool, s);
        return nullptr;
    }
    TMShaderSetBindFunc(s, bind);
    return s;
}

void TMShaderLibRemoveShader(TMShaderLib_T* lib, const char* name) {
    // The pointer is fetched before the entry goes, as removal clears it. The entry goes before
    // the shader is freed, so the library does not list a dead object.
    auto* s = static_cast<TMShader_T*>(TMRegistryGetDataByName(lib, name));
    if (!s) return;
    TMRegistryRemoveEntryByName(lib, name);
    TMShaderDelete(s);
    if (s_ShaderPool) DSDelNode(s_ShaderPool, s);
}

void TMShaderLibRegister(const char* name, TMShaderLib_T* lib) {
    // The name and library are stored as pointers and must last until unregistered. A name already
    // present has its library replaced.
    TMRegistryAddEntry(&s_LibRegistry, name, lib);
}

void TMShaderLibUnregister(const char* name) {
    TMRegistryRemoveEntryByName(&s_LibRegistry, name);
}

TMShader_T* TMShaderLibGetShader(const char* path) {
    // No path at all selects the null shader, whereas a path that matches nothing gives a null
    // pointer, which callers have to handle themselves.
    if (!path) return s_NullShader;
    if (!s_LibRegistry.pEntries) return nullptr;
    return static_cast<TMShader_T*>(TMRegistrySearchPath(&s_LibRegistry, path));
}

void TMShaderLibSetNullShader(TMShader_T* s) {
    s_NullShader = s;
}

// ---------------------------------------------------------------- stock library
namespace {

TMShaderLib_T s_StockLib;
TMShader_T s_NullShaderObj;

const TMShaderDef_T kStockDefs[] = {
    {"NULL", TMSHADERTYPE_PIXEL, nullptr, 0, {}},
    {"Flat", TMSHADERTYPE_PIXEL, nullptr, 0, {}},
    {"Replace", TMSHADERTYPE_PIXEL, nullptr, 1, {{"base", TMSHADERPARM_TEXTURE, 0, 0}}},
    {"OnePass", TMSHADERTYPE_PIXEL, nullptr, 1, {{"base", TMSHADERPARM_TEXTURE, 0, 0}}},
    {"OnePassTX",
     TMSHADERTYPE_PIXEL,
     nullptr,
     2,
     {{"base", TMSHADERPARM_TEXTURE, 0, 0}, {"texxform", TMSHADERPARM_TEXMTX, 0, 0}}},
};

// One unlit channel; ambient from the register, material from the register
// or the vertex.
void OneUnlitChannel(GXColorSrc mat) {
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, mat, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
}

void BindFlat(TMShader_T*) {
    OneUnlitChannel(GX_SRC_REG);
    // One stage with no texture passes the channel colour through unchanged.
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    TMTevSetTevOp(GX_TEVSTAGE0, GX_PASSCLR, GX_CS_SCALE_1);
}

void BindReplace(TMShader_T*) {
    OneUnlitChannel(GX_SRC_REG);
    GXSetNumTevStages(1);
    // No colour channel is routed to the stage, so the output is the texture alone.
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
}

void BindOnePass(TMShader_T*) {
    // Here the material colour comes from the vertices, and the stage multiplies it with the
    // texture.
    OneUnlitChannel(GX_SRC_VTX);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    TMTevSetTevOp(GX_TEVSTAGE0, GX_MODULATE, GX_CS_SCALE_1);
}

void UnbindOnePassTX(TMShader_T*) {
    // Puts texture coordinate 0 back to its plain input with the identity matrix, so that a
    // transform used with this shader does not carry over to the next one drawn.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
}

} // namespace

// TMShaderLibRegistryInit must have run, since the library's shaders come from its pool and the
// last step registers the library. The null shader is a static object and needs no pool node.
void TMShaderStockInit(void) {
    TMShaderNew(&s_NullShaderObj, &kStockDefs[0]);
    TMShaderSetBindFunc(&s_NullShaderObj, BindFlat);
    TMShaderLibSetNullShader(&s_NullShaderObj);
    TMShaderLibAlloc(&s_StockLib, 16);
    TMShaderLibAddShader(&s_StockLib, &kStockDefs[0], BindFlat);
    TMShaderLibAddShader(&s_StockLib, &kStockDefs[1], BindFlat);
    TMShaderLibAddShader(&s_StockLib, &kStockDefs[2], BindReplace);
    TMShaderLibAddShader(&s_StockLib, &kStockDefs[3], BindOnePass);
    // Adding can fail, so the unbind function is set only on a shader that exists.
    if (TMShader_T* tx = TMShaderLibAddShader(&s_StockLib, &kStockDefs[4], BindOnePass))
        TMShaderSetUnbindFunc(tx, UnbindOnePassTX);
    TMShaderLibRegister("stock", &s_StockLib);
}

// Undoes the setup with the library unregistered before it is freed. It belongs before
// TMShaderLibRegistryShutdown, which deletes the pool holding these shaders.
void TMShaderStockShutdown(void) {
    TMShaderLibUnregister("stock");
    TMShaderLibFree(&s_StockLib);
    TMShaderDelete(&s_NullShaderObj);
    TMShaderLibSetNullShader(nullptr);
}
