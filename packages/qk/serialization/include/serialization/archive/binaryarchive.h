// The physics archive's reader state and value encodings: a big-endian byte
// stream read value by value, with a sticky error state. Reads past the end
// or of a class version above its largest value put the archive in error,
// after which every read does nothing.
#pragma once

#include "qk/collision/collisiontypes.h"

namespace Zo {
namespace Serialization {

enum archivestate : u32 {
    goodstate = 0,
    eofbit = 1,
    failbit = 2,
    badbit = 4,
    statemask = 7,
};

class basic_binary_stream_iarchive {
  public:
    // Opens the archive over the whole file: "BNRY", version 1 or 2, "BIGE".
    basic_binary_stream_iarchive(const u8* data, u32 size);

    bool Good() const { return mState == goodstate; }
    u32 Remaining() const { return mSize - mPos; }
    void Fail() { mState = archivestate(mState | failbit); }

    u8 ReadU8();
    u16 ReadU16();
    u32 ReadU32();
    s32 ReadS32() { return s32(ReadU32()); }
    f32 ReadF32();
    // A class version; above maxVersion puts the archive in error.
    u32 ReadVersion(u32 maxVersion = 1);
    qk::collision::Vector3 ReadVec3();
    qk::collision::Matrix44 ReadMat();
    qk::collision::AABBox ReadBBox();
    // An internal pointer's word: 4 bytes read and ignored in version 1.
    void SkipIptr();
    // count bytes into out (nothing on error).
    void ReadBytes(u8* out, u32 count);
    void Skip(u32 count);

    archivestate mState;
    bool mIsCompatibleArchive;
    bool mTrackInternalPointers;
    u32 mFileVersion;

  private:
    bool Take(u32 count);
    const u8* mData;
    u32 mSize;
    u32 mPos;
};

} // namespace Serialization

namespace Physics {

enum : u32 {
    OBJECTTYPE_SKIP = 0x40008,
    OBJECTTYPE_END = 0x40009,
};

// A record header: ver, type, and the name (ver, size, characters), whose
// characters are stepped over.
struct ObjectHeader {
    u32 m_type;
    u32 m_nameSize;
};
bool ReadObjectHeader(Serialization::basic_binary_stream_iarchive& ar, ObjectHeader& header);

} // namespace Physics
} // namespace Zo
