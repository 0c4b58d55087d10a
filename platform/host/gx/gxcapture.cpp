// Host graphics processor, capture and replay of a frame's work (for the
// benchmarks that set the host against another renderer on the same draws).
// The vertex reader and the copies call in here only while a capture runs.
#include "gxcapture.h"

#include "gxint.h"
#include "texel.h"

#include <algorithm>
#include <cstring>

using namespace gxhost;

namespace gxhost {
// Records draws and copies as a list of events that point by index into shared tables of states,
// textures, vertices and copy targets, then rebuilds them as command lists that can be run again.
// While g_Capture is set, CaptureDraw opens an event and the CaptureVertex calls after it supply
// its vertices. Texture data is copied at the draw, so later writes to game memory do not alter
// the capture. GXHostReplayPrepare points the states at the captured data, and GXHostReplayRun
// loads them into g_State and issues the events in order.
GXHostCapture* g_Capture = nullptr;
}

namespace {

u32 InternState(GXHostCapture& c) {
    // Compared with the newest entry alone, which keeps the test cheap: a run of draws under one
    // state shares an entry, while states A, B, A take three.
    if (c.states.empty() || std::memcmp(&c.states.back(), &g_State, sizeof g_State) != 0)
        c.states.push_back(g_State);
    return u32(c.states.size() - 1);
}

u32 LevelCount(const GXTexObj& o) {
    u32 n = 1, w = o.width, h = o.height;
    if (!o.mipmap) return 1;
    // Both sides halve down to 1, so 64 by 16 has 7 levels: the base and six halvings of the
    // longer side.
    while (w > 1 || h > 1)
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, n++;
    return n;
}

s32 InternTexture(GXHostCapture& c, u32 map) {
    const GXTexObj& o = g_State.texMaps[map];
    if (!o.image || o.width == 0 || o.height == 0) return -1;
    GXHostCapTexture t;
    t.obj = o;
    // The latest copy into this address is what the draw samples.
    for (size_t i = c.targets.size(); i-- > 0;)
        if (c.targets[i].dest == o.image) {
            t.target = s32(i);
            break;
        }
    // A texture made by an earlier copy stores no bytes: replay samples the buffer that its own
    // copy fills.
    if (t.target < 0) {
        t.levels = LevelCount(o);
        const u32 size = TexelLevelOffset(o.format, o.width, o.height, t.levels);
        const u8* p = static_cast<const u8*>(o.image);
        t.bytes.assign(p, p + size);
        if (TexelIsIndexed(o.format)) {
            t.tlut = g_State.tluts[o.tlut < GX_MAX_TLUT ? o.tlut : 0];
            if (t.tlut.data) {
                // Palette entries are two bytes each.
                const u8* q = static_cast<const u8*>(t.tlut.data);
                t.pal.assign(q, q + 2u * t.tlut.numEntries);
            }
        }
    }
    for (size_t i = c.textures.size(); i-- > 0;) {
        const GXHostCapTexture& e = c.textures[i];
        // The contents are compared as well as the object, so an image rewritten at the same
        // address becomes a new entry.
        if (e.target == t.target && std::memcmp(&e.obj, &t.obj, sizeof t.obj) == 0 && e.bytes == t.bytes &&
            e.pal == t.pal && e.tlut.format == t.tlut.format)
            return s32(i);
    }
    c.textures.push_back(std::move(t));
    return s32(c.textures.size() - 1);
}

} // namespace

