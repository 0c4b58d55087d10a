// Texture-material resources ("MMAP" version 2, "CMMP"): relocation with
// every offset, count and length checked against the block, duplication,
// accessors and texel decompression.
#include "GCmp.h"
#include "Mem.h"
#include "System.h"
#include "Tex.h"
#include "os.h"

#include <algorithm>
#include <cstring>
#include <vector>

u32 g_TexImageHeap = MEM_HEAP_HI;

namespace {

bool IsType(const void* p, const char* type) {
    return std::memcmp(p, type, 4) == 0;
}

// One stored offset: where its field lies and where it points (both from
// the block's base); target 0 with null set means "none".
struct Fix {
    u32 field;
    u32 target;
    bool null;
};
struct Region {
    u32 off, len;
};

// Walks a resource, checking everything against the block. `relative`:
// stored offsets are distances from their fields (a relocated block);
// otherwise distances from the base.
class Walker {
  public:
    Walker(u8* base, u32 size, bool relative) : m_Base(base), m_Size(size), m_Relative(relative) {}

    bool Run() {
        auto* hdr = reinterpret_cast<TexMatTypeHdr_t*>(m_Base);
        const bool cmmp = IsType(hdr->FileType, "CMMP");
        const u32 version = hdr->TypeVersion;
        const u32 nMat = hdr->NumMaterials, nTex = hdr->NumTextures, nPal = hdr->NumPalettes;
        if (!AddRegion(0, sizeof(TexMatTypeHdr_t))) return false;
        u32 mats, texs, pals;
        if (!Offset(20, nMat * 12, &mats, nMat == 0) || !Offset(24, nTex * 16, &texs, nTex == 0) ||
            !Offset(28, nPal * 12, &pals, nPal == 0))
            return false;
        if (!AddRegion(mats, nMat * 12) || !AddRegion(texs, nTex * 16) || !AddRegion(pals, nPal * 12))
            return false;
        for (u32 i = 0; i < nMat; i++) {
            const auto* m = reinterpret_cast<const TexMaterial_t*>(m_Base + mats + i * 12);
            // Indexes into the other arrays: the texture libraries follow them.
            if (m->MipMapID >= nTex) return false;
            if (m->NumPalettes && u32(m->PaletteID) + m->NumPalettes > nPal) return false;
        }
        for (u32 i = 0; i < nTex; i++) {
            const u32 rec = texs + i * 16;
            const auto* c = reinterpret_cast<const TexTextureChunk_t*>(m_Base + rec);
            const u32 dataSize = c->DataSize;
            if (dataSize != 0) {
                u32 data;
                if (!Offset(rec + 12, dataSize, &data, false)) return false;
                if (c->CompressionType == 0 && TexTextureSize(c) > dataSize) return false;
                // A compressed chunk cannot claim more texels than its stream can produce.
                if (c->CompressionType != 0 && c->CompressionType != TEX_COMPRESSION_BLOCK &&
                    TexTextureSize(c) > GCmpMaxDecodedSize(c->CompressionType, m_Base + data, dataSize))
                    return false;
            } else if (cmmp) {
                u32 ext;
                if (!Offset(rec + 12, 8, &ext, false)) return false;
                const u32 nBlocks = BEGet32(m_Base + ext);
                if (u64(nBlocks) * 24 > m_Size - ext - 8) return false;
                if (!AddRegion(ext, 8 + nBlocks * 24)) return false;
                for (u32 b = 0; b < nBlocks; b++) {
                    const u32 blk = ext + 8 + b * 24;
                    u32 data;
                    if (!Offset(blk + 20, BEGet32(m_Base + blk + 16), &data, false)) return false;
                }
            } else {
                m_Fixes.push_back({rec + 12, 0, true}); // "MMAP": no texels
            }
        }
        for (u32 i = 0; i < nPal; i++) {
            const u32 rec = pals + i * 12;
            u32 data;
            if (!Offset(rec + 8, BEGet32(m_Base + rec + 4), &data, false)) return false;
        }
        if (version != 0) {
            u32 names;
            if (!Offset(32, nMat * 16, &names, nMat == 0)) return false;
            if (!AddRegion(names, nMat * 16)) return false;
            for (u32 i = 0; i < nMat; i++)
                if (!std::memchr(m_Base + names + i * 16, 0, 16)) return false;
            if (BEGet32(m_Base + 36) != 0) {
                u32 blind, data;
                if (!Offset(36, 8, &blind, false) || !AddRegion(blind, 8)) return false;
                if (!Offset(blind + 4, BEGet32(m_Base + blind), &data, BEGet32(m_Base + blind) == 0))
                    return false;
            } else {
                m_Fixes.push_back({36, 0, true});
            }
        }
        return Disjoint();
    }

