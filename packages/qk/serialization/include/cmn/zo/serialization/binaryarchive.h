// The physics archive reader's machinery: a byte stream over the file in
// memory, the archive state, the big-endian value reads and the pointer
// tracker that turns stored ids into pointers, also for objects later in the
// file. The file is outside input: every value is bounds-checked as it is
// read, the first failure is kept with its offset and later reads do nothing.
#pragma once

#include <cstring>

#include "qk/core/resource/resourceallocator.h"
#include "qk/collision/collisiontypes.h"
#include "qk/math/fpu/fpu.h"
#include "types.h"

namespace Zo {
namespace Serialization {

enum archivestate : u32 {
    goodstate = 0,
    eofbit = 1,
    failbit = 2,
    badbit = 4,
    statemask = 7,
};

// What an id stands for. A ref names the kind its field expects and must
// meet an address registered under that kind; parts register under
// REF_PART_BASE + their assembly's slot, so pairs only reach their own parts.
enum RefKind : u32 {
    REF_NONE = 0,
    REF_VOLUME,
    REF_AGGREGATE,
    REF_BITTABLE,
    REF_DEFINITION,
    REF_ASSEMBLY,
    REF_INVERSE_LTM,
    REF_INERTIA,
    REF_MATERIAL,
    REF_JOINT_LIMITS,
    REF_JOINT_FRAMES,
    REF_DRIVE_DYNAMICS,
    REF_DRIVE_FRAMES,
    REF_JOINTED_PAIR,
    REF_DRIVEN_PAIR,
    REF_BODY, // never registered: a part's body ref must be 0
    REF_PART_BASE = 0x100,
};

// Forward refs wait in a chain threaded through the waiting fields
// themselves, so the table is all the memory the tracker needs.
class FixedSizeIPointerTracker {
  public:
    enum : u32 { kMaxAddrID = 16385 };
    struct AddressInfo {
        void* mAddress;
        void* mPtrChain; // address of the first waiting field, or null
        u32 mKind;       // kind registered, or awaited by the chain
    };

    u32 mMaxAddrID = kMaxAddrID;
    u32 mAddressTableSizeNeeded = 0;
    AddressInfo* mAddressInfo = nullptr;
    void* mLastId = nullptr;
    void* mLastPtr = nullptr;
};

// Read-only stream over the file's bytes.
class MemoryIStream {
  public:
    MemoryIStream(const u8* data, u32 size) : m_data(data), m_size(size), m_pos(0) {}
    u32 Left() const { return m_size - m_pos; }
    u32 Tell() const { return m_pos; }
    // All n bytes or none.
    bool Read(void* dst, u32 n) {
        if (n > Left()) return false;
        if (n) std::memcpy(dst, m_data + m_pos, n);
        m_pos += n;
        return true;
    }

    const u8* m_data;
    u32 m_size;
    u32 m_pos;
};

class basic_binary_stream_iarchive {
  public:
    typedef qk::math::fpu::Vector3Template<float> Vector3;
    typedef qk::math::fpu::QuaternionTemplate<float> Quaternion;
    typedef qk::math::fpu::Matrix44AffineTemplate<float> Matrix44Affine;

    basic_binary_stream_iarchive(const void* data, u32 size, qk::IResourceAllocator& allocator);
    ~basic_binary_stream_iarchive();

    // The file header: "BNRY", version 1 or 2, "BIGE". False (and failbit)
    // when any is wrong; the tracker's table is taken here too.
    bool Open();

    bool Good() const { return mState == goodstate; }
    // Keeps the first reason; failbit from now on.
    void Fail(const char* why = "damaged value");
    void FailAt(const char* why, u32 offset);

    void Value(u8& v);
    void Value(u16& v);
    void Value(u32& v);
    void Value(s32& v);
    void Value(f32& v);
    void Value(bool& v);
    // A class version; above max fails. Returns the version read (0 on failure).
    u32 Ver(u32 max = 1);
    void Value(Vector3& v); // ver, x, y, z
    void Value(Quaternion& q);
    void Value(Matrix44Affine& m);
    void Bounds(Vector3& min, Vector3& max); // bbox
    void Numbers(u32* words, u32 count);     // count big-endian words, no ver
    void Bytes(void* dst, u32 count);
    // An internal pointer's word: 4 ignored bytes in version 1, none in 2.
    void TrackInternalPointer();
    // n elements of at least minBytes each must fit in the bytes left;
    // checked in 64 bits, before anything is allocated for them.
    bool Fits(u64 n, u64 minBytes, const char* what);

    // The same reads returning the value (0 when the read failed), for body
    // readers that read into locals first.
    u8 ReadU8() { return Read<u8>(); }
    u16 ReadU16() { return Read<u16>(); }
    u32 ReadU32() { return Read<u32>(); }
    s32 ReadS32() { return Read<s32>(); }
    f32 ReadF32() { return Read<f32>(); }
    u32 ReadVersion(u32 maxVersion = 1) { return Ver(maxVersion); }
    qk::collision::Vector3 ReadVec3() {
        Vector3 v(0, 0, 0);
        Value(v);
        return v;
    }
    qk::collision::AABBox ReadBBox() {
        qk::collision::AABBox b;
        b.m_min = b.m_max = Vector3(0, 0, 0);
        Bounds(b.m_min, b.m_max);
        return b;
    }
    void SkipIptr() { TrackInternalPointer(); }
    void ReadBytes(u8* out, u32 count) { Bytes(out, count); }
    u32 Remaining() const { return mIstream.Left(); }

    // Reads a ref and resolves it into field, which must name an address of
    // the given kind (now or later in the file).
    template <typename T> void Ref(T*& field, u32 kind) { RefField(&field, kind); }
    // Reads an id and registers address under it.
    void RegisterAddress(void* address, u32 kind);
    // After the last record: refuses the archive when a ref still waits, and
    // nulls every waiting field so no chain link survives.
    void FinishPointers();

    u32 mState = goodstate;
    MemoryIStream mIstream;
    bool mIsCompatibleArchive = false;
    bool mTrackInternalPointers = false;
    u32 mFileVersion = 0;
    FixedSizeIPointerTracker mPointerTracker;

    qk::IResourceAllocator& mAllocator;
    u32 mObjectIndex = 0;         // slot of the record being read
    const char* mError = nullptr; // first reason, or null
    u32 mErrorOffset = 0;         // file offset of the value that failed

  private:
    template <typename T> T Read() {
        T v = 0;
        Value(v);
        return v;
    }
    bool Raw(void* dst, u32 n);
    void RefField(void* field, u32 kind);
};

} // namespace Serialization
} // namespace Zo
