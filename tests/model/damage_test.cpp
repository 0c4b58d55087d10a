// Damaged models: each case breaks one offset, count or index of a
// writer-made model; relocation refuses the chunk that carries it (or the
// whole resource), answers false, and reads nothing outside the block.
#include "modeltest.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

using Bytes = mkmodel::Bytes;

// Breaks one field at a time in a freshly written full model and checks what relocation makes of
// it. The helpers find the field by following the file's own big-endian offsets from the chunk
// list down; they work only before relocation, while the offsets they follow still count from the
// start of the file. The main test copies the damaged bytes to a block of the loaded size,
// relocates, checks which chunks are gone and which remain, binds, and relocates again. Two
// shorter tests cover format numbers stored in the file and input too short for a header.
u32 Get32(const Bytes& b, u32 off) {
    return BEGet32(&b[off]);
}
// Chunk header and record of the first chunk with an id, in an unrelocated file.
u32 ChunkHdr(const Bytes& b, const char* id) {
    // The chunk count is the 16-bit value at byte 8 and the 16-byte headers start at byte 16, so
    // chunk 2 has its header at 48.
    for (u32 i = 0; i < BEGet16(&b[8]); i++)
        if (std::memcmp(&b[16 + 16 * i], id, 4) == 0) return 16 + 16 * i;
    // A missing id is recorded as a failure but does not stop the test; the caller goes on with
    // offset 0.
    ADD_FAILURE() << id;
    return 0;
}
// In a chunk header the record's offset follows the id at +4, and the chunk's length is at +8.
u32 Rec(const Bytes& b, const char* id) {
    return Get32(b, ChunkHdr(b, id) + 4);
}
// The Geom record opens with the offset of its batches, which take 24 bytes each.
u32 Batch(const Bytes& b, u32 i) {
    return Get32(b, Rec(b, "Geom")) + 24 * i;
}
// The word at +8 of the Geom record leads to the channels, 12 bytes each.
u32 Chan(const Bytes& b, u32 i) {
    return Get32(b, Rec(b, "Geom") + 8) + 12 * i;
}

struct Damage {
    const char* what;
    std::function<void(Bytes&)> patch;
    // Lists the chunks that fall with the broken one as well: Geom goes when Clst does, because
    // its matrix loads refer to clusters.
    std::vector<const char*> dropped; // empty: the whole resource is refused
    u32 cut = 0;                      // bytes taken off the loaded size
};

class Damaged : public ModelTest {};

