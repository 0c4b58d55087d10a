// Static-object curve animation (see curveanim.h).
#include "curveanim.h"

#include <cstring>

#include "BigEndian.h"
#include "Mem.h"
#include "TMModel.h"

namespace {

// Turns big-endian curve blocks inside a model chunk into native animations and plays them back.
// Create finds a block by index, checks its channels through ReadChannel, then has Decode copy the
// kept ones into a single allocation that the animation owns. An instance adds one clock per
// channel type and leaves the curve data shared, so several instances can play one animation at
// different times. Eval samples a channel and then advances its clock, which makes playback speed
// depend on how often it is called.
constexpr u32 kBlockHeader = 44; // size, joint name, channel count, texture index
constexpr u32 kCurveListSize = 16;
constexpr u16 kLoopBit = 0x8000;
constexpr f32 kTick = 1.0f / 60.0f;

// The order must match AnimChannel::ChannelType, since TypeOfName casts the index found here
// straight to that enum.
const char* const kChannelNames[AnimChannel::CHANNEL_COUNT] = {
    "tx", "ty", "tz", "rx", "ry", "rz", "sx", "sy", "sz", "uoffset", "voffset", "sound"};

// The bits are swapped as an integer and then copied, which avoids reading a float through a
// pointer of another type or from an unaligned address.
f32 BEGetF32(const u8* p) {
    const u32 v = BEGet32(p);
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The size is in bytes, and 0 marks a curve type that is not supported. ReadChannel relies on that
// 0 to leave the name null, which makes Create drop the channel.
u32 SegmentSize(u16 curveType) {
    return curveType == SEQ_CURVE_HERMITE ? 28 : curveType == SEQ_CURVE_BEZIER ? 48 : 0;
}

// The match is exact and case-sensitive. A null or unknown name gives CHANNEL_INVALID, which
// callers must test before using the result as an index.
AnimChannel::ChannelType TypeOfName(const char* name) {
    if (!name) return AnimChannel::CHANNEL_INVALID;
    for (s32 t = 0; t < AnimChannel::CHANNEL_COUNT; t++)
        if (std::strcmp(name, kChannelNames[t]) == 0) return AnimChannel::ChannelType(t);
    return AnimChannel::CHANNEL_INVALID;
}

// One channel entry of a block, checked: its curve list, segments and name
// lie inside the block and the name ends there.
struct ChannelView {
    // The segments and name pointers refer to the file block itself, so a view is only good while
    // the model data stays in memory.
    u16 curveType;
    u16 numCurves; // loop bit cleared
    bool looping;
    f32 start, end;
    const u8* segments;
    const char* name; // null for a curve type with no segments of its own
    u32 nameLen;
};

// Stored offsets count from the model header, while blockDist is the block's own distance from it,
// so subtracting gives a position in the block: with blockDist 1000, entry 1100 is byte 100. False
// means damaged data; an unsupported curve type still returns true, with a null name.
bool ReadChannel(const u8* block, u32 blockSize, u32 blockDist, u32 entry, ChannelView* out) {
    // The order of the tests matters: each subtraction is unsigned and would wrap if the test
    // before it had not passed.
    if (entry < blockDist || entry - blockDist > blockSize ||
        blockSize - (entry - blockDist) < kCurveListSize)
        return false;
    const u8* list = block + (entry - blockDist);
    out->curveType = BEGet16(list);
    // The top bit of the count is the loop flag: 0x8003 means three segments, looping.
    const u16 n = BEGet16(list + 2);
    out->looping = (n & kLoopBit) != 0;
    out->numCurves = n & u16(~kLoopBit);
    out->start = BEGetF32(list + 4);
    out->end = BEGetF32(list + 8);
    out->segments = nullptr;
    out->name = nullptr;
    out->nameLen = 0;
    const u32 segSize = SegmentSize(out->curveType);
    if (segSize == 0) return true; // no name: no channel, dropped
    const u32 curves = BEGet32(list + 12);
    if (curves < blockDist || curves - blockDist > blockSize) return false;
    const u32 segOff = curves - blockDist;
    // This cannot overflow: at most 32767 segments of 48 bytes is about 1.5 million.
    const u32 segBytes = u32(out->numCurves) * segSize;
    if (blockSize - segOff < segBytes) return false;
    const u32 nameOff = segOff + segBytes;
    // The name follows directly after the last segment. If the segments fill the block exactly,
    // the search length is 0 and the channel is refused.
    const void* nul = std::memchr(block + nameOff, 0, blockSize - nameOff);
    if (!nul) return false;
    out->segments = block + segOff;
    out->name = reinterpret_cast<const char*>(block + nameOff);
    out->nameLen = u32(static_cast<const u8*>(nul) - (block + nameOff));
    return true;
}

// The bytes a kept channel takes decoded: native curve list, segments, name.
u32 DecodedSize(const ChannelView& c) {
    // Rounding up to 16 keeps each following channel's list aligned within the shared allocation;
    // 61 bytes become 64, for example. Create sums these sizes for the allocation and steps by
    // them when writing, so this must cover everything Decode writes.
    const u32 raw = u32(sizeof(SeqCurveList_t)) + u32(c.numCurves) * SegmentSize(c.curveType) + c.nameLen + 1;
    return (raw + 15u) & ~15u;
}

// Writes the channel's native curve list, segments and name at dst.
SeqCurveList_t* Decode(const ChannelView& c, u8* dst, const char** name) {
    // The caller provides at least DecodedSize bytes at dst, aligned for the native structs. The
    // returned list and the name both point into that memory, so neither is freed on its own.
    auto* list = reinterpret_cast<SeqCurveList_t*>(dst);
    u8* seg = dst + sizeof(SeqCurveList_t);
    list->CurveType = c.curveType;
    list->NumCurves = c.numCurves;
    list->StartTime = c.start;
    list->EndTime = c.end;
    list->pCurves = seg;
    for (u32 i = 0; i < c.numCurves; i++) {
        const u8* s = c.segments + i * SegmentSize(c.curveType);
        if (c.curveType == SEQ_CURVE_HERMITE) {
            // Static and Step are single bytes and need no swapping; the wider fields are
            // converted one by one.
            auto* h = reinterpret_cast<SeqHermiteCurve_t*>(seg) + i;
            h->Static = s[0];
            h->Step = s[1];
            h->Pad = BEGet16(s + 2);
            h->Value = BEGetF32(s + 4);
            h->Time = BEGetF32(s + 8);
            h->A = BEGetF32(s + 12);
            h->B = BEGetF32(s + 16);
            h->C = BEGetF32(s + 20);
            h->D = BEGetF32(s + 24);
        } else {
            auto* b = reinterpret_cast<SeqBezierCurve_t*>(seg) + i;
            b->Static = s[0];
            b->Step = s[1];
            b->Pad = BEGet16(s + 2);
            b->Value = BEGetF32(s + 4);
            b->Time1 = BEGetF32(s + 8);
            b->Time2 = BEGetF32(s + 12);
            // Eight coefficients are written as an array starting at A, so they must stay adjacent
            // and in file order in SeqBezierCurve_t.
            f32* coeff = &b->A;
            for (u32 k = 0; k < 8; k++)
                coeff[k] = BEGetF32(s + 16 + 4 * k);
        }
    }
    const u32 segBytes = c.numCurves * (c.curveType == SEQ_CURVE_HERMITE ? u32(sizeof(SeqHermiteCurve_t))
                                                                         : u32(sizeof(SeqBezierCurve_t)));
    char* n = reinterpret_cast<char*>(seg + segBytes);
    std::memcpy(n, c.name, c.nameLen);
    // nameLen leaves out the terminator, which is why DecodedSize adds one byte for it.
    n[c.nameLen] = '\0';
    *name = n;
    return list;
}

// SegmentSize serves both for stepping through the file and for sizing the native copy, which only
// works while the two layouts are equally large.
static_assert(sizeof(SeqHermiteCurve_t) == 28 && sizeof(SeqBezierCurve_t) == 48,
              "native segments as large as the file's");

void* HiAlloc(size_t size) {
    return MemHAllocMem(MEM_HEAP_HI, u32(size), MEM_FLAG_ALIGN16, 0);
}

} // namespace

// ---------------------------------------------------------------- heap forms

void* AnimChannel::operator new(size_t size) noexcept {
    // As this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor. The null checks after new in Create depend on that.
    return HiAlloc(size);
}
void AnimChannel::operator delete(void* p) noexcept {
    MemFree(p);
}
void* StaticObjCurveAnimation::operator new(size_t size) noexcept {
    return HiAlloc(size);
}
void StaticObjCurveAnimation::operator delete(void* p) noexcept {
    MemFree(p);
}
void* StaticObjCurveAnimationInstance::operator new(size_t size) noexcept {
    return HiAlloc(size);
}
void StaticObjCurveAnimationInstance::operator delete(void* p) noexcept {
    MemFree(p);
}

// ---------------------------------------------------------------- channels

AnimChannel::ChannelType AnimChannel::GetChannelType() const {
    // The type is not stored but looked up from the name on each call, so the name's memory must
    // still be alive.
    return TypeOfName(m_pName);
}

// ---------------------------------------------------------------- animation

StaticObjCurveAnimation::~StaticObjCurveAnimation() {
    // The channels' curves and names lie inside mpaAnimBlock, so the channels go first and the
    // block they point into last.
    for (AnimChannel*& c : m_pChannels) {
        delete c;
        c = nullptr;
    }
    MemFree(mpaAnimBlock);
    mpaAnimBlock = nullptr;
}

u32 StaticObjCurveAnimation::GetAnimationBlockCount(TMHeader_t* const pModelHeader, u32 chunkId) {
    TMModelResChunkHdr_t* chunk = nullptr;
    const u8* p = static_cast<const u8*>(TMModelResGetChunk(pModelHeader, chunkId, &chunk));
    // A missing chunk, or one too short to hold the count, reads as zero animations.
    if (!p || !chunk || chunk->Length < 4) return 0;
    return BEGet32(p);
}

StaticObjCurveAnimation* StaticObjCurveAnimation::Create(TMHeader_t* const pModelHeader, s32 animationIndex,
                                                         u32 chunkId) {
    if (animationIndex < 0 || !pModelHeader) return nullptr;
    TMModelResChunkHdr_t* chunk = nullptr;
    const u8* data = static_cast<const u8*>(TMModelResGetChunk(pModelHeader, chunkId, &chunk));
    if (!data || !chunk) return nullptr;
    const u32 length = chunk->Length;
    if (length < 4 || u32(animationIndex) >= BEGet32(data)) return nullptr;
    const uptr chunkDist = uptr(data - reinterpret_cast<const u8*>(pModelHeader));
    // Keeps chunkDist plus any offset within the chunk inside 32 bits, so blockDist below cannot
    // wrap.
    if (chunkDist > 0xFFFFFFFFu - length) return nullptr;

    // Walk to the block by the stored sizes, each checked against the chunk.
    u32 off = 4, size = 0;
    // The offset never passes length, so length - off cannot wrap, and the minimum block size
    // guarantees progress. With blocks of 100 and 60 bytes, index 1 moves off from 4 to 104 and
    // stops with size 60.
    for (s32 i = 0;; i++) {
        if (length - off < kBlockHeader) return nullptr;
        size = BEGet32(data + off);
        if (size < kBlockHeader || size > length - off) return nullptr;
        if (i == animationIndex) break;
        off += size;
    }
    const u8* block = data + off;
    const u32 blockDist = u32(chunkDist) + off;
    const u32 numChannels = BEGet32(block + 36);
    // The table of 4-byte channel offsets must fit behind the header: a 60-byte block has room for
    // (60 - 44) / 4 = 4.
    if (numChannels > (size - kBlockHeader) / 4) return nullptr;

    // Every entry checked before anything is allocated; the last of a type wins.
    s32 keep[AnimChannel::CHANNEL_COUNT];
    // Left uninitialised: views[t] holds data only where keep[t] is not negative.
    ChannelView views[AnimChannel::CHANNEL_COUNT];
    for (s32& k : keep)
        k = -1;
    for (u32 i = 0; i < numChannels; i++) {
        const u32 entry = BEGet32(block + kBlockHeader + 4 * i);
        if (entry == 0) continue;
        ChannelView v;
        // One damaged entry rejects the whole animation, whereas an empty entry or an unknown name
        // is merely skipped.
        if (!ReadChannel(block, size, blockDist, entry, &v)) return nullptr;
        const AnimChannel::ChannelType t = TypeOfName(v.name);
        if (t == AnimChannel::CHANNEL_INVALID) continue;
        keep[t] = s32(i);
        views[t] = v;
    }
    u32 total = 0;
    for (s32 t = 0; t < AnimChannel::CHANNEL_COUNT; t++)
        if (keep[t] >= 0) total += DecodedSize(views[t]);

    StaticObjCurveAnimation* anim = new StaticObjCurveAnimation();
    if (!anim) return nullptr;
    if (total) {
        anim->mpaAnimBlock = static_cast<unsigned char*>(HiAlloc(total));
        if (!anim->mpaAnimBlock) {
            delete anim;
            return nullptr;
        }
    }
    std::memcpy(anim->JointName, block + 4, sizeof(anim->JointName));
    anim->JointName[sizeof(anim->JointName) - 1] = '\0';
    // This is the count stored in the file, including skipped and duplicate entries, so it can
    // exceed the number of channels set in m_pChannels.
    anim->m_NumChannels = numChannels;
    anim->m_TexIndex = s32(BEGet32(block + 40));
    // Null when no channel was kept, but then the loop below skips every type and never writes
    // through it.
    u8* dst = anim->mpaAnimBlock;
    for (s32 t = 0; t < AnimChannel::CHANNEL_COUNT; t++) {
        if (keep[t] < 0) continue;
        AnimChannel* c = new AnimChannel();
        if (!c) {
            // Deleting the animation also releases the block and the channels already stored in
            // m_pChannels.
            delete anim;
            return nullptr;
        }
        c->mLooping = views[t].looping;
        c->m_pCurve = Decode(views[t], dst, &c->m_pName);
        dst += DecodedSize(views[t]);
        anim->m_pChannels[t] = c;
    }
    return anim;
}

StaticObjCurveAnimationInstance* StaticObjCurveAnimation::NewInstance() const {
    // The instance reads curves through this pointer on every Eval, so the animation must outlive
    // it. The result is null when the allocation fails.
    return new StaticObjCurveAnimationInstance(this);
}

bool StaticObjCurveAnimation::HasTranslationAnimation() const {
    // Any one axis is enough, and only the channel's presence counts, not whether it has segments.
    return m_pChannels[AnimChannel::TRANS_X] || m_pChannels[AnimChannel::TRANS_Y] ||
           m_pChannels[AnimChannel::TRANS_Z];
}
bool StaticObjCurveAnimation::HasRotationAnimation() const {
    return m_pChannels[AnimChannel::ROT_X] || m_pChannels[AnimChannel::ROT_Y] ||
           m_pChannels[AnimChannel::ROT_Z];
}
bool StaticObjCurveAnimation::HasScalingAnimation() const {
    return m_pChannels[AnimChannel::SCALE_X] || m_pChannels[AnimChannel::SCALE_Y] ||
           m_pChannels[AnimChannel::SCALE_Z];
}
bool StaticObjCurveAnimation::HasUVAnimation() const {
    return m_pChannels[AnimChannel::UOFFSET] || m_pChannels[AnimChannel::VOFFSET];
}
bool StaticObjCurveAnimation::HasSoundAnimation() const {
    return m_pChannels[AnimChannel::SOUND] != nullptr;
}

// ---------------------------------------------------------------- playback

void TimeIterator::Advance() {
    mCurrentTime += kTick;
    // The comparison is strict, so a clock landing exactly on the end time is still sampled there.
    // Overshoot is discarded: a looping clock restarts exactly at its start time, and any other
    // stays at the end.
    if (mCurrentTime > mEndTime) mCurrentTime = mLooping ? mStartTime : mEndTime;
}

StaticObjCurveAnimationInstance::StaticObjCurveAnimationInstance(const StaticObjCurveAnimation* anim)
    : mCurveAnim(anim) {
    for (s32 t = 0; t < AnimChannel::CHANNEL_COUNT; t++) {
        const AnimChannel* c = anim ? anim->m_pChannels[t] : nullptr;
        // Types without a curve keep their iterator's default values.
        if (!c || !c->m_pCurve) continue;
        TimeIterator& it = mTimeIterators[t];
        it.mStartTime = c->m_pCurve->StartTime;
        it.mEndTime = c->m_pCurve->EndTime;
        it.mLooping = c->mLooping;
        it.mCurrentTime = it.mStartTime;
    }
}

void StaticObjCurveAnimationInstance::Reset() {
    for (TimeIterator& it : mTimeIterators)
        it.mCurrentTime = it.mStartTime;
}

// Returns the value at the current time and only then steps the clock, so the first call samples
// the start time. Call it once per tick for each channel, as a second call would play that channel
// twice as fast. An absent channel gives def, but one without a curve gives 0.
f32 StaticObjCurveAnimationInstance::Eval(AnimChannel::ChannelType channelType, f32 def) {
    if (channelType < 0 || channelType >= AnimChannel::CHANNEL_COUNT) return def;
    TimeIterator& it = mTimeIterators[channelType];
    const AnimChannel* c = mCurveAnim ? mCurveAnim->m_pChannels[channelType] : nullptr;
    const f32 v = !c ? def : !c->m_pCurve ? 0.0f : CurveListEvaluate(c->m_pCurve, it.mCurrentTime);
    it.Advance();
    return v;
}

f32 StaticObjCurveAnimationInstance::Eval(AnimChannel::ChannelType channelType) {
    return Eval(channelType, 0.0f);
}

bool StaticObjCurveAnimationInstance::IsAnimationDone() const {
    // Clocks move only through Eval, so a channel that is never evaluated keeps this false as long
    // as its start lies before its end.
    for (const TimeIterator& it : mTimeIterators)
        if (it.mCurrentTime < it.mEndTime) return false;
    return true;
}