    // Rewrites every offset as a distance from its field.
    void Write() const {
        for (const Fix& f : m_Fixes)
            BEPut32(m_Base + f.field, f.null ? 0 : u32(s32(f.target) - s32(f.field)));
    }

  private:
    // Reads the offset stored at `field` and checks [target, target + len)
    // lies in the block. `mayBeNull`: a zero offset stands for none.
    bool Offset(u32 field, u32 len, u32* target, bool mayBeNull) {
        const u32 raw = BEGet32(m_Base + field);
        if (raw == 0 && (mayBeNull || m_Relative)) {
            if (!mayBeNull && m_Relative) return false;
            *target = 0;
            m_Fixes.push_back({field, 0, true});
            return true;
        }
        const s64 t = m_Relative ? s64(field) + s64(s32(raw)) : s64(raw);
        if (t < 0 || t > s64(m_Size) || u64(len) > m_Size - u64(t)) return false;
        // A field pointing at itself would read as "none" once relocated.
        if (u32(t) == field) return false;
        *target = u32(t);
        m_Fixes.push_back({field, u32(t), false});
        return true;
    }
    bool AddRegion(u32 off, u32 len) {
        if (len == 0) return true;
        if (u64(off) + len > m_Size) return false;
        m_Regions.push_back({off, len});
        return true;
    }
    // Records may not overlap: a rewritten offset must never be read as a
    // count or a size, nor be rewritten twice.
    bool Disjoint() {
        std::sort(m_Regions.begin(), m_Regions.end(),
                  [](const Region& a, const Region& b) { return a.off < b.off; });
        for (size_t i = 1; i < m_Regions.size(); i++)
            if (m_Regions[i - 1].off + m_Regions[i - 1].len > m_Regions[i].off) return false;
        std::vector<u32> fields;
        for (const Fix& f : m_Fixes)
            fields.push_back(f.field);
        std::sort(fields.begin(), fields.end());
        for (size_t i = 1; i < fields.size(); i++)
            if (fields[i] - fields[i - 1] < 4) return false;
        return true;
    }

    u8* m_Base;
    u32 m_Size;
    bool m_Relative;
    std::vector<Fix> m_Fixes;
    std::vector<Region> m_Regions;
};

void MakeEmpty(TexMatTypeHdr_t* hdr) {
    hdr->NumMaterials = 0;
    hdr->NumTextures = 0;
    hdr->NumPalettes = 0;
    hdr->pMaterials.SetRaw(0);
    hdr->pTextures.SetRaw(0);
    hdr->pPalettes.SetRaw(0);
    hdr->pMaterialNames.SetRaw(0);
    hdr->pBlindData.SetRaw(0);
    hdr->Flags = u16(hdr->Flags | TEX_FLAG_RELOCATED);
}

bool IsMipmapType(const TexMatTypeHdr_t* hdr) {
    return IsType(hdr->FileType, "MMAP") || IsType(hdr->FileType, "CMMP");
}

u32 Fixup(TexMatTypeHdr_t* hdr, u32 size, bool relative) {
    if (size < sizeof(TexMatTypeHdr_t) || !IsMipmapType(hdr)) return 0;
    if (IsType(hdr->FileType, "MMAP") && hdr->TypeVersion != 2) {
        // Older layouts are not read: the resource holds nothing.
        MakeEmpty(hdr);
        return 0;
    }
    Walker w(reinterpret_cast<u8*>(hdr), size, relative);
    if (!w.Run()) {
        MakeEmpty(hdr);
        return TEX_ERR_MISSING;
    }
    if (!relative) w.Write();
    hdr->Flags = u16(hdr->Flags | TEX_FLAG_RELOCATED);
    return 0;
}

// Another file type may carry the bit: relocation never checked its offsets.
bool Relocated(const TexMatTypeHdr_t* hdr) {
    return IsMipmapType(hdr) && (hdr->Flags & TEX_FLAG_RELOCATED) != 0;
}

} // namespace

// ---------------------------------------------------------------- storage tables

u32 Glib_TexBitsPerPixel(u32 ts) {
    static const u8 bits[15] = {4, 8, 8, 16, 16, 16, 32, 0, 4, 8, 16, 8, 0, 0, 4};
    return ts < 15 ? bits[ts] : 0;
}
u32 Glib_TexPalEntries(u32 ts) {
    switch (ts) {
    case GLIB_TEXSTORAGETYPE_4BIT:
    case GLIB_TEXSTORAGETYPE_C4:
        return 16;
    case GLIB_TEXSTORAGETYPE_8BIT:
    case GLIB_TEXSTORAGETYPE_C8:
    case GLIB_TEXSTORAGETYPE_RAW8:
        return 256;
    default:
        return 0;
    }
}
u32 Glib_PalBitsPerPixel(u32 ps) {
    return ps <= 2 ? 16 : ps == 6 ? 32 : 0;
}

