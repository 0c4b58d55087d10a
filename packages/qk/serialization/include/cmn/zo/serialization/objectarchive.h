// The object readers' archive: the value reads of the archive state, plus
// what whole objects need: the pointer tracker that turns stored ids into
// pointers (also for objects later in the file), a check of counts against
// the bytes left, and the first failure's reason and file offset. The file
// is outside input; after the first failure every read does nothing.
#pragma once

#include "qk/core/resource/resourceallocator.h"
#include "qk/math/fpu/fpu.h"
#include "serialization/archive/binaryarchive.h"
#include "types.h"

namespace Zo {
namespace Serialization {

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

class ObjectArchive : public basic_binary_stream_iarchive {
  public:
    typedef qk::math::fpu::Vector3Template<float> Vector3;
    typedef qk::math::fpu::QuaternionTemplate<float> Quaternion;
    typedef qk::math::fpu::Matrix44AffineTemplate<float> Matrix44Affine;

    ObjectArchive(const void* data, u32 size, qk::IResourceAllocator& allocator);
    ~ObjectArchive();

    // The file header was read on construction; false (with the reason)
    // when it was refused. Takes the tracker's table too.
    bool Open();

    u32 Tell() const { return mSize - Remaining(); }
    // Keeps the first reason; failbit from now on.
    void Fail(const char* why);
    void FailAt(const char* why, u32 offset);
    // A failure of a base reader that gave no reason gets this one.
    void NoteFailure(const char* why);

    void Value(u8& v);
    void Value(u16& v);
    void Value(u32& v);
    void Value(s32& v);
    void Value(f32& v);
    // A class version; above max fails. Returns the version read (0 on failure).
    u32 Ver(u32 max = 1);
    void Value(Vector3& v); // ver, x, y, z
    void Value(Quaternion& q);
    void Value(Matrix44Affine& m);
    void Numbers(u32* words, u32 count); // count big-endian words, no ver
    void Bytes(void* dst, u32 count);
    // An internal pointer's word: 4 ignored bytes in version 1, none in 2.
    void TrackInternalPointer();
    // n elements of at least minBytes each must fit in the bytes left;
    // checked in 64 bits, before anything is allocated for them.
    bool Fits(u64 n, u64 minBytes);

    // Reads a ref and resolves it into field, which must name an address of
    // the given kind (now or later in the file).
    template <typename T> void Ref(T*& field, u32 kind) { RefField(&field, kind); }
    // Reads an id and registers address under it.
    void RegisterAddress(void* address, u32 kind);
    // Registers address under an id already read at offset at.
    void RegisterId(void* address, u32 kind, u32 id, u32 at);
    // After the last record: refuses the archive when a ref still waits, and
    // nulls every waiting field so no chain link survives.
    void FinishPointers();

    FixedSizeIPointerTracker mPointerTracker;
    qk::IResourceAllocator& mAllocator;
    u32 mObjectIndex = 0;         // slot of the record being read
    const char* mError = nullptr; // first reason, or null
    u32 mErrorOffset = 0;         // file offset of the value that failed

  private:
    bool Room(u32 n);
    void RefField(void* field, u32 kind);
    const u8* mBytes;
    u32 mSize;
};

} // namespace Serialization
} // namespace Zo
