// Value encodings of the physics archive, read big-endian from memory.
#include <cstring>

#include "serialization/archive/binaryarchive.h"

namespace Zo {
namespace Serialization {

// Accepts only a stream that opens with BNRY, version 1 or 2, then BIGE, 12 bytes in all. Anything
// else, including null data, which counts as size 0, leaves the archive failed from the start.
basic_binary_stream_iarchive::basic_binary_stream_iarchive(const u8* data, u32 size)
    : mState(goodstate), mIsCompatibleArchive(false), mTrackInternalPointers(false), mFileVersion(0),
      mData(data), mSize(data ? size : 0), mPos(0) {
    u8 magic[4] = {};
    ReadBytes(magic, 4);
    mFileVersion = ReadU32();
    if (Good() && std::memcmp(magic, "BNRY", 4) == 0 && (mFileVersion == 1 || mFileVersion == 2)) {
        u8 tag[4] = {};
        ReadBytes(tag, 4);
        mIsCompatibleArchive = Good() && std::memcmp(tag, "BIGE", 4) == 0;
    }
    if (!mIsCompatibleArchive) Fail();
}

// Checks without moving the position. A failure sticks, so later reads return zeros. Comparing
// with mSize - mPos avoids the overflow that mPos + count could have: at 10 of 12 bytes, asking
// for 4 fails because 4 > 2.
bool basic_binary_stream_iarchive::Take(u32 count) {
    if (mState != goodstate) return false;
    if (count > mSize - mPos) {
        mState = archivestate(mState | eofbit | failbit);
        return false;
    }
    return true;
}

u8 basic_binary_stream_iarchive::ReadU8() {
    if (!Take(1)) return 0;
    return mData[mPos++];
}

u16 basic_binary_stream_iarchive::ReadU16() {
    if (!Take(2)) return 0;
    const u16 v = u16(mData[mPos] << 8 | mData[mPos + 1]);
    mPos += 2;
    return v;
}

u32 basic_binary_stream_iarchive::ReadU32() {
    if (!Take(4)) return 0;
    const u8* p = mData + mPos;
    mPos += 4;
    // The casts come before the shifts because a u8 would be promoted to a signed int, which a top
    // byte of 0x80 or more would overflow.
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

f32 basic_binary_stream_iarchive::ReadF32() {
    const u32 bits = ReadU32();
    f32 f;
    std::memcpy(&f, &bits, 4);
    return f;
}

u32 basic_binary_stream_iarchive::ReadVersion(u32 maxVersion) {
    const u32 v = ReadU32();
    // Older versions pass, and callers branch on the returned value.
    if (Good() && v > maxVersion) Fail();
    return v;
}

qk::collision::Vector3 basic_binary_stream_iarchive::ReadVec3() {
    ReadVersion();
    // Separate declarations fix the reading order; as constructor arguments the three reads could
    // run in any order.
    const f32 x = ReadF32(), y = ReadF32(), z = ReadF32();
    return qk::collision::Vector3(x, y, z);
}

qk::collision::Matrix44 basic_binary_stream_iarchive::ReadMat() {
    ReadVersion();
    qk::collision::Matrix44 m;
    m.xAxis = ReadVec3();
    m.yAxis = ReadVec3();
    m.zAxis = ReadVec3();
    m.wAxis = ReadVec3();
    return m;
}

qk::collision::AABBox basic_binary_stream_iarchive::ReadBBox() {
    ReadVersion();
    const qk::collision::Vector3 lo = ReadVec3();
    const qk::collision::Vector3 hi = ReadVec3();
    return qk::collision::AABBox(lo, hi);
}

// Version 1 stores a word in the place of an internal pointer, version 2 stores nothing. The word
// is dropped.
void basic_binary_stream_iarchive::SkipIptr() {
    if (mFileVersion == 1) ReadU32();
}

void basic_binary_stream_iarchive::ReadBytes(u8* out, u32 count) {
    // On a short read the output is left untouched, which is why callers clear their buffers first
    // or test Good afterwards.
    if (!Take(count)) return;
    if (count) std::memcpy(out, mData + mPos, count);
    mPos += count;
}

void basic_binary_stream_iarchive::Skip(u32 count) {
    if (Take(count)) mPos += count;
}

} // namespace Serialization

namespace Physics {

bool ReadObjectHeader(Serialization::basic_binary_stream_iarchive& ar, ObjectHeader& header) {
    ar.ReadVersion();
    header.m_type = ar.ReadU32();
    ar.ReadVersion();
    header.m_nameSize = ar.ReadU32();
    // The name is passed over, with only its size kept. A size beyond the end fails the archive
    // and so the header.
    ar.Skip(header.m_nameSize);
    return ar.Good();
}

} // namespace Physics
} // namespace Zo