TEST_F(Damaged, EachCaseIsRefusedWithoutAReadOutsideTheBlock) {
    // The chunk dropped need not be the one patched: a cluster count of 1 leaves Clst valid but
    // strands a matrix load in Geom, and Extn data laid over Geom's record costs Geom. Some values
    // are huge: 0x10000000 batches of 24 bytes come to 0x180000000, beyond 32 bits. Others sit
    // just outside their range, like extent index 0xFFFE, which is -2. The truncated load leaves
    // FileSize alone, so the header claims 200 bytes more than arrive.
    const Damage cases[] = {
        {"FileSize past the loaded bytes", [](Bytes& b) { BEPut32(&b[4], u32(b.size()) + 1); }, {}},
        {"truncated load", [](Bytes&) {}, {}, 200},
        {"FileSize below a header", [](Bytes& b) { BEPut32(&b[4], 8); }, {}},
        {"chunk list past FileSize", [](Bytes& b) { BEPut16(&b[8], 0xFFFF); }, {}},
        {"chunk record past the end",
         [](Bytes& b) { BEPut32(&b[ChunkHdr(b, "Info") + 4], u32(b.size())); },
         {"Info"}},
        {"chunk length past the end",
         [](Bytes& b) { BEPut32(&b[ChunkHdr(b, "Geom") + 8], u32(b.size())); },
         {"Geom"}},
        {"chunk shorter than its record",
         [](Bytes& b) { BEPut32(&b[ChunkHdr(b, "Geom") + 8], 20); },
         {"Geom"}},
        {"batch count past the end", [](Bytes& b) { BEPut32(&b[Rec(b, "Geom") + 4], 0x10000000); }, {"Geom"}},
        {"batch channels past the channels", [](Bytes& b) { b[Batch(b, 0) + 16] = 5; }, {"Geom"}},
        {"display list past the end", [](Bytes& b) { BEPut16(&b[Batch(b, 0) + 4], 0xFFFF); }, {"Geom"}},
        {"vertex index past its channel", [](Bytes& b) { BEPut16(&b[Chan(b, 0) + 4], 2); }, {"Geom"}},
        {"matrix load past the clusters", [](Bytes& b) { BEPut32(&b[Rec(b, "Clst") + 4], 1); }, {"Geom"}},
        {"extent index past the extents", [](Bytes& b) { BEPut16(&b[Batch(b, 0) + 8], 2); }, {"Geom"}},
        {"extent index below -1", [](Bytes& b) { BEPut16(&b[Batch(b, 0) + 8], 0xFFFE); }, {"Geom"}},
        {"attribute past the texture coordinates", [](Bytes& b) { b[Chan(b, 0) + 6] = 21; }, {"Geom"}},
        {"descriptor past INDEX16", [](Bytes& b) { b[Chan(b, 0) + 11] = 4; }, {"Geom"}},
        {"patch list past the end",
         [](Bytes& b) { BEPut32(&b[Rec(b, "Geom") + 20], u32(b.size()) - 2); },
         {"Geom"}},
        {"swap reference past the batches",
         [](Bytes& b) { BEPut16(&b[Get32(b, Rec(b, "Swap") + 12)], 2); },
         {"Swap"}},
        {"swap states past the end",
         [](Bytes& b) { BEPut16(&b[Get32(b, Rec(b, "Swap") + 4) + 16], 0xFFF0); },
         {"Swap"}},
        {"cluster bone past the skeleton",
         [](Bytes& b) { b[Get32(b, Rec(b, "Clst"))] = 7; },
         {"Clst", "Geom"}},
        {"cluster parent not yet computed",
         [](Bytes& b) { b[Get32(b, Rec(b, "Clst")) + 5] = 1; },
         {"Clst", "Geom"}},
        {"more than eight texture names",
         [](Bytes& b) { BEPut16(&b[Get32(b, Rec(b, "Matl") + 4) + 8], 9); },
         {"Matl"}},
        {"texture name missing",
         [](Bytes& b) { BEPut32(&b[Get32(b, Rec(b, "Matl") + 4) + 12], 0); },
         {"Matl"}},
        {"shader name past the end",
         [](Bytes& b) { BEPut32(&b[Get32(b, Rec(b, "Matl") + 4) + 4], u32(b.size())); },
         {"Matl"}},
        {"name without its terminator", [](Bytes& b) { b[Rec(b, "Info") + 4] = 'x'; }, {"Info"}},
        {"data over another chunk's record",
         [](Bytes& b) { BEPut32(&b[Rec(b, "Extn") + 4], Rec(b, "Geom")); },
         {"Geom"}},
        {"two chunks on one record",
         [](Bytes& b) { BEPut32(&b[ChunkHdr(b, "Clst") + 4], Rec(b, "Extn")); },
         {"Clst", "Geom"}},
        {"offset to its own field",
         [](Bytes& b) { BEPut32(&b[Rec(b, "Extn") + 4], Rec(b, "Extn") + 4); },
         {"Extn"}},
        {"transform name past the end",
         [](Bytes& b) { BEPut32(&b[Rec(b, "Txfm") + 4], u32(b.size())); },
         {"Txfm"}},
        {"debug list past the end", [](Bytes& b) { BEPut32(&b[Rec(b, "DInf") + 4], 0x7FFFFFFF); }, {"DInf"}},
        {"fewer fades than batches", [](Bytes& b) { BEPut32(&b[ChunkHdr(b, "Fade") + 8], 4); }, {"Fade"}},
        {"negative instance count", [](Bytes& b) { BEPut32(&b[Rec(b, "Inst")], 0xFFFFFFFF); }, {"Inst"}},
        {"instance range reversed", [](Bytes& b) { BEPut16(&b[Get32(b, Rec(b, "Inst") + 4)], 3); }, {"Inst"}},
        {"region references negative",
         [](Bytes& b) { BEPut32(&b[Get32(b, Rec(b, "Rint") + 12) + 52], 0xFFFFFFFB); },
         {"Rint"}},
        {"morph frames past the end",
         [](Bytes& b) { BEPut32(&b[Get32(b, Rec(b, "MAnm") + 4)], 0x40000000); },
         {"MAnm"}},
        {"texture information past the chunk", [](Bytes& b) { BEPut32(&b[Rec(b, "Tinf")], 1000); }, {"Tinf"}},
        {"light list past the end", [](Bytes& b) { BEPut32(&b[Rec(b, "Lite") + 8], 0x01000000); }, {"Lite"}},
        {"embedded skeleton past the end",
         [](Bytes& b) { BEPut32(&b[Rec(b, "Inst") + 16], u32(b.size()) - 8); },
         {"Inst"}},
    };
    for (const Damage& d : cases) {
        // A fresh model for each case keeps one patch from carrying over into the next.
        Bytes b = MakeModel(kFullModel);
        d.patch(b);
        const u32 size = u32(b.size()) - d.cut;
        // A separate allocation of this size lets a memory checker see a read past the loaded
        // bytes, which the longer b would hide.
        Bytes block(b.begin(), b.begin() + size); // exactly the loaded bytes
        // False is the answer even when a single chunk is lost, so the look-ups below have to tell
        // the two outcomes apart.
        EXPECT_FALSE(TMModelResRelocate(Hdr(block), size)) << d.what;
        if (d.dropped.empty()) {
            // Refusing the whole resource sets its chunk count to 0, which leaves nothing for
            // later look-ups to find.
            EXPECT_EQ(u32(Hdr(block)->NumChunks), 0u) << d.what;
            EXPECT_EQ(Chunk(block, "Info"), nullptr) << d.what;
            continue;
        }
        for (const char* id : d.dropped)
            EXPECT_EQ(TMModelResGetChunk(Hdr(block), BEGet32(reinterpret_cast<const u8*>(id)), nullptr),
                      nullptr)
                << d.what << ": " << id;
        // The rest stays usable.
        for (const char* id : {"Info", "Extn", "Geom", "Skel", "Loca"}) {
            // A chunk on the dropped list was checked above; the others of these five must still
            // be found, so that damage does not spread further than the case says.
            bool dropped = false;
            for (const char* x : d.dropped)
                dropped |= std::strcmp(x, id) == 0;
            if (!dropped) {
                EXPECT_NE(TMModelResGetChunk(Hdr(block), BEGet32(reinterpret_cast<const u8*>(id)), nullptr),
                          nullptr)
                    << d.what << ": " << id;
            }
        }
        TMModel_T m{};
        // The answer is not checked, because it depends on which chunks are left; binding has to
        // get through a resource with gaps.
        TMModelBindModelRes(&m, Hdr(block));
        // A second pass keeps what the first decided.
        const Bytes once = block;
        // What counts is the bytes: dropped chunks stay dropped and kept offsets are not moved a
        // second time.
        TMModelResRelocate(Hdr(block), size);
        EXPECT_EQ(block, once) << d.what;
    }
}

