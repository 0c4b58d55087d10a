// Texture resources: "MMAP"/"CMMP" relocation, duplication, decompression,
// library load with every look-up, and images made from them; "RAW1" images
// created and stepped through their frames. Everything reads from a block of
// exactly the input's size, so any read past it is a finding.
#include "Mem.h"
#include "TMRender.h"
#include "Tex.h"
#include "gcmphost.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bReady = GCmpHostInit() && TexInit(MEM_HEAP_HI, 1, 1) == 0;
    if (!s_bReady || size < 4 || size > (1u << 20)) return 0;
    std::vector<u8> block(data, data + size);
    GlibTexture_t image{};
    if (TexCreate(block.data(), u32(size), &image) == 0)
        for (u32 f = 1; f < 4; f++)
            TexUpdateFrame(block.data(), u32(size), &image, f);
    TexDelete(&image);
    if (size < sizeof(TexMatTypeHdr_t) || std::memcmp(data, "RAW1", 4) == 0) return 0;

    auto* hdr = reinterpret_cast<TexMatTypeHdr_t*>(block.data());
    TexMipmapRelocate(hdr, u32(size));
    std::vector<u8> copy(size);
    auto* dup = reinterpret_cast<TexMatTypeHdr_t*>(copy.data());
    TexMipmapDuplicate(dup, hdr, u32(size));
    for (u16 i = 0; i < TexGetNumMaterials(dup); i++) {
        TexMaterial_t* m = TexGetMaterialByIndex(dup, i);
        if (!m) break;
        if (u8* texels = TexDecompressTexture(TexGetTextureByIndex(dup, m->MipMapID), nullptr))
            MemFree(texels);
    }
    TMTexLib_t lib;
    TMTexLibLoad(&lib, dup, u32(size));
    for (s32 i = 0; i < lib.nTexNodes; i++) {
        TMTexLibGetTexture(&lib, TMNameHandle(u32(i)));
        if (lib.pTexNodes[i].pName) {
            TMTexLibGetTexture(&lib, lib.pTexNodes[i].pName);
            for (s32 k = 0; k < 3; k++)
                TMTexLibGetClut(&lib, lib.pTexNodes[i].pName, k);
        }
    }
    TMTexLibUnload(&lib);
    return 0;
}
