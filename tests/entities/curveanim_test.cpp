// Static-object curve animation: blocks decoded from a model's chunk,
// playback one tick an evaluation, and damaged blocks refused.
#include <cstring>

#include "BigEndian.h"
#include "TMModel.h"
#include "anim/curveanim.h"
#include "support.h"

namespace enttest {
namespace {

// Writes animation blocks as text, builds a model from them and checks what the decoder makes of
// its chunk. An animation is created from one block and an instance of it is evaluated channel by
// channel, where each evaluation returns a sample and then moves that channel on by kTick. The
// refusal tests go round the text builder and write into the chunk's bytes in place.
constexpr f32 kTick = 1.0f / 60.0f;

// A linear Hermite channel value = time (A B C D = 0 0 1 0).
std::string Linear(const char* name, f32 end, bool loop = false) {
    return std::string("channel ") + name + " hermite 0 " + std::to_string(end) + (loop ? " loop" : "") +
           "\nseg 0 0 0 0 0 0 1 0\n";
}

class CurveAnimTest : public EntityTest {
  protected:
    // A failed ASSERT in here returns from Load only, not from the calling test, which is why the
    // tests check the created animation for null themselves.
    void Load(const std::string& blocks) {
        std::string why;
        ASSERT_TRUE(BuildModel("model\nchunk Anim\n" + blocks, &model, &why)) << why;
    }
    // The caller owns the result and wraps it in a unique_ptr. A refused block or index gives
    // nullptr.
    StaticObjCurveAnimation* Create(s32 i) {
        return StaticObjCurveAnimation::Create(model.hdr, i, TMChunkId("Anim"));
    }
    ModelHolder model;
};

TEST_F(CurveAnimTest, TranslationAndRotationChannelsOnly) {
    Load("block obj\n" + Linear("tx", 1.0f) + Linear("rz", 0.5f));
    std::unique_ptr<StaticObjCurveAnimation> a(Create(0));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->HasTranslationAnimation());
    EXPECT_TRUE(a->HasRotationAnimation());
    EXPECT_FALSE(a->HasScalingAnimation());
    EXPECT_FALSE(a->HasUVAnimation());
    EXPECT_FALSE(a->HasSoundAnimation());
    EXPECT_STREQ(a->JointName, "obj");
    EXPECT_EQ(a->m_TexIndex, -1);
    std::unique_ptr<StaticObjCurveAnimationInstance> in(a->NewInstance());
    // A type without a channel yields the default passed in, or 0 when none is passed.
    EXPECT_EQ(in->Eval(AnimChannel::SCALE_X, 1.0f), 1.0f);
    EXPECT_EQ(in->Eval(AnimChannel::SCALE_Y), 0.0f);
    // Done waits for both channels.
    for (s32 i = 0; i < 40; i++)
        in->Eval(AnimChannel::ROT_Z);
    // rz ends at 0.5 s, which is 30 ticks, so 40 evaluations carry it past its end while tx has
    // not been sampled at all.
    EXPECT_FALSE(in->IsAnimationDone());
    for (s32 i = 0; i < 70; i++)
        in->Eval(AnimChannel::TRANS_X);
    // tx ends at 1 s, or 60 ticks, so 70 evaluations finish it too.
    EXPECT_TRUE(in->IsAnimationDone());
    in->Reset();
    EXPECT_FALSE(in->IsAnimationDone());
}

TEST_F(CurveAnimTest, SamplesOneTickApartHoldingTheEndOrWrapping) {
    // An end of 0.04 s is 2.4 ticks, so the end falls between two samples and both ways of
    // handling it show.
    Load("block obj\n" + Linear("tx", 0.04f) + Linear("ty", 0.04f, true));
    std::unique_ptr<StaticObjCurveAnimation> a(Create(0));
    ASSERT_NE(a, nullptr);
    std::unique_ptr<StaticObjCurveAnimationInstance> in(a->NewInstance());
    // The fourth sample would be at 0.05, past the end, so it is clamped to 0.04 and stays there.
    const f32 held[] = {0.0f, kTick, 2 * kTick, 0.04f, 0.04f};
    for (f32 want : held)
        EXPECT_NEAR(in->Eval(AnimChannel::TRANS_X), want, 1e-6f);
    // The looping channel restarts at exactly 0 on the fourth sample. The overshoot of 0.05 - 0.04
    // = 0.01 is not carried over.
    const f32 wrapped[] = {0.0f, kTick, 2 * kTick, 0.0f, kTick};
    for (f32 want : wrapped)
        EXPECT_NEAR(in->Eval(AnimChannel::TRANS_Y), want, 1e-6f);
}

TEST_F(CurveAnimTest, NamesDecideTheSlotTheLastOfATypeWinsAndIndexesAreChecked) {
    // Only an exact, case-sensitive "tx" reaches the slot: "txx" and "Tx" are counted as channels
    // but stored nowhere, and the second "tx", a constant 7, replaces the first.
    Load("block one\n" + Linear("tx", 1.0f) + Linear("txx", 1.0f) + Linear("Tx", 1.0f) +
         "channel tx hermite 0 1\nseg 1 0 7 0 0 0 0 0\n" + "block two tex 3\n" + Linear("sound", 1.0f));
    // A chunk the model lacks and a null header both count as 0 blocks.
    EXPECT_EQ(StaticObjCurveAnimation::GetAnimationBlockCount(model.hdr, TMChunkId("Anim")), 2u);
    EXPECT_EQ(StaticObjCurveAnimation::GetAnimationBlockCount(model.hdr, TMChunkId("Acam")), 0u);
    EXPECT_EQ(StaticObjCurveAnimation::GetAnimationBlockCount(nullptr, TMChunkId("Anim")), 0u);
    std::unique_ptr<StaticObjCurveAnimation> a(Create(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_NumChannels, 4u);
    std::unique_ptr<StaticObjCurveAnimationInstance> in(a->NewInstance());
    EXPECT_EQ(in->Eval(AnimChannel::TRANS_X), 7.0f);
    // Starts at 1 because slot 0 is the translation channel just evaluated.
    for (s32 t = 1; t < AnimChannel::CHANNEL_COUNT; t++)
        EXPECT_EQ(a->m_pChannels[t], nullptr) << t;
    std::unique_ptr<StaticObjCurveAnimation> b(Create(1));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_TexIndex, 3);
    EXPECT_TRUE(b->HasSoundAnimation());
    // With two blocks, index 2 is the first one past the end.
    EXPECT_EQ(Create(2), nullptr);
    EXPECT_EQ(Create(-1), nullptr);
    EXPECT_EQ(StaticObjCurveAnimation::Create(nullptr, 0, TMChunkId("Anim")), nullptr);
}

// Each damage to the one block's bytes is refused, and nothing is allocated.
TEST_F(CurveAnimTest, DamagedBlocksAreRefused) {
    Load("block obj\n" + Linear("tx", 1.0f) +
         "channel rz hermite 0 1\nseg 0 0 0 0 0 0 1 0\nseg 0 0 0 0 0 0 1 0\n");
    TMModelResChunkHdr_t* chunk = nullptr;
    u8* data = static_cast<u8*>(TMModelResGetChunk(model.hdr, TMChunkId("Anim"), &chunk));
    ASSERT_NE(data, nullptr);
    const u32 length = chunk->Length;
    // Offsets stored in the block count from the model header, so this is the block's own distance
    // from it. For a block at 100, a stored offset of 160 means 60 bytes into the block, which is
    // how list0 is derived.
    const u32 blockDist = u32(data - reinterpret_cast<u8*>(model.hdr)) + 4;
    u8* block = data + 4;
    const u32 entry0 = BEGet32(block + 44), list0 = entry0 - blockDist;
    const std::vector<u8> good(data, data + length);
    struct Row {
        const char* what;
        u32 at; // offset in the chunk
        u32 value;
        bool word; // 32-bit, else 16-bit
    };
    const u32 name = list0 + 16 + 28; // the name after tx's one segment
    // Offsets here count from the chunk's start, so 4 is added to a field's place in the block. A
    // size of length is too large by 4, because only length - 4 bytes follow the block's start.
    const Row rows[] = {
        {"block size 0", 4, 0, true},
        {"block size past the chunk", 4, length, true},
        {"block size below its header", 4, 40, true},
        {"more channel entries than fit", 4 + 36, 1000, true},
        {"channel offset before the block", 4 + 44, blockDist - 4, true},
        {"channel offset past the block", 4 + 44, blockDist + length, true},
        {"segments past the block", 4 + list0 + 2, 0x7FFF, false},
        {"segment offset past the block", 4 + list0 + 12, blockDist + length + 100, true},
        {"name not ended in the block", 4 + length - 4 - 1 - 0, 0, false},
    };
    (void)name;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Restoring the bytes first makes each row fail on its own damage alone.
        std::memcpy(data, good.data(), length);
        // This row is picked by its label, and its offset and value are not used.
        if (std::string(r.what) == "name not ended in the block") {
            // Overwrite the last channel's name terminator and everything after it.
            data[length - 1] = 'x';
        } else if (r.word) {
            BEPut32(data + r.at, r.value);
        } else {
            BEPut16(data + r.at, u16(r.value));
        }
        EXPECT_EQ(Create(0), nullptr);
    }
    // The restored bytes must load again, which shows that the refusals came from the damage.
    std::memcpy(data, good.data(), length);
    std::unique_ptr<StaticObjCurveAnimation> a(Create(0));
    EXPECT_NE(a, nullptr);
}

} // namespace
} // namespace enttest
