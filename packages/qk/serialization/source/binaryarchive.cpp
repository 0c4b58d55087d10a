// The archive state, the big-endian value reads and the pointer tracker.
#include "zo/serialization/binaryarchive.h"

namespace Zo {
namespace Serialization {

namespace {

// Builds the word from its bytes, most significant first, so host byte order and alignment do not
// matter: 00 00 01 02 gives 258.
u32 Be32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

// The field may be a pointer to another type, so its bits are copied with memcpy instead of being
// read through a void**, which the aliasing rules forbid.
void* LoadLink(const void* field) {
    void* link;
    std::memcpy(&link, field, sizeof(link));
    return link;
}
void StoreLink(void* field, void* value) {
    std::memcpy(field, &value, sizeof(value));
}

} // namespace

basic_binary_stream_iarchive::basic_binary_stream_iarchive(const void* data, u32 size,
                                                           qk::IResourceAllocator& allocator)
    : mIstream(static_cast<const u8*>(data), size), mAllocator(allocator) {}

// Open takes the table, so it is still null here when the header was refused. The objects whose
// addresses were registered are left alone.
basic_binary_stream_iarchive::~basic_binary_stream_iarchive() {
    if (mPointerTracker.mAddressInfo) mAllocator.Free(mPointerTracker.mAddressInfo);
}

// Later failures leave the reason and offset as they are, so a caller may fail again without
// hiding the cause. The failbit makes Raw refuse what follows.
void basic_binary_stream_iarchive::FailAt(const char* why, u32 offset) {
    if (!mError) {
        mError = why;
        mErrorOffset = offset;
    }
    mState |= failbit;
}

void basic_binary_stream_iarchive::Fail(const char* why) {
    FailAt(why, mIstream.Tell());
}

// Must succeed before refs or registrations are read, because those index the table without a null
// check. After a refusal the failed state makes them return before they reach it.
bool basic_binary_stream_iarchive::Open() {
    u8 head[8];
    if (!mIstream.Read(head, 8)) {
        mState |= eofbit;
        FailAt("not a physics archive: file header truncated", 0);
        return false;
    }
    if (std::memcmp(head, "BNRY", 4) != 0) {
        FailAt("not a physics archive: no \"BNRY\" magic", 0);
        return false;
    }
    mFileVersion = Be32(head + 4);
    if (mFileVersion != 1 && mFileVersion != 2) {
        FailAt("unsupported archive version (not 1 or 2)", 4);
        return false;
    }
    u8 tag[4];
    if (!mIstream.Read(tag, 4) || std::memcmp(tag, "BIGE", 4) != 0) {
        FailAt("no \"BIGE\" byte-order tag", 8);
        return false;
    }
    const u32 bytes =
        u32(sizeof(FixedSizeIPointerTracker::AddressInfo)) * FixedSizeIPointerTracker::kMaxAddrID;
    void* table = mAllocator.Alloc(bytes, "pointer tracker", 0);
    if (!table) {
        FailAt("out of memory for the pointer tracker", 12);
        return false;
    }
    // Zero means "not registered, nobody waiting". Without the clearing, RefField would take
    // leftover bytes for an address or a chain head.
    std::memset(table, 0, bytes);
    mPointerTracker.mAddressInfo = static_cast<FixedSizeIPointerTracker::AddressInfo*>(table);
    mIsCompatibleArchive = true;
    return true;
}

// The scalar reads and Bytes all come through here. The Value overloads read into a local and
// assign on success, so after a failure the caller's variable keeps its old value.
bool basic_binary_stream_iarchive::Raw(void* dst, u32 n) {
    if (mState != goodstate) return false;
    if (!mIstream.Read(dst, n)) {
        mState |= eofbit;
        Fail("archive truncated inside a value");
        return false;
    }
    return true;
}

void basic_binary_stream_iarchive::Value(u8& v) {
    u8 b;
    if (Raw(&b, 1)) v = b;
}
void basic_binary_stream_iarchive::Value(u16& v) {
    u8 b[2];
    if (Raw(b, 2)) v = u16((u32(b[0]) << 8) | b[1]);
}
void basic_binary_stream_iarchive::Value(u32& v) {
    u8 b[4];
    if (Raw(b, 4)) v = Be32(b);
}
void basic_binary_stream_iarchive::Value(s32& v) {
    u8 b[4];
    if (Raw(b, 4)) v = s32(Be32(b));
}
// The word is put in host order first, then its bits are copied unchanged: 3F 80 00 00 becomes
// 1.0f.
void basic_binary_stream_iarchive::Value(f32& v) {
    u8 b[4];
    if (!Raw(b, 4)) return;
    const u32 w = Be32(b);
    std::memcpy(&v, &w, 4);
}
void basic_binary_stream_iarchive::Value(bool& v) {
    u8 b;
    if (Raw(&b, 1)) v = b != 0;
}

// The offset is taken before the read, so an error points at the version word and not past it. The
// 0 returned on failure is also a valid version, so Good() has to tell them apart.
u32 basic_binary_stream_iarchive::Ver(u32 max) {
    const u32 at = mIstream.Tell();
    u32 v = 0;
    Value(v);
    if (!Good()) return 0;
    if (v > max) {
        FailAt("class version above its largest value", at);
        return 0;
    }
    return v;
}

void basic_binary_stream_iarchive::Value(Vector3& v) {
    Ver();
    Value(v.x);
    Value(v.y);
    Value(v.z);
}
void basic_binary_stream_iarchive::Value(Quaternion& q) {
    Ver();
    Value(q.x);
    Value(q.y);
    Value(q.z);
    Value(q.w);
}
void basic_binary_stream_iarchive::Value(Matrix44Affine& m) {
    Ver();
    Value(m.xAxis);
    Value(m.yAxis);
    Value(m.zAxis);
    Value(m.wAxis);
}
// Takes 36 bytes: its own version word, then two vectors of 16 bytes, each with a version word of
// its own.
void basic_binary_stream_iarchive::Bounds(Vector3& min, Vector3& max) {
    Ver();
    Value(min);
    Value(max);
}

void basic_binary_stream_iarchive::Numbers(u32* words, u32 count) {
    if (!Fits(count, 4, "number array")) return;
    for (u32 i = 0; i < count; ++i)
        Value(words[i]);
}

void basic_binary_stream_iarchive::Bytes(void* dst, u32 count) {
    Raw(dst, count);
}

void basic_binary_stream_iarchive::TrackInternalPointer() {
    if (mFileVersion != 1) return;
    u32 ignored;
    Value(ignored);
}

// With n = 0x40000000 and minBytes = 4 the product is 4 GiB; in 32 bits it would wrap to 0 and
// pass. A count of 0 fits even at the end of the data.
bool basic_binary_stream_iarchive::Fits(u64 n, u64 minBytes, const char* what) {
    if (!Good()) return false;
    if (n * minBytes > mIstream.Left()) {
        (void)what;
        Fail("archive truncated: a count needs more data than is left");
        return false;
    }
    return true;
}

void basic_binary_stream_iarchive::RefField(void* field, u32 kind) {
    const u32 at = mIstream.Tell();
    u32 id = 0;
    Value(id);
    if (!Good()) return;
    if (id == 0) {
        StoreLink(field, nullptr);
        return;
    }
    if (id >= mPointerTracker.mMaxAddrID) {
        // Records the table size this id would have needed: id 20000 gives 20001. The largest id
        // is kept as it is, because adding 1 would wrap to 0.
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
    // The first waiting ref set the kind, so a second ref expecting another kind is refused now,
    // before any object registers the id.
    if (e.mPtrChain && e.mKind != kind) {
        FailAt("ref names an object of the wrong type", at);
        return;
    }
    // Waits for the id: the field holds the old head, the head is the field.
    e.mKind = kind;
    // If A and then B wait for id 7, A holds null, B holds A's address and the head is B. A
    // waiting field must not move or be freed until the chain is resolved or cleared.
    StoreLink(field, e.mPtrChain);
    e.mPtrChain = field;
}

void basic_binary_stream_iarchive::RegisterAddress(void* address, u32 kind) {
    const u32 at = mIstream.Tell();
    u32 id = 0;
    Value(id);
    if (!Good()) return;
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
    // An id can be registered once; a second object would leave earlier and later refs pointing at
    // different addresses.
    if (e.mAddress) {
        FailAt("duplicate object id", at);
        return;
    }
    if (e.mPtrChain && e.mKind != kind) {
        FailAt("ref names an object of the wrong type", at);
        return;
    }
    e.mAddress = address;
    e.mKind = kind;
    for (void* f = e.mPtrChain; f;) {
        // The link lives in the field about to be overwritten, so it is read first. For the chain
        // B, A: B gets the address, then A, whose null link ends the walk.
        void* next = LoadLink(f);
        StoreLink(f, address);
        f = next;
    }
    e.mPtrChain = nullptr;
}

void basic_binary_stream_iarchive::FinishPointers() {
    FixedSizeIPointerTracker::AddressInfo* table = mPointerTracker.mAddressInfo;
    if (!table) return;
    for (u32 id = 0; id < mPointerTracker.mMaxAddrID; ++id) {
        if (!table[id].mPtrChain) continue;
        // The first waiting id reports the error and ends the Good() state, but the loop goes on
        // so that the other chains are cleared too.
        if (Good()) FailAt("unresolved ref: no object registers its id", mIstream.Tell());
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
