// The object readers' archive: checked value reads with reasons, and the
// pointer tracker.
#include "zo/serialization/objectarchive.h"

#include <cstring>

namespace Zo {
namespace Serialization {

namespace {

void* LoadLink(const void* field) {
    void* link;
    std::memcpy(&link, field, sizeof(link));
    return link;
}
void StoreLink(void* field, void* value) {
    std::memcpy(field, &value, sizeof(value));
}

} // namespace

// The base reads the file header here, before Open is called. Its data and size are private, so
// copies are kept: Open looks at the bytes again, and Tell subtracts Remaining() from the size.
ObjectArchive::ObjectArchive(const void* data, u32 size, qk::IResourceAllocator& allocator)
    : basic_binary_stream_iarchive(static_cast<const u8*>(data), size), mAllocator(allocator),
      mBytes(static_cast<const u8*>(data)), mSize(data ? size : 0) {}

ObjectArchive::~ObjectArchive() {
    if (mPointerTracker.mAddressInfo) mAllocator.Free(mPointerTracker.mAddressInfo);
}

// Only the pointer to the reason is kept, and LoadObjectArray hands it out after the archive is
// gone, so pass a string literal or text that lives as long.
void ObjectArchive::FailAt(const char* why, u32 offset) {
    if (!mError) {
        mError = why;
        mErrorOffset = offset;
    }
    basic_binary_stream_iarchive::Fail();
}

void ObjectArchive::Fail(const char* why) {
    FailAt(why, Tell());
}

// Base readers can set the error state without a reason. Call this right after one: the offset
// noted is where reading stopped, which may lie past the bad value. It does nothing while the
// archive is good or a reason is already set.
void ObjectArchive::NoteFailure(const char* why) {
    if (!Good() && !mError) {
        mError = why;
        mErrorOffset = Tell();
    }
}

bool ObjectArchive::Open() {
    // The base has already judged the header, so these tests just find the reason. Their order
    // matters: the size test comes first so that memcmp has bytes to look at. A file of 8 to 11
    // bytes with a good magic and version ends up at the tag message.
    if (!mIsCompatibleArchive) {
        if (mSize < 8)
            FailAt("not a physics archive: file header truncated", 0);
        else if (std::memcmp(mBytes, "BNRY", 4) != 0)
            FailAt("not a physics archive: no \"BNRY\" magic", 0);
        else if (mFileVersion != 1 && mFileVersion != 2)
            FailAt("unsupported archive version (not 1 or 2)", 4);
        else
            FailAt("no \"BIGE\" byte-order tag", 8);
        return false;
    }
    // With 8-byte pointers an entry takes 24 bytes, so the table is 24 * 16385 = 393,240 bytes,
    // taken once whatever the file's size.
    const u32 bytes =
        u32(sizeof(FixedSizeIPointerTracker::AddressInfo)) * FixedSizeIPointerTracker::kMaxAddrID;
    void* table = mAllocator.Alloc(bytes, "pointer tracker", 0);
    if (!table) {
        FailAt("out of memory for the pointer tracker", 12);
        return false;
    }
    std::memset(table, 0, bytes);
    mPointerTracker.mAddressInfo = static_cast<FixedSizeIPointerTracker::AddressInfo*>(table);
    return true;
}

// n more bytes are there, else the archive is truncated.
bool ObjectArchive::Room(u32 n) {
    // Tested before anything is consumed, so the failure offset is the start of the value. With 3
    // bytes left, a u32 read sets eofbit and failbit (state 3) and leaves the position alone.
    if (!Good()) return false;
    if (Remaining() < n) {
        mState = archivestate(mState | eofbit);
        Fail("archive truncated inside a value");
        return false;
    }
    return true;
}

void ObjectArchive::Value(u8& v) {
    if (Room(1)) v = ReadU8();
}
void ObjectArchive::Value(u16& v) {
    if (Room(2)) v = ReadU16();
}
void ObjectArchive::Value(u32& v) {
    if (Room(4)) v = ReadU32();
}
void ObjectArchive::Value(s32& v) {
    if (Room(4)) v = ReadS32();
}
void ObjectArchive::Value(f32& v) {
    if (Room(4)) v = ReadF32();
}

// With the default max of 1, a stored 2 at offset 40 fails with offset 40, although Tell() is 44
// by then.
u32 ObjectArchive::Ver(u32 max) {
    const u32 at = Tell();
    u32 v = 0;
    Value(v);
    if (!Good()) return 0;
    if (v > max) {
        FailAt("class version above its largest value", at);
        return 0;
    }
    return v;
}

void ObjectArchive::Value(Vector3& v) {
    Ver();
    Value(v.x);
    Value(v.y);
    Value(v.z);
}
void ObjectArchive::Value(Quaternion& q) {
    Ver();
    Value(q.x);
    Value(q.y);
    Value(q.z);
    Value(q.w);
}
void ObjectArchive::Value(Matrix44Affine& m) {
    Ver();
    Value(m.xAxis);
    Value(m.yAxis);
    Value(m.zAxis);
    Value(m.wAxis);
}

// Checking the whole array up front means a short one leaves words untouched instead of half
// filled: 3 words need 12 bytes left.
void ObjectArchive::Numbers(u32* words, u32 count) {
    if (!Fits(count, 4)) return;
    for (u32 i = 0; i < count; ++i)
        Value(words[i]);
}

void ObjectArchive::Bytes(void* dst, u32 count) {
    if (Room(count)) ReadBytes(static_cast<u8*>(dst), count);
}

// Version 2 files lack this word, so reading it there would swallow the next value and shift all
// that follows.
void ObjectArchive::TrackInternalPointer() {
    if (mFileVersion != 1) return;
    u32 ignored;
    Value(ignored);
}

bool ObjectArchive::Fits(u64 n, u64 minBytes) {
    if (!Good()) return false;
    if (n * minBytes > Remaining()) {
        Fail("archive truncated: a count needs more data than is left");
        return false;
    }
    return true;
}
// Three outcomes for a valid id: 0 stores null, a registered id stores its address at once, and an
// unknown id joins the waiting chain. On a failure the field is not written.
void ObjectArchive::RefField(void* field, u32 kind) {
    const u32 at = Tell();
    u32 id = 0;
    Value(id);
    if (!Good()) return;
    if (id == 0) {
        StoreLink(field, nullptr);
        return;
    }
    // Slot 0 is unused because id 0 means null, so usable ids run from 1 to 16384.
    if (id >= mPointerTracker.mMaxAddrID) {
        if (id + u64(1) > mPointerTracker.mAddressTableSizeNeeded)
            mPointerTracker.mAddressTableSizeNeeded = id == 0xFFFFFFFFu ? id : id + 1;
        FailAt("ref id out of range (16,385 or more)", at);
        return;
    }
    FixedSizeIPointerTracker::AddressInfo& e = mPointerTracker.mAddressInfo[id];
    if (e.mAddress) {
        if (e.mKind != kind) {
            FailAt("ref names an object of the wrong type", at);
            return;
        }
        StoreLink(field, e.mAddress);
        return;
    }
    if (e.mPtrChain && e.mKind != kind) {
        FailAt("ref names an object of the wrong type", at);
        return;
    }
    // Waits for the id: the field holds the old head, the head is the field.
    e.mKind = kind;
    StoreLink(field, e.mPtrChain);
    e.mPtrChain = field;
}

// For records whose id comes right before the registration. A reader that met the id earlier calls
// RegisterId with the saved offset, so errors still point at the id.
void ObjectArchive::RegisterAddress(void* address, u32 kind) {
    const u32 at = Tell();
    u32 id = 0;
    Value(id);
    if (!Good()) return;
    RegisterId(address, kind, id, at);
}

void ObjectArchive::RegisterId(void* address, u32 kind, u32 id, u32 at) {
    if (id == 0) {
        FailAt("object id 0", at);
        return;
    }
    if (id >= mPointerTracker.mMaxAddrID) {
        mPointerTracker.mAddressTableSizeNeeded = id == 0xFFFFFFFFu ? id : id + 1;
        FailAt("object id out of range (16,385 or more)", at);
        return;
    }
    FixedSizeIPointerTracker::AddressInfo& e = mPointerTracker.mAddressInfo[id];
    if (e.mAddress) {
        FailAt("duplicate object id", at);
        return;
    }
    // The waiting refs are checked before the entry changes, so an object of the wrong kind is not
    // stored into their fields.
    if (e.mPtrChain && e.mKind != kind) {
        FailAt("ref names an object of the wrong type", at);
        return;
    }
    e.mAddress = address;
    e.mKind = kind;
    for (void* f = e.mPtrChain; f;) {
        void* next = LoadLink(f);
        StoreLink(f, address);
        f = next;
    }
    // An empty chain tells FinishPointers that this id is settled; later refs to it take the
    // address directly.
    e.mPtrChain = nullptr;
}

// Runs after failed loads too, and before the objects are released: it writes into their fields,
// and a release that follows a pointer must find null there, not a link to another field.
void ObjectArchive::FinishPointers() {
    FixedSizeIPointerTracker::AddressInfo* table = mPointerTracker.mAddressInfo;
    if (!table) return;
    for (u32 id = 0; id < mPointerTracker.mMaxAddrID; ++id) {
        if (!table[id].mPtrChain) continue;
        if (Good()) FailAt("unresolved ref: no object registers its id", Tell());
        for (void* f = table[id].mPtrChain; f;) {
            void* next = LoadLink(f);
            StoreLink(f, nullptr);
            f = next;
        }
        table[id].mPtrChain = nullptr;
    }
}

} // namespace Serialization
} // namespace Zo