// ---------------------------------------------------------------- relocation

u32 TexMipmapRelocate(TexMatTypeHdr_t* hdr, u32 size) {
    if (!hdr || size < sizeof(TexMatTypeHdr_t)) return 0;
    // A block marked relocated is checked again: the mark may come from the file.
    return Fixup(hdr, size, Relocated(hdr));
}

u32 TexMipmapDuplicate(TexMatTypeHdr_t* dst, TexMatTypeHdr_t* src, u32 size) {
    std::memmove(dst, src, size);
    if (size < sizeof(TexMatTypeHdr_t)) return TEX_ERR_MISSING;
    // Offsets are relative to their fields, so the copy points into itself;
    // it is checked again, since `size` may cut it short.
    return TexMipmapRelocate(dst, size);
}

// ---------------------------------------------------------------- accessors

u16 TexGetNumMaterials(const TexMatTypeHdr_t* hdr) {
    return hdr->NumMaterials;
}
u16 TexGetNumPalettes(const TexMatTypeHdr_t* hdr) {
    return hdr->NumPalettes;
}
// Records are reached through relocated offsets only; indexes are checked
// against the counts relocation verified.
TexMaterial_t* TexGetMaterialByIndex(TexMatTypeHdr_t* hdr, u16 i) {
    if (!Relocated(hdr) || i >= hdr->NumMaterials) return nullptr;
    return hdr->pMaterials.Get<TexMaterial_t>() + i;
}
const char* TexGetMaterialNameByIndex(TexMatTypeHdr_t* hdr, u16 i) {
    if (!Relocated(hdr) || hdr->TypeVersion == 0 || i >= hdr->NumMaterials) return nullptr;
    return hdr->pMaterialNames.Get<TexMaterialName_t>()[i].Name;
}
TexTextureChunk_t* TexGetTextureByIndex(TexMatTypeHdr_t* hdr, u16 i) {
    if (!Relocated(hdr) || i >= hdr->NumTextures) return nullptr;
    return hdr->pTextures.Get<TexTextureChunk_t>() + i;
}
TexPaletteChunk_t* TexGetPaletteByIndex(TexMatTypeHdr_t* hdr, u16 i) {
    if (!Relocated(hdr) || i >= hdr->NumPalettes) return nullptr;
    return hdr->pPalettes.Get<TexPaletteChunk_t>() + i;
}

// ---------------------------------------------------------------- decompression

u32 TexTextureSize(const TexTextureChunk_t* c) {
    if (c->CompressionType == TEX_COMPRESSION_BLOCK) return u32(c->Width) * c->Height * 2;
    return u32(u64(c->Width) * c->Height * Glib_TexBitsPerPixel(c->TexStorageType) / 8);
}

u8* TexDecompressTexture(TexTextureChunk_t* c, u8* dest) {
    if (!c) {
        SysSetLastErrorFunc(TEX_ERR_MISSING);
        return nullptr;
    }
    const u32 size = TexTextureSize(c);
    const u8* src = c->pData.Get();
    // DataSize 0: no texels here (a "CMMP" block list, or none at all).
    if (size == 0 || !src || c->DataSize == 0) {
        SysSetLastErrorFunc(TEX_ERR_MISSING);
        return nullptr;
    }
    bool owned = false;
    if (!dest) {
        dest = static_cast<u8*>(MemHAllocMem(g_TexImageHeap, size, MEM_FLAG_ALIGN32, 0));
        if (!dest) return nullptr;
        owned = true;
    }
    if (c->CompressionType == 0) {
        std::memcpy(dest, src, size); // relocation checked size <= DataSize
    } else {
        GCmpBlock_t in{}, out{};
        in.pData = const_cast<u8*>(src);
        in.Size = c->DataSize;
        in.Width = c->Width;
        in.Height = c->Height;
        in.BitDepth = 16;
        in.IsLast = 1;
        out.pData = dest;
        out.Size = size;
        // Block-compressed chunks (4) reach the compression module too, which
        // has no codec for them. A stream that yields too few texels is damaged.
        u32 status = GCmpDecompress(c->CompressionType, &in, &out);
        if (status == 0 && out.Size != size) status = SysSetLastErrorFunc(GCMP_ERR_CORRUPT);
        if (status != 0) {
            if (owned) MemFree(dest);
            return nullptr;
        }
    }
    DCFlushRange(dest, size);
    return dest;
}