TEST_F(Damaged, FormatNumbersFromTheFileAreNotTrusted) {
    Bytes b = MakeModel(kFullModel);
    // Makes the file claim that its batches are numbered already. Both get 7 although their
    // formats differ, and relocation must replace that with 1 and 2.
    BEPut32(&b[Rec(b, "Geom") + 16], TMGEOMETRY_FLAG_FORMATS_NUMBERED);
    b[Batch(b, 0) + 18] = 7;
    b[Batch(b, 1) + 18] = 7; // two formats under one number
    ASSERT_TRUE(Relocate(b));
    // g points into b, which relocation changes in place, so it can still be used for the next
    // step.
    const TMGeom_T* g = static_cast<TMGeometry_t*>(Chunk(b, "Geom"))->pGeom.Get<TMGeom_T>();
    EXPECT_EQ(g[0].FmtAttribute, 1);
    EXPECT_EQ(g[1].FmtAttribute, 2);
    // Once relocated, numbers that do not match the batches' formats refuse the geometry.
    const_cast<TMGeom_T*>(g)[0].FmtAttribute = 2;
    // On a relocated resource the numbers are checked and not assigned anew; batch 0 now shares 2
    // with a batch of another format.
    EXPECT_FALSE(Relocate(b));
    EXPECT_EQ(Chunk(b, "Geom"), nullptr);
}

TEST_F(Damaged, TooShortForAHeaderIsLeftAlone) {
    // Twelve bytes end before the chunk list, which starts at 16. Unlike the refusals above, this
    // one must not even clear the chunk count.
    Bytes b(12, 0xAB);
    EXPECT_FALSE(TMModelResRelocate(reinterpret_cast<TMHeader_t*>(b.data()), 12));
    EXPECT_EQ(b, Bytes(12, 0xAB));
    EXPECT_FALSE(TMModelResRelocate(nullptr, 100));
}

} // namespace
