// Cluster skinning: per-frame buffers of 3x4 matrices that skinned display
// lists index, one matrix per cluster computed from the bind pose blended
// toward the animation pose. The buffers are double-buffered so that the
// matrices of the frame still being drawn are never overwritten. The host
// computes in place (no locked cache), writing big-endian floats as the
// graphics processor reads them.
#include "Char.h"
#include "Matrix.h"
#include "Mem.h"
#include "TMRender.h"

#include <cstring>

namespace {
TMClusterMtx_t* s_Block;
TMClusterMtx_t* s_Buf[2];
s32 s_PerBuffer;
u32 s_Current;
s32 s_Next;

typedef f32 Affine[3][4];

f32 BoneCoord(const BEU32& bits) {
    const u32 u = bits;
    f32 f;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}

void Load(const TMClusterMtx_t& m, Affine out) {
    for (u32 r = 0; r < 3; r++)
        for (u32 c = 0; c < 4; c++)
            out[r][c] = m.m[r][c];
}
void Store(const Affine a, TMClusterMtx_t* out) {
    for (u32 r = 0; r < 3; r++)
        for (u32 c = 0; c < 4; c++)
            out->m[r][c] = a[r][c];
}
// out = p x l, both affine (bottom row 0 0 0 1).
void Mul(const Affine p, const Affine l, Affine out) {
    for (u32 r = 0; r < 3; r++) {
        for (u32 c = 0; c < 4; c++) {
            f32 v = p[r][0] * l[0][c] + p[r][1] * l[1][c] + p[r][2] * l[2][c];
            if (c == 3) v += p[r][3];
            out[r][c] = v;
        }
    }
}
} // namespace

void TMClusterObjInit(s32 nMatrices, TMClusterObjBuf_e buffering) {
    const u32 nBufs = buffering == TMCLUSTEROBJ_DOUBLEBUFFERED ? 2 : 1;
    s_Block = nullptr;
    s_PerBuffer = 0;
    if (nMatrices > 0)
        s_Block = static_cast<TMClusterMtx_t*>(MemAllocMem(nBufs * u32(nMatrices) * sizeof(TMClusterMtx_t),
                                                           MEM_FLAG_ALIGN32 | MEM_FLAG_NO_SMALL_BLOCK, 0));
    if (s_Block) s_PerBuffer = nMatrices;
    s_Buf[0] = s_Block;
    s_Buf[1] = s_Block && nBufs == 2 ? s_Block + nMatrices : s_Block;
    s_Current ^= 1;
    s_Next = 0;
}

void TMClusterObjShutdown(void) {
    if (s_Block) MemFree(s_Block);
    s_Block = nullptr;
    s_Buf[0] = s_Buf[1] = nullptr;
    s_PerBuffer = 0;
    s_Next = 0;
}

void TMClusterObjInitObj(TMClusterObj_t* obj) {
    obj->pMatrices = nullptr;
    obj->pScratchBuf = nullptr;
    obj->nMatrices = 0;
}

void TMClusterObjResetMatrices(void) {
    s_Current ^= 1;
    s_Next = 0;
}

TMClusterMtx_t* TMClusterObjGetBuffer(u32 i) {
    return i < 2 ? s_Buf[i] : nullptr;
}

void TMClusterObjAllocMatrices(TMClusterObj_t* obj, s32 n) {
    const s32 count = n <= 0 ? 0 : (n + 1) & ~1;
    TMClusterMtx_t* buf = s_Buf[s_Current];
    if (!buf || count == 0 || count > s_PerBuffer - s_Next) {
        // Past the end of this frame's buffer: the skinned batch is not drawn.
        obj->pMatrices = nullptr;
        obj->nMatrices = 0;
        return;
    }
    obj->pMatrices = buf + s_Next;
    obj->nMatrices = count;
    s_Next += count;
}

void TMClusterObjSynthesizeMatrices(TMClusterObj_t* obj, const TMSkeleton_t* skel,
                                    const TMClusterList_t* clusters, const CharOrient3_t* pose) {
    TMClusterMtx_t* d = obj->pMatrices; // the scratch area is never used on the host
    if (!d || !skel || !clusters) return;
    u32 n = clusters->nClusters;
    if (n > u32(obj->nMatrices)) n = u32(obj->nMatrices);

    Affine M = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    if (_Mat_pCurStack && _Mat_pCurStack->pStack) {
        const Mat_t& top = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
        for (u32 r = 0; r < 3; r++)
            for (u32 c = 0; c < 4; c++)
                M[r][c] = top.m[4 * r + c];
    }
    const TMClusterDef_t* defs = clusters->pClusters.Get<TMClusterDef_t>();
    const CharBone_t* bones = skel->pBones.Get<CharBone_t>();
    const CharRefAngle_t* refs = skel->pRefAngles.Get<CharRefAngle_t>();
    const u32 nBones = skel->NumBones;

    for (u32 i = 0; i < n; i++) {
        const TMClusterDef_t& cd = defs[i];
        const u32 b = cd.iNode;
        Affine P;
        const u32 parent = cd.iRotNode;
        // The first cluster, and any whose parent is not computed yet, hang
        // off the model-to-view matrix.
        if (i == 0 || parent >= i || b >= nBones)
            std::memcpy(P, M, sizeof(P));
        else
            Load(d[parent], P);
        if (b >= nBones || !bones || !refs) {
            Store(P, &d[i]);
            continue;
        }
        const s32 w = cd.weight;
        f32 sn[3], cs[3];
        for (u32 k = 0; k < 3; k++) {
            s16 a = s16(u16(refs[b].v[k]));
            if (pose) {
                const s16 p = k == 0 ? pose[b].vx : k == 1 ? pose[b].vy : pose[b].vz;
                const s32 diff = s16(u16(u16(p) - u16(a)));
                a = s16(u16(s32(a) + ((diff * w) >> 12)));
            }
            MathSinCos(s32(a) * 256, &sn[k], &cs[k]);
        }
        const f32 sx = sn[0], cx = cs[0], sy = sn[1], cy = cs[1], sz = sn[2], cz = cs[2];
        const Affine L = {
            {cz * cy, cz * sx * sy - sz * cx, sz * sx + cz * cx * sy, BoneCoord(bones[b].Pos[0])},
            {sz * cy, cz * cx + sz * sx * sy, sz * cx * sy - cz * sx, BoneCoord(bones[b].Pos[1])},
            {-sy, cy * sx, cy * cx, BoneCoord(bones[b].Pos[2])},
        };
        Affine out;
        Mul(P, L, out);
        Store(out, &d[i]);
    }
}
