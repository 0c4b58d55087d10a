// Curve animation: the input's bytes as a model's "Anim" chunk and again as
// its "Acam" chunk, every block through Create, an instance, 200
// evaluations of every channel, and deletion. With FUZZ_SEED_WRITER the
// program writes seeds instead: chunk bodies mkmodel makes.
#include "Mem.h"
#include "TMModel.h"
#include "anim/curveanim.h"
#include "mkmodel.h"
#include "terflib.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Wraps the input in a one-chunk model, relocates it and drives the curve animation objects
// created from it. The seed writer goes the other way: it relocates a model made from text and
// cuts out the first chunk's body, so a seed is exactly what Model wraps again. Both programs
// register the two chunk ids before relocating anything. Ids are packed with the first character
// highest, so "Anim" becomes 0x416E696D.
u32 Id(const std::string& s) {
    return u32(u8(s[0])) << 24 | u32(u8(s[1])) << 16 | u32(u8(s[2])) << 8 | u32(u8(s[3]));
}

// A relocated model whose only chunk is the bytes, under the id.
[[maybe_unused]] bool Model(const u8* data, size_t size, const char* id, std::vector<u64>* block, TMHeader_t** hdr) {
    mkmodel::Model m;
    mkmodel::Chunk c;
    c.id = id;
    c.raw.assign(data, data + size);
    c.empty = size == 0;
    m.chunks.push_back(c);
    std::vector<u8> bytes;
    std::string why;
    if (!mkmodel::Build(m, &bytes, &why)) return false;
    // Storage in u64 units aligns the header to eight bytes. The size rounds up, so 13 bytes take
    // two words and the last three bytes stay zero. The header points into this block, so the
    // caller must keep it alive and unresized.
    block->assign((bytes.size() + 7) / 8, 0);
    std::memcpy(block->data(), bytes.data(), bytes.size());
    *hdr = reinterpret_cast<TMHeader_t*>(block->data());
    // Relocation gets the unpadded size, so the zero fill is not counted as model data. The header
    // pointer is already set when this fails; only the result tells whether it is usable.
    return TMModelResRelocate(*hdr, u32(bytes.size()));
}

} // namespace

#ifdef FUZZ_SEED_WRITER
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: curveanim_fuzz_seeds OUTDIR\n");
        return 1;
    }
    const char* texts[] = {
        "model\nchunk Anim\nblock obj tex 1\nchannel tx hermite 0 1\nseg 0 0 0 0 0 0 1 0\n"
        "channel rz bezier 0 2 loop\nseg 0 0 0 0 2 0 1 0 0 0 90 0 0\nchannel sound hermite 0 1\nseg 1 0 1 0 "
        "0 0 0 0\n"
        "block two\nchannel uoffset hermite 0 1\nseg 0 1 0.5 0 0 0 0 0\nseg 0 1 0.25 0.5 0 0 0 0\n",
        "model\nchunk Acam\nblock camera\nchannel tx hermite 0 1\nseg 0 1 1 0 0 0 0 0\n"
        "channel ty hermite 0 1\nseg 0 1 2 0 0 0 0 0\nchannel tz hermite 0 1\nseg 0 1 3 0 0 0 0 0\n"};
    if (!terf::HostHeaps()) return 1;
    TMModelInit(19);
    TMModelResAddChunkType(TMChunkId("Anim"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
    int n = 0;
    for (const char* text : texts) {
        mkmodel::Model m;
        mkmodel::Bytes b;
        std::string why;
        if (!mkmodel::Parse(text, &m, &why) || !mkmodel::Build(m, &b, &why)) {
            std::fprintf(stderr, "curveanim_fuzz_seeds: %s\n", why.c_str());
            return 1;
        }
        // The chunk body, as the fuzzer's model of that one chunk places it.
        std::vector<u64> block;
        block.assign((b.size() + 7) / 8, 0);
        std::memcpy(block.data(), b.data(), b.size());
        auto* hdr = reinterpret_cast<TMHeader_t*>(block.data());
        TMModelResChunkHdr_t* chunk = nullptr;
        // The chunk is looked up only in a model that relocated; a refused one gives null and
        // stops the program below.
        const u8* p = TMModelResRelocate(hdr, u32(b.size()))
                          ? static_cast<const u8*>(TMModelResGetChunk(hdr, Id(m.chunks[0].id), &chunk))
                          : nullptr;
        if (!p || !chunk) return 1;
        // Copies the body out, since p points into a block that lives for this pass only.
        const mkmodel::Bytes body(p, p + u32(chunk->Length));
        std::ofstream out(std::string(argv[1]) + "/curves" + std::to_string(n++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
        if (!out) return 1;
    }
    std::printf("%d seeds\n", n);
    return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    // Runs once, on the first input; if start-up fails, the stored false makes each later input
    // return at once.
    static const bool ready = [] {
        if (!terf::HostInit(".")) return false;
        TMModelInit(19);
        TMModelResAddChunkType(TMChunkId("Anim"), nullptr, 0);
        TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
        return true;
    }();
    if (!ready || size > (1u << 20)) return 0;
    for (const char* id : {"Anim", "Acam"}) {
        // A fresh block for each id, so the second pass starts from the unchanged input rather
        // than from relocated data.
        std::vector<u64> block;
        TMHeader_t* hdr = nullptr;
        // A refusal under "Anim" must not end the run, because the same bytes are still due as
        // "Acam".
        if (!Model(data, size, id, &block, &hdr)) continue;
        const u32 count = StaticObjCurveAnimation::GetAnimationBlockCount(hdr, Id(id));
        // Caps the work per input: a count of 1000 still visits only blocks 0 to 63.
        for (u32 i = 0; i < count && i < 64; i++) {
            StaticObjCurveAnimation* a = StaticObjCurveAnimation::Create(hdr, s32(i), Id(id));
            if (!a) continue;
            StaticObjCurveAnimationInstance* in = a->NewInstance();
            // The null test sits in the loop condition, so without an instance no channel is
            // evaluated. One instance serves all channels, each finishing its 200 steps before the
            // next begins.
            for (s32 t = 0; in && t < AnimChannel::CHANNEL_COUNT; t++)
                for (s32 k = 0; k < 200; k++)
                    in->Eval(AnimChannel::ChannelType(t), 1.0f);
            if (in) in->IsAnimationDone();
            // The instance goes first, so it never outlives the animation that made it; deleting a
            // null one does nothing.
            delete in;
            delete a;
        }
    }
    return 0;
}
#endif