namespace gxhost {

void CaptureDraw(u8 prim, u32 count) {
    GXHostCapture& c = *g_Capture;
    const GXHostState& s = g_State;
    GXHostCapEvent e{};
    e.kind = GX_HOST_CAP_DRAW, e.prim = prim;
    e.state = InternState(c);
    // The draw's vertices start at the present end of the list, so this call must come before they
    // are added, and exactly count of them must follow.
    e.first = u32(c.verts.size()), e.count = count;
    auto has = [&](u32 a) { return s.vtxDesc[a] != GX_NONE && s.vtxDesc[a] <= GX_INDEX16; };
    if (has(GX_VA_NRM)) e.attrs |= GX_HOST_CAP_NRM;
    if (has(GX_VA_CLR0)) e.attrs |= GX_HOST_CAP_CLR0;
    if (has(GX_VA_CLR1)) e.attrs |= GX_HOST_CAP_CLR1;
    for (u32 i = 0; i < GX_MAX_TEXCOORD; i++)
        if (has(GX_VA_TEX0 + i)) e.attrs |= GX_HOST_CAP_TEX0 << i;
    // -1 marks a map the draw does not use; the loops below also rely on it to take each map once.
    for (s32& t : e.tex)
        t = -1;
    // At least one stage is looked at, even if the state says zero.
    const u32 n = std::clamp<u32>(s.numTevStages, 1, GX_MAX_TEVSTAGE);
    for (u32 k = 0; k < n; k++) {
        const GXHostTevStage& st = s.tev[k];
        if (st.texMap < GX_MAX_TEXMAP && st.texCoord < GX_MAX_TEXCOORD && e.tex[st.texMap] < 0)
            e.tex[st.texMap] = InternTexture(c, st.texMap);
    }
    for (u32 k = 0; k < s.numIndStages && k < GX_MAX_INDTEXSTAGE; k++)
        if (s.indTexMap[k] < GX_MAX_TEXMAP && e.tex[s.indTexMap[k]] < 0)
            e.tex[s.indTexMap[k]] = InternTexture(c, s.indTexMap[k]);
    e.target = -1;
    c.events.push_back(e);
}

void CaptureVertex(const f32 pos[3], const f32 nrm[3], const f32 clr[2][4], const f32 tex[GX_MAX_TEXCOORD][2],
                   u32 mtxSlot) {
    GXHostCapVertex v;
    std::memcpy(v.pos, pos, sizeof v.pos);
    std::memcpy(v.nrm, nrm, sizeof v.nrm);
    for (u32 ch = 0; ch < 2; ch++)
        for (u32 i = 0; i < 4; i++)
            v.clr[ch][i] = u8(clr[ch][i]); // read from bytes: whole numbers 0..255
    std::memcpy(v.tex, tex, sizeof v.tex);
    // A slot above 9 falls back to 0. Replay turns the slot into a matrix index by tripling it, so
    // slot 4 is written as 12.
    v.mtxSlot = u8(mtxSlot < 10 ? mtxSlot : 0);
    g_Capture->verts.push_back(v);
}

void CaptureCopy(bool disp, const void* dest, bool clear) {
    GXHostCapture& c = *g_Capture;
    GXHostCapEvent e{};
    e.kind = disp ? GX_HOST_CAP_COPY_DISP : GX_HOST_CAP_COPY_TEX;
    e.clear = clear;
    e.state = InternState(c);
    e.target = -1;
    for (s32& t : e.tex)
        t = -1;
    const GXHostState& s = g_State;
    if (!disp && dest) {
        GXHostCapTarget t{dest, 0, s.texCopyDst[0], s.texCopyDst[1], s.texCopyFmt};
        // With a format or size outside these limits the size stays 0, and replay sets no bytes
        // aside for the target.
        if (t.format <= GX_TF_RGBA8 && t.w <= GX_EFB_MAX_WIDTH && t.h <= GX_EFB_MAX_HEIGHT)
            t.size = TexelLevelSize(t.format, t.w, t.h);
        // Each copy gets a target of its own, even to an address used before, so draws between two
        // copies stay tied to the earlier one.
        c.targets.push_back(t);
        e.target = s32(c.targets.size() - 1);
    }
    c.events.push_back(e);
}

} // namespace gxhost

void GXHostCaptureBegin(GXHostCapture* into) {
    if (into) *into = GXHostCapture{};
    // Null ends the capture and leaves the recorded data with the caller, who owns it and must
    // keep it alive until then.
    g_Capture = into;
}

// ---------------------------------------------------------------- replay

namespace {

void PutBe32(std::vector<u8>& o, u32 v) {
    const u8 b[4] = {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)};
    o.insert(o.end(), b, b + 4);
}
void PutF32(std::vector<u8>& o, f32 f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    PutBe32(o, u);
}

} // namespace

void GXHostReplayPrepare(const GXHostCapture& cap, GXHostReplay* out) {
    GXHostReplay& r = *out;
    r = GXHostReplay{};
    r.cap = &cap;
    // All buffers are sized before any state takes a pointer to them. The states end up pointing
    // into both the capture and this replay, so neither may be changed or freed while the replay
    // is in use.
    r.targets.resize(cap.targets.size());
    for (size_t i = 0; i < cap.targets.size(); i++)
        r.targets[i].assign(cap.targets[i].size, 0);
    size_t xfb = 0;
    for (const GXHostCapEvent& e : cap.events)
        if (e.kind == GX_HOST_CAP_COPY_DISP) {
            const GXHostState& s = cap.states[e.state];
            // One buffer serves all display copies, so it takes the largest, at two bytes a pixel:
            // 640 by 480 needs 614400 bytes.
            xfb = std::max(xfb, size_t(s.dispCopyDst[0]) * 2 * s.dispCopyDst[1]);
        }
    r.xfb.assign(xfb, 0);
    for (const GXHostCapEvent& e : cap.events) {
        GXHostState s = cap.states[e.state];
        std::vector<u8> list;
        if (e.kind == GX_HOST_CAP_DRAW) {
            // Every attribute is switched off, then the captured ones are turned on as direct
            // data, so replay does not need the game's vertex arrays.
            std::memset(s.vtxDesc, GX_NONE, sizeof s.vtxDesc);
            s.vtxDesc[GX_VA_PNMTXIDX] = GX_DIRECT;
            s.vtxDesc[GX_VA_POS] = GX_DIRECT;
            s.vtxFmt[0][GX_VA_POS] = {u8(GX_POS_XYZ), u8(GX_F32), 0};
            if (e.attrs & GX_HOST_CAP_NRM) {
                s.vtxDesc[GX_VA_NRM] = GX_DIRECT;
                s.vtxFmt[0][GX_VA_NRM] = {u8(GX_NRM_XYZ), u8(GX_F32), 0};
            }
            for (u32 ch = 0; ch < 2; ch++)
                if (e.attrs & (GX_HOST_CAP_CLR0 << ch)) {
                    s.vtxDesc[GX_VA_CLR0 + ch] = GX_DIRECT;
                    s.vtxFmt[0][GX_VA_CLR0 + ch] = {u8(GX_CLR_RGBA), u8(GX_RGBA8), 0};
                }
            for (u32 i = 0; i < GX_MAX_TEXCOORD; i++)
                if (e.attrs & (GX_HOST_CAP_TEX0 << i)) {
                    s.vtxDesc[GX_VA_TEX0 + i] = GX_DIRECT;
                    s.vtxFmt[0][GX_VA_TEX0 + i] = {u8(GX_TEX_ST), u8(GX_F32), 0};
                }
            for (u32 m = 0; m < GX_MAX_TEXMAP; m++) {
                if (e.tex[m] < 0) continue;
                const GXHostCapTexture& t = cap.textures[size_t(e.tex[m])];
                if (t.target >= 0) {
                    s.texMaps[m].image = r.targets[size_t(t.target)].data();
                } else {
                    s.texMaps[m].image = t.bytes.data();
                    if (TexelIsIndexed(t.obj.format))
                        s.tluts[t.obj.tlut < GX_MAX_TLUT ? t.obj.tlut : 0].data = t.pal.data();
                }
            }
            // Clearing the low three bits selects vertex format 0, the one filled in above. The
            // count follows in two bytes, high one first: 300 is 01 2C.
            list.push_back(u8(e.prim & 0xF8));
            list.push_back(u8(e.count >> 8)), list.push_back(u8(e.count));
            for (u32 i = 0; i < e.count; i++) {
                const GXHostCapVertex& v = cap.verts[e.first + i];
                // The order within a vertex must match how the reader takes the attributes: matrix
                // index, position, normal, colours, texture coordinates.
                list.push_back(u8(v.mtxSlot * 3));
                for (f32 p : v.pos)
                    PutF32(list, p);
                if (e.attrs & GX_HOST_CAP_NRM)
                    for (f32 n : v.nrm)
                        PutF32(list, n);
                for (u32 ch = 0; ch < 2; ch++)
                    if (e.attrs & (GX_HOST_CAP_CLR0 << ch)) list.insert(list.end(), v.clr[ch], v.clr[ch] + 4);
                for (u32 k = 0; k < GX_MAX_TEXCOORD; k++)
                    if (e.attrs & (GX_HOST_CAP_TEX0 << k))
                        PutF32(list, v.tex[k][0]), PutF32(list, v.tex[k][1]);
            }
        }
        if (r.states.empty() || std::memcmp(&r.states.back(), &s, sizeof s) != 0) r.states.push_back(s);
        // stateOf and lists get one entry per event, so both are indexed by event number; a copy's
        // list is empty.
        r.stateOf.push_back(u32(r.states.size() - 1));
        r.lists.push_back(std::move(list));
    }
}

void GXHostReplayRun(GXHostReplay& r, size_t end) {
    const GXHostCapture& cap = *r.cap;
    // No state has this index, so the first event always loads its own. g_State is overwritten
    // whole and is not restored afterwards.
    u32 cur = ~0u;
    for (size_t i = 0; i < cap.events.size() && i < end; i++) {
        const GXHostCapEvent& e = cap.events[i];
        if (r.stateOf[i] != cur) {
            cur = r.stateOf[i];
            g_State = r.states[cur];
        }
        switch (e.kind) {
        case GX_HOST_CAP_DRAW:
            RunCommands(r.lists[i].data(), u32(r.lists[i].size()));
            break;
        case GX_HOST_CAP_COPY_DISP:
            GXCopyDisp(r.xfb.data(), e.clear);
            break;
        default:
            // Fills the buffer that later draws have as their texture image, so the events must
            // run in their captured order.
            GXCopyTex(e.target >= 0 ? r.targets[size_t(e.target)].data() : nullptr, e.clear);
            break;
        }
    }
}
