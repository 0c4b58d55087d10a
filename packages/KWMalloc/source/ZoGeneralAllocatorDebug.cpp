// Debug variant of the general heap allocator.
#include "KWMalloc/ZoGeneralAllocatorDebug.h"
#include "KWMalloc/ZoPoison.h"

#include <execinfo.h>

#include <cstring>

namespace Zo {
namespace Allocator {

namespace {

typedef GeneralAllocatorDebug GAD;

// A record is its data, then the id, then the length, so an area of records can only be walked
// from its end downwards. A size record with 4 bytes of data takes 4 + 4 = 8 bytes.
constexpr u32 kRecordTail = 2 * sizeof(u16); // id and data length after each record's data
// These two caps bound the cost of the fill checks in ReleaseBlock. Damage past the first 64 guard
// bytes or the first 256 bytes of the delayed-free fill is not noticed.
constexpr u32 kGuardCheckBytes = 64;
constexpr u32 kDelayedFillCheckBytes = 256;
constexpr u32 kTimeSize = sizeof(u32);
// The delayed-free list keeps its links and time in the user area: records
// start above at least this much of it.
constexpr u32 kMinUserArea = GeneralAllocatorDebug::kDelayedFreeLinkSize + kTimeSize;
// Gives the bytes set aside for the user, which may be more than was asked for. A 1-byte request
// still gets kMinUserArea bytes, so that the links and time written on a delayed free do not run
// into the records above. Whatever works out where the records may start has to use this and not
// the raw user size.
inline u32 UserArea(u32 nUserSize) {
    return nUserSize > kMinUserArea ? nUserSize : kMinUserArea;
}

// Copies byte by byte because record positions follow from data lengths and can be odd: a 25-byte
// guard leaves its neighbours unaligned.
u16 Load16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void Store16(u8* p, u16 v) {
    std::memcpy(p, &v, sizeof v);
}

void* HashAllocDefault(size_t n, void* ctx) {
    return static_cast<GeneralAllocator*>(ctx)->Malloc(u32(n), 0);
}
void HashFreeDefault(void* p, void* ctx) {
    static_cast<GeneralAllocator*>(ctx)->Free(p);
}

// Default clock in whole seconds. The value of the time policy is compared with this, so a
// replacement clock sets the unit of that value too.
u32 TimeDefault(void*) {
    return u32(OSGetTime() / OS_TIMER_CLOCK);
}

} // namespace

// What one allocation records, and where.
struct GAD::RecordPlan {
    u32 mnFlags;
    u32 mnGuardSize;
    u32 mnBlockBytes;    // record area in the block, length word excluded
    u32 mnSeparateBytes; // record area of the separate block
    bool mbSeparate;
};

// Public calls take the lock and then reach methods that take it again, such as Free through
// FreeDebugInternal to ClearDelayedFreeList, or CountMetrics to GetDebugData. The lock must
// therefore allow the same thread to enter it repeatedly.
#define GAD_LOCK() ScopedLock lockGuard_(this)

// ---------------------------------------------------------------- hash table
bool GAD::HashTable::ReHash(u32 nTableSizeNew) {
    if (nTableSizeNew < mnHashTableSizeMin) nTableSizeNew = mnHashTableSizeMin;
    HashPair** table =
        static_cast<HashPair**>(mpAllocationFunction(nTableSizeNew * sizeof(HashPair*), mpFunctionContext));
    if (!table) return false;
    std::memset(table, 0, nTableSizeNew * sizeof(HashPair*));
    mbReHashing = true;
    for (u32 i = 0; i < mnHashTableSize; ++i) {
        for (HashPair* p = mppHashTable[i]; p;) {
            HashPair* next = p->mpNext;
            // This must give the same bucket as Bucket() does for the new size, or Find and Remove
            // would look in the wrong chain. Dividing by 8 drops the low address bits, which
            // hardly differ between aligned blocks.
            const u32 b = u32((uptr(p->mpKey) / 8) % nTableSizeNew);
            p->mpNext = table[b];
            table[b] = p;
            p = next;
        }
    }
    // The old array can go only now, when every chain has been walked. It is null on the first
    // call from Insert.
    if (mppHashTable) mpFreeFunction(mppHashTable, mpFunctionContext);
    mppHashTable = table;
    mnHashTableSize = nTableSizeNew;
    mbReHashing = false;
    return true;
}

// Adds a pair without looking for an equal key, so callers must remove the old entry for an
// address before that address is inserted again. It returns false, with nothing added, when there
// is no table or no node to be had.
bool GAD::HashTable::Insert(const void* pKey, void* pValue) {
    if (!mppHashTable && !ReHash(mnHashTableSizeMin)) return false;
    // Grows at one element per bucket on average: with 64 buckets, the 65th insert first doubles
    // the table to 128. If that fails, the chains just get longer.
    if (mnHashElementCount >= mnHashTableSize) ReHash(mnHashTableSize * 2); // a failed grow still works
    HashPair* p = static_cast<HashPair*>(mpAllocationFunction(sizeof(HashPair), mpFunctionContext));
    if (!p) return false;
    // The bucket depends on the table size, so it is worked out after the possible grow above.
    const u32 b = Bucket(pKey);
    p->mpKey = pKey;
    p->mpValue = pValue;
    p->mpNext = mppHashTable[b];
    mppHashTable[b] = p;
    ++mnHashElementCount;
    return true;
}

void* GAD::HashTable::Find(const void* pKey) const {
    if (!mppHashTable) return nullptr;
    for (HashPair* p = mppHashTable[Bucket(pKey)]; p; p = p->mpNext)
        if (p->mpKey == pKey) return p->mpValue;
    return nullptr;
}

// Unlinks and frees the node but only hands back the value. The caller owns what the value points
// to; ReleaseBlock frees the separate block this way.
void* GAD::HashTable::Remove(const void* pKey) {
    if (!mppHashTable) return nullptr;
    // Walking the address of each link, not the node, lets the first node of a chain be unlinked
    // in the same way as a later one.
    for (HashPair** pp = &mppHashTable[Bucket(pKey)]; *pp; pp = &(*pp)->mpNext) {
        if ((*pp)->mpKey == pKey) {
            HashPair* p = *pp;
            void* v = p->mpValue;
            *pp = p->mpNext;
            mpFreeFunction(p, mpFunctionContext);
            --mnHashElementCount;
            return v;
        }
    }
    return nullptr;
}

// Frees nodes and array but not the values they hold. The table is then back in its empty state,
// and a later Insert would build a new array.
void GAD::HashTable::Clear() {
    if (!mppHashTable) return;
    for (u32 i = 0; i < mnHashTableSize; ++i)
        for (HashPair* p = mppHashTable[i]; p;) {
            HashPair* next = p->mpNext;
            mpFreeFunction(p, mpFunctionContext);
            p = next;
        }
    mpFreeFunction(mppHashTable, mpFunctionContext);
    mppHashTable = nullptr;
    mnHashTableSize = 0;
    mnHashElementCount = 0;
}

// ---------------------------------------------------------------- construction
GAD::GeneralAllocatorDebug(void* pInitialCore, u32 nInitialCoreSize, bool bShouldFreeInitialCore,
                           bool bShouldTrimInitialCore, CoreFreeFunction pCoreFreeFunction,
                           void* pCoreFreeFunctionContext)
    : GeneralAllocator(pInitialCore, nInitialCoreSize, bShouldFreeInitialCore, bShouldTrimInitialCore,
                       pCoreFreeFunction, pCoreFreeFunctionContext),
      mbInitializedDebug(true),
      mnDebugDataFlags(DebugDataFlag(kDebugDataIdSize) | DebugDataFlag(kDebugDataIdGuard)),
      mnNextDebugDataFlags(0), mpNextAllocationName(nullptr), mpNextAllocationFile(nullptr),
      mnNextAllocationLine(0), mnCurrentGroupId(0), mnPtrValidationDisabled(0), mfGuardSizeRatio(0.25f),
      mnMinGuardSize(8), mnMaxGuardSize(64), mDelayedFreePolicy(kDelayedFreePolicyNone),
      mDelayedFreePolicyValue(0), mDelayedFreeChunkListHead(), mDelayedFreeListSize(0), mDelayedFreeVolume(0),
      mbMetricsEnabled(true), mnAllocationCountHistorical(0), mAllocationMetrics(), mpAllocator(this),
      mnDebugDataLocationDefault(kDebugDataLocationBlock), mbHashTableEnabled(true), mHashTable(),
      mpTimeFunction(TimeDefault), mpTimeFunctionContext(nullptr) {
    // The list is circular with this head as its sentinel. A head that points to itself means
    // empty, which is the test ClearDelayedFreeList ends on, and it spares the link code any null
    // checks.
    mDelayedFreeChunkListHead.mpPrevChunk = mDelayedFreeChunkListHead.mpNextChunk =
        &mDelayedFreeChunkListHead;
    // Only the settings are made here; the bucket array is allocated by the first Insert, so a
    // heap that keeps its records in the blocks never pays for it.
    mHashTable.mnHashTableSizeMin = 64;
    mHashTable.mpAllocationFunction = HashAllocDefault;
    mHashTable.mpFreeFunction = HashFreeDefault;
    mHashTable.mpFunctionContext = this;
}

GAD::~GeneralAllocatorDebug() {
    // The delayed blocks must go first: ReleaseBlock still looks up their separate blocks in the
    // hash table, which is cleared below.
    ClearDelayedFreeList(kDelayedFreePolicyNone, 0);
    mHashTable.mpFunctionContext = mpAllocator;
    mHashTable.Clear();
    mbInitializedDebug = false;
}

void* GAD::AsInterface(u32 id) {
    if (id == kDebugTypeId) return this;
    return GeneralAllocator::AsInterface(id);
}

// The guard is a fraction of the user size, held between the two limits. A maximum below the
// minimum is raised to it: limits of 16 and 8 become 16 and 16.
void GAD::SetGuardSize(f32 fRatio, u32 nMin, u32 nMax) {
    mfGuardSizeRatio = fRatio;
    mnMinGuardSize = nMin;
    mnMaxGuardSize = nMax < nMin ? nMin : nMax;
}

void GAD::SetDelayedFreePolicy(DelayedFreePolicy policy, s32 nValue) {
    mDelayedFreePolicy = policy;
    mDelayedFreePolicyValue = nValue;
    ClearDelayedFreeList(policy, nValue);
}

// Affects later allocations only. Blocks that already exist keep their records where they are, and
// both reading and freeing look in either place.
void GAD::SetDefaultDebugDataLocation(DebugDataLocation location) {
    GAD_LOCK();
    mnDebugDataLocationDefault = location;
    mHashTable.mpFunctionContext = mpAllocator;
}

void GAD::SetTimeFunction(u32 (*pFunction)(void*), void* pContext) {
    mpTimeFunction = pFunction ? pFunction : TimeDefault;
    mpTimeFunctionContext = pContext;
}

u32 GAD::Now() const {
    return mpTimeFunction(mpTimeFunctionContext);
}

// ---------------------------------------------------------------- records
size_t GAD::GetDebugDataStatic(const void* pArea, size_t nAreaLength, u32 id, void* pDebugData,
                               size_t dataLength, size_t* pActualDataLength) {
    const u8* base = static_cast<const u8*>(pArea);
    size_t pos = nAreaLength;
    // Example: a 20-byte area holds a 4-byte size record and, below it, an 8-byte guard. At pos 20
    // the size record is read and its data starts at 20 - 4 - 4 = 12; at pos 12 the guard is read
    // and its data starts at 12 - 4 - 8 = 0, which ends the walk.
    while (pos >= kRecordTail) {
        const u16 len = Load16(base + pos - sizeof(u16));
        const u16 rid = Load16(base + pos - kRecordTail);
        if (len > pos - kRecordTail) break; // damaged area: stop rather than read outside it
        const size_t data = pos - kRecordTail - len;
        if (rid == id && id != kDebugDataIdNone) {
            if (pDebugData) std::memcpy(pDebugData, base + data, len < dataLength ? len : dataLength);
            if (pActualDataLength) *pActualDataLength = len;
            return len;
        }
        pos = data;
    }
    if (pActualDataLength) *pActualDataLength = 0;
    return 0;
}

// Writes a record into an area that ends at pAreaEnd and grows downwards, with nRoom free bytes
// below its start. It returns the new area length, or -1 if the record doesn't fit. The caller
// must store that length in the area's length word, or the new record stays invisible.
s32 GAD::SetDebugDataStatic(void* pAreaEnd, size_t nAreaLength, size_t nRoom, u32 id, const void* pDebugData,
                            size_t dataLength) {
    u8* end = static_cast<u8*>(pAreaEnd);
    u8* base = end - nAreaLength;
    size_t pos = nAreaLength;
    while (pos >= kRecordTail) {
        const u16 len = Load16(base + pos - sizeof(u16));
        const u16 rid = Load16(base + pos - kRecordTail);
        if (len > pos - kRecordTail) break;
        const size_t data = pos - kRecordTail - len;
        if (rid == id) {
            // The record keeps its old length when shorter data is written, and the rest is
            // zeroed. Shrinking it would break the walk, which finds the next record by that
            // length.
            if (dataLength <= len) {
                std::memcpy(base + data, pDebugData, dataLength);
                std::memset(base + data + dataLength, 0, len - dataLength);
                return s32(nAreaLength);
            }
            std::memset(base + data, 0, len); // too short: retire it, add anew below
            // The retired record keeps its length so that the walk can still step over it to the
            // records below. Lookups skip it because they refuse to match kDebugDataIdNone.
            Store16(base + pos - kRecordTail, kDebugDataIdNone);
            break;
        }
        pos = data;
    }
    const size_t need = dataLength + kRecordTail;
    // Area lengths are stored in 16 bits, so the area may not pass 0xFFFF bytes however much room
    // there is.
    if (need > nRoom || nAreaLength + need > 0xFFFF) return -1;
    u8* rec = base - need;
    std::memcpy(rec, pDebugData, dataLength);
    Store16(rec + dataLength, u16(id));
    Store16(rec + dataLength + sizeof(u16), u16(dataLength));
    return s32(nAreaLength + need);
}

// The length of the in-block records sits in the last two usable bytes of the chunk. It can be
// found from the chunk size alone, without knowing the user size, and the records lie directly
// below it.
u8* GAD::LengthWordOf(const void* pData) const {
    const Chunk* c = DataToChunk(pData);
    return static_cast<u8*>(const_cast<void*>(pData)) + ((c->mnSize & kSizeMask) - kChunkOverhead) -
           sizeof(u16);
}

void* GAD::SeparateBlockOf(const void* pData) const {
    return mHashTable.Find(pData);
}

size_t GAD::GetDebugDataLength(const void* pData, DebugDataLocation location, void** ppDebugData) const {
    if (!pData) return 0;
    if (location != kDebugDataLocationSeparate) {
        u8* lw = LengthWordOf(pData);
        const u16 len = Load16(lw);
        // An empty block area ends the search only if the caller asked for the block alone;
        // otherwise the separate block is tried next.
        if (len || location == kDebugDataLocationBlock) {
            if (ppDebugData) *ppDebugData = lw - len;
            return len;
        }
    }
    if (u8* sep = static_cast<u8*>(SeparateBlockOf(pData))) {
        // A separate block has its length word at the front and the records after it, the reverse
        // of the layout inside the user's block.
        if (ppDebugData) *ppDebugData = sep + sizeof(u16);
        return Load16(sep);
    }
    if (ppDebugData) *ppDebugData = nullptr;
    return 0;
}

size_t GAD::GetDebugData(const void* pData, u32 id, void* pDebugData, size_t dataLength,
                         size_t* pActualDataLength, DebugDataLocation location) const {
    GAD_LOCK();
    if (pActualDataLength) *pActualDataLength = 0;
    if (!pData) return 0;
    if (location != kDebugDataLocationSeparate) {
        u8* lw = LengthWordOf(pData);
        const u16 len = Load16(lw);
        // The area ends at the length word, so its start is found by stepping back over its
        // length.
        if (size_t n = GetDebugDataStatic(lw - len, len, id, pDebugData, dataLength, pActualDataLength))
            return n;
    }
    if (location != kDebugDataLocationBlock)
        if (u8* sep = static_cast<u8*>(SeparateBlockOf(pData)))
            return GetDebugDataStatic(sep + sizeof(u16), Load16(sep), id, pDebugData, dataLength,
                                      pActualDataLength);
    return 0;
}

bool GAD::SetDebugData(void* pData, u32 id, const void* pDebugData, size_t dataLength,
                       DebugDataLocation location) {
    GAD_LOCK();
    if (!pData) return false;
    if (location == kDebugDataLocationSeparate) {
        u8* sep = static_cast<u8*>(SeparateBlockOf(pData));
        if (!sep) return false;
        const u16 len = Load16(sep);
        // The separate block has no room to grow: only overwrites fit.
        const s32 r = SetDebugDataStatic(sep + sizeof(u16) + len, len, 0, id, pDebugData, dataLength);
        return r >= 0;
    }
    u8* lw = LengthWordOf(pData);
    const u16 len = Load16(lw);
    // The area may grow down to the end of the user data, known from the size record.
    u32 userSize = 0;
    size_t room = 0;
    // Without a size record in the block the end of the user data is unknown, so room stays 0 and
    // only overwrites succeed. Room is normally 0 as well when the block has a guard, since the
    // guard is stretched down to the user area.
    if (GetDebugDataStatic(lw - len, len, kDebugDataIdSize, &userSize, sizeof userSize, nullptr)) {
        u8* userEnd = static_cast<u8*>(pData) + UserArea(userSize);
        room = lw - len > userEnd ? size_t(lw - len - userEnd) : 0;
    }
    const s32 r = SetDebugDataStatic(lw, len, room, id, pDebugData, dataLength);
    if (r < 0) return false;
    Store16(lw, u16(r));
    return true;
}

// ---------------------------------------------------------------- allocation
void* GAD::Malloc(u32 nUserSize, u32 nAllocationFlags) {
    GAD_LOCK();
    return MallocDebugInternal(nUserSize, 0, 0, nAllocationFlags, false);
}

void* GAD::MallocAligned(u32 nUserSize, u32 nAlignment, u32 nAlignmentOffset, u32 nAllocationFlags) {
    GAD_LOCK();
    return MallocDebugInternal(nUserSize, nAlignment, nAlignmentOffset, nAllocationFlags, true);
}

// The name, file and line travel to MallocDebugInternal through the mnNext and mpNext members,
// under one lock so that no other thread's allocation picks them up. They are reset afterwards, or
// the next plain Malloc would be tagged with them.
void* GAD::MallocDebug(u32 nSize, u32 nAllocationFlags, u32 nDebugDataFlags, const char* pName,
                       const char* pFile, s32 nLine) {
    GAD_LOCK();
    mnNextDebugDataFlags = nDebugDataFlags;
    mpNextAllocationName = pName;
    mpNextAllocationFile = pFile;
    mnNextAllocationLine = nLine;
    void* p = MallocDebugInternal(nSize, 0, 0, nAllocationFlags, false);
    mnNextDebugDataFlags = 0;
    mpNextAllocationName = mpNextAllocationFile = nullptr;
    mnNextAllocationLine = 0;
    return p;
}

void* GAD::MallocAlignedDebug(u32 nSize, u32 nAlignment, u32 nAlignmentOffset, u32 nAllocationFlags,
                              u32 nDebugDataFlags, const char* pName, const char* pFile, s32 nLine) {
    GAD_LOCK();
    mnNextDebugDataFlags = nDebugDataFlags;
    mpNextAllocationName = pName;
    mpNextAllocationFile = pFile;
    mnNextAllocationLine = nLine;
    void* p = MallocDebugInternal(nSize, nAlignment, nAlignmentOffset, nAllocationFlags, true);
    mnNextDebugDataFlags = 0;
    mpNextAllocationName = mpNextAllocationFile = nullptr;
    mnNextAllocationLine = 0;
    return p;
}

// Does the work of all four allocation calls. It picks the records and sums their sizes, allocates
// user area, records and length word as one block, gets a separate block if needed, and then
// writes the records. A new record id needs a size in dataSize, a case in the switch and a place
// in kOrder. The caller must hold the lock.
void* GAD::MallocDebugInternal(u32 nUserSize, u32 nAlignment, u32 nAlignmentOffset, u32 flags,
                               bool bAligned) {
    // Which records, and how many bytes each takes.
    u32 want = mnDebugDataFlags | mnNextDebugDataFlags;
    if (!flags) want &= ~DebugDataFlag(kDebugDataIdFlags);
    // Name and place depend only on what this call supplies. Their bits in the default flags have
    // no effect, as a record without a name or file would hold nothing.
    if (mpNextAllocationName && *mpNextAllocationName)
        want |= DebugDataFlag(kDebugDataIdName);
    else
        want &= ~DebugDataFlag(kDebugDataIdName);
    if (mpNextAllocationFile)
        want |= DebugDataFlag(kDebugDataIdPlace);
    else
        want &= ~DebugDataFlag(kDebugDataIdPlace);

    void* stack[kMaxCallStackDepth];
    u32 stackDepth = 0;
    if (want & DebugDataFlag(kDebugDataIdCallStack)) stackDepth = u32(backtrace(stack, kMaxCallStackDepth));
    u32 guard = 0;
    if (want & DebugDataFlag(kDebugDataIdGuard)) {
        // With the initial settings of 0.25, 8 and 64, a request of 10 bytes gives 2, raised to 8;
        // 100 bytes give 25; 1000 bytes give 250, cut to 64.
        guard = u32(f32(nUserSize) * mfGuardSizeRatio);
        if (guard < mnMinGuardSize) guard = mnMinGuardSize;
        if (guard > mnMaxGuardSize) guard = mnMaxGuardSize;
        if (!guard) want &= ~DebugDataFlag(kDebugDataIdGuard);
    }
    // The offset is stored only if it isn't zero, and then the alignment is stored with it. For an
    // unaligned request the record has no data but still takes its tail.
    const u32 alignBytes = nAlignmentOffset ? 2 * sizeof(u32) : (nAlignment ? sizeof(u32) : 0);
    const size_t nameBytes =
        (want & DebugDataFlag(kDebugDataIdName)) ? std::strlen(mpNextAllocationName) + 1 : 0;
    auto dataSize = [&](u32 id) -> u32 {
        switch (id) {
        case kDebugDataIdAllocator:
            return sizeof(void*);
        case kDebugDataIdSize:
            return sizeof(u32);
        case kDebugDataIdFlags:
            return sizeof(u32);
        case kDebugDataIdAlignment:
            return alignBytes;
        case kDebugDataIdName:
            return u32(nameBytes);
        case kDebugDataIdPlace:
            return sizeof(const char*) + sizeof(s32);
        case kDebugDataIdCallStack:
            return stackDepth * u32(sizeof(void*));
        case kDebugDataIdOverhead:
            return sizeof(u32);
        case kDebugDataIdAllocationCount:
            return sizeof(u64);
        case kDebugDataIdAllocationTime:
            return sizeof(u32);
        case kDebugDataIdGuard:
            return guard;
        case kDebugDataIdSlack:
            return sizeof(u32);
        case kDebugDataIdGroup:
            return sizeof(s32);
        default:
            return 0;
        }
    };
    const bool separate = mbHashTableEnabled && mnDebugDataLocationDefault == kDebugDataLocationSeparate;
    u32 blockBytes = 0, sepBytes = 0;
    // The loop relies on Group being the highest record id; a higher one would not be counted. The
    // guard is always charged to the block, as it only works next to the user data.
    for (u32 id = 1; id <= kDebugDataIdGroup; ++id) {
        if (!(want & DebugDataFlag(id))) continue;
        const u32 n = dataSize(id) + kRecordTail;
        if (separate && id != kDebugDataIdGuard)
            sepBytes += n;
        else
            blockBytes += n;
    }
    // Record lengths are kept in 16 bits, hence the first limit. The second sum is done in 64 bits
    // so that a huge user size can't wrap around to a small block.
    if (blockBytes + sepBytes > 0xFFFF || u64(nUserSize) + blockBytes + sizeof(u16) > 0x7FFF0000)
        return nullptr;
    // With size and guard records, 100 user bytes need 8 + 29 = 37 record bytes and 2 for the
    // length word, so 139 in all, provided 100 is above kMinUserArea.
    const u32 total = UserArea(nUserSize) + blockBytes + sizeof(u16);

    void* p = nullptr;
    // If the heap is full, the blocks held back by delayed free are given up and the allocation is
    // tried once more. With nothing held back, a second try would be pointless.
    for (int attempt = 0; attempt < 2 && !p; ++attempt) {
        p = bAligned ? MallocAlignedInternal(total, nAlignment, nAlignmentOffset, flags)
                     : MallocInternal(total, flags);
        if (!p && (mDelayedFreeListSize == 0 || attempt)) return nullptr;
        if (!p) ClearDelayedFreeList(kDelayedFreePolicyNone, 0);
    }
    // The whole chunk is the debug layer's: user area, records, guard.
    ZO_UNPOISON(p, (DataToChunk(p)->mnSize & kSizeMask) - kChunkOverhead);
    u8* lw = LengthWordOf(p);
    Store16(lw, 0);
    // A fill value of 1 means no fill. The fill covers the record area too, so it has to come
    // before the records are written.
    if (mnFillNew != 1) std::memset(p, mnFillNew, size_t(lw - static_cast<u8*>(p)));

    u8* sep = nullptr;
    if (sepBytes) {
        // When this heap supplies the separate block, it is taken from MallocInternal. Going
        // through Malloc would give the bookkeeping block records of its own, and so a further
        // separate block.
        sep = static_cast<u8*>(mpAllocator == this ? MallocInternal(sepBytes + sizeof(u16), 0)
                                                   : mpAllocator->Malloc(sepBytes + sizeof(u16), 0));
        if (sep && mpAllocator == this)
            ZO_UNPOISON(sep, (DataToChunk(sep)->mnSize & kSizeMask) - kChunkOverhead);
        // A block is not handed out without its separate records: both blocks are given back and
        // the call fails. Nothing has been counted yet, so the metrics need no correction.
        if (!sep || !mHashTable.Insert(p, sep)) {
            if (sep) (mpAllocator == this ? FreeInternal(sep) : mpAllocator->Free(sep));
            ZO_POISON(p, (DataToChunk(p)->mnSize & kSizeMask) - kChunkOverhead);
            FreeInternal(p);
            return nullptr;
        }
        Store16(sep, 0);
    }

    const u32 chunkSize = DataToChunk(p)->mnSize & kSizeMask;
    // Guard last: it lies lowest in the block, right above the user data.
    static const u8 kOrder[] = {kDebugDataIdAllocator,      kDebugDataIdSize,     kDebugDataIdFlags,
                                kDebugDataIdAlignment,      kDebugDataIdName,     kDebugDataIdPlace,
                                kDebugDataIdCallStack,      kDebugDataIdOverhead, kDebugDataIdAllocationCount,
                                kDebugDataIdAllocationTime, kDebugDataIdSlack,    kDebugDataIdGroup,
                                kDebugDataIdGuard};
    for (const u32 rid : kOrder) {
        if (!(want & DebugDataFlag(rid))) continue;
        u8 buf[kMaxCallStackDepth * sizeof(void*) + 16];
        const void* data = buf;
        u32 n = dataSize(rid);
        switch (rid) {
        case kDebugDataIdAllocator: {
            const void* self = this;
            std::memcpy(buf, &self, sizeof self);
            break;
        }
        case kDebugDataIdSize:
            std::memcpy(buf, &nUserSize, sizeof nUserSize);
            break;
        case kDebugDataIdFlags:
            std::memcpy(buf, &flags, sizeof flags);
            break;
        case kDebugDataIdAlignment:
            std::memcpy(buf, &nAlignment, sizeof nAlignment);
            std::memcpy(buf + sizeof(u32), &nAlignmentOffset, sizeof nAlignmentOffset);
            break;
        case kDebugDataIdName:
            data = mpNextAllocationName;
            break;
        case kDebugDataIdPlace:
            // Only the file pointer is stored, not the text, so the string must outlive the block,
            // as a __FILE__ literal does. The name, by contrast, is copied.
            std::memcpy(buf, &mpNextAllocationFile, sizeof mpNextAllocationFile);
            std::memcpy(buf + sizeof mpNextAllocationFile, &mnNextAllocationLine,
                        sizeof mnNextAllocationLine);
            break;
        case kDebugDataIdCallStack:
            data = stack;
            break;
        case kDebugDataIdOverhead:
            std::memset(buf, 0, n);
            break;
        case kDebugDataIdAllocationCount:
            // The counter is raised after the records are written, so the first allocation is
            // recorded as number 0.
            std::memcpy(buf, &mnAllocationCountHistorical, n);
            break;
        case kDebugDataIdAllocationTime: {
            const u32 t = Now();
            std::memcpy(buf, &t, n);
            break;
        }
        case kDebugDataIdSlack: {
            // Everything in the chunk beyond the user's bytes and the chunk overhead, so the
            // records and length word count as slack as well as the rounding.
            const u32 slack = chunkSize - nUserSize - kChunkOverhead;
            std::memcpy(buf, &slack, n);
            break;
        }
        case kDebugDataIdGroup:
            std::memcpy(buf, &mnCurrentGroupId, n);
            break;
        default:
            break;
        }
        if (rid == kDebugDataIdGuard) {
            // Lowest of the block records, and stretched down over the slack
            // so the first byte written past the user data lands in it.
            const u16 len = Load16(lw);
            // Example: 100 user bytes in a chunk with 148 usable bytes put the length word at
            // offset 146. With an 8-byte size record above, room is 146 - 8 - 4 - 100 = 34, so a
            // 25-byte guard grows to 34 bytes and starts at exactly 100.
            const size_t room = size_t(lw - len - kRecordTail - (static_cast<u8*>(p) + UserArea(nUserSize)));
            if (room > n && room + kRecordTail + len <= 0xFFFF) n = u32(room);
            u8* rec = lw - len - (n + kRecordTail);
            // The guard is written by hand because its data is a fill, not a buffer to copy from.
            // The layout must stay the one SetDebugDataStatic writes.
            std::memset(rec, mnFillGuard, n);
            Store16(rec + n, kDebugDataIdGuard);
            Store16(rec + n + sizeof(u16), u16(n));
            Store16(lw, u16(len + n + kRecordTail));
            continue;
        }
        if (sep) { // stacked the same way, in a block sized for exactly these records
            const u16 len = Load16(sep);
            // Records are stacked down from the end of the block. As sepBytes is their exact sum,
            // the last one ends up right behind the length word at the front, where readers expect
            // the area to start.
            const s32 r = SetDebugDataStatic(sep + sizeof(u16) + sepBytes, len, sepBytes - len, rid, data, n);
            if (r >= 0) Store16(sep, u16(r));
        } else {
            const u16 len = Load16(lw);
            const s32 r = SetDebugDataStatic(lw, len, blockBytes - len, rid, data, n);
            if (r >= 0) Store16(lw, u16(r));
        }
    }
    ++mnAllocationCountHistorical;
    // Must come after the records and the hash entry are in place, since the amounts are read back
    // from them.
    CountMetrics(p, true);
    return p;
}

// Adds a block to the four metrics, or takes it out: whole chunk, chunk overhead, debug bytes and
// user bytes, in that order. The amounts are worked out from the block itself both times, so on a
// free its records must still be there.
void GAD::CountMetrics(void* p, bool bAlloc) {
    if (!mbMetricsEnabled) return;
    const u32 chunkSize = DataToChunk(p)->mnSize & kSizeMask;
    const u16 blockLen = Load16(LengthWordOf(p));
    // Fallback for blocks without a size record: whatever is neither overhead nor debug data
    // counts as the user's, rounding included.
    u32 userSize = chunkSize - kChunkOverhead - blockLen - sizeof(u16);
    u32 known = 0;
    u8* lw = LengthWordOf(p);
    if (GetDebugDataStatic(lw - blockLen, blockLen, kDebugDataIdSize, &known, sizeof known, nullptr) ||
        GetDebugData(p, kDebugDataIdSize, &known, sizeof known, nullptr, kDebugDataLocationSeparate))
        userSize = known;
    u32 debugBytes = blockLen + sizeof(u16);
    if (u8* sep = static_cast<u8*>(SeparateBlockOf(p))) debugBytes += Load16(sep) + sizeof(u16);
    const u64 amounts[4] = {chunkSize, kChunkOverhead, debugBytes, userSize};
    for (u32 i = 0; i < 4; ++i) {
        Metrics& m = mAllocationMetrics[i];
        if (bAlloc) {
            ++m.mnAllocationCount;
            ++m.mnAllocationCountHistorical;
            if (m.mnAllocationCount > m.mnAllocationCountMax) m.mnAllocationCountMax = m.mnAllocationCount;
            m.mnAllocationVolume += amounts[i];
            m.mnAllocationVolumeHistorical += amounts[i];
            if (m.mnAllocationVolume > m.mnAllocationVolumeMax)
                m.mnAllocationVolumeMax = m.mnAllocationVolume;
        } else {
            --m.mnAllocationCount;
            m.mnAllocationVolume -= amounts[i];
            ++m.mnFreeCountHistorical;
            m.mnFreeVolumeHistorical += amounts[i];
        }
    }
}

// ---------------------------------------------------------------- free
bool GAD::CheckFill(void* pData, const char* pText, const void* p, size_t n, u8 value) {
    if (MemoryFillCheck(p, n, value)) return true;
    char text[kFailureTextSize];
    size_t len = size_t(KWM_Snprintf(text, sizeof text, "%s%c", pText, mcTraceRecordDelimiter));
    // A cut-off text may report more than the buffer holds. Clamping keeps the description that
    // follows inside the buffer.
    if (len >= sizeof text) len = sizeof text - 1;
    DescribeChunk(DataToChunk(pData), text + len, sizeof text - len, false);
    AssertionFailure(text);
    return false;
}

void GAD::Free(void* pData) {
    GAD_LOCK();
    FreeDebugInternal(pData);
}

// Without a delay policy the block is released at once. Otherwise its user area is filled, it
// joins the end of the delayed list, and the policy then decides which old blocks really go back
// to the heap. Null is ignored, and the caller must hold the lock.
void GAD::FreeDebugInternal(void* pData) {
    if (!pData) return;
    if (mDelayedFreePolicy == kDelayedFreePolicyNone) {
        ReleaseBlock(pData, false, kDelayedFreePolicyNone);
        return;
    }
    u8* lw = LengthWordOf(pData);
    // The start of the records is the end of the fill, so guard and records survive until
    // ReleaseBlock checks and counts them.
    u8* userEnd = lw - Load16(lw);
    u8* fillStart = static_cast<u8*>(pData) + kDelayedFreeLinkSize;
    if (mDelayedFreePolicy == kDelayedFreePolicyTime) {
        const u32 t = Now();
        std::memcpy(fillStart, &t, kTimeSize); // the user area holds at least the link and this
        fillStart += kTimeSize;
    }
    if (userEnd > fillStart) std::memset(fillStart, mnFillDelayedFree, size_t(userEnd - fillStart));
    // Link through the chunk's list words; the chunk stays in use for the heap.
    Chunk* c = DataToChunk(pData);
    Chunk* head = &mDelayedFreeChunkListHead;
    // Blocks are added at the tail, just before the head, so the list stays in order of freeing
    // and the oldest is always next after the head.
    c->mpNextChunk = head;
    c->mpPrevChunk = head->mpPrevChunk;
    head->mpPrevChunk->mpNextChunk = c;
    head->mpPrevChunk = c;
    ++mDelayedFreeListSize;
    mDelayedFreeVolume += (c->mnSize & kSizeMask) - kChunkOverhead;
    // Freed for its user: any use from now on is caught.
    ZO_POISON(pData, (c->mnSize & kSizeMask) - kChunkOverhead);
    // Runs after the block has been queued, so the new block counts too: with the count policy and
    // a value of 0 it is released right away.
    ClearDelayedFreeList(mDelayedFreePolicy, mDelayedFreePolicyValue);
}

// Really gives a block back: checks the guard, and for a delayed block the fill, then updates the
// metrics, frees the separate block and finally the chunk. The policy only tells where the fill
// began.
void GAD::ReleaseBlock(void* pData, bool bDelayed, DelayedFreePolicy policy) {
    const u32 usable = (DataToChunk(pData)->mnSize & kSizeMask) - kChunkOverhead;
    ZO_UNPOISON(pData, usable);
    u8* lw = LengthWordOf(pData);
    const u16 len = Load16(lw);
    size_t guardLen = 0;
    const u8* area = lw - len;
    // Find the guard record's data in place.
    for (size_t pos = len; pos >= kRecordTail;) {
        const u16 n = Load16(area + pos - sizeof(u16));
        const u16 rid = Load16(area + pos - kRecordTail);
        if (n > pos - kRecordTail) break;
        pos -= kRecordTail + n;
        if (rid == kDebugDataIdGuard) {
            guardLen = n;
            // The check starts at the guard's lowest byte, nearest the user data, where an overrun
            // lands first.
            CheckFill(pData, "GeneralAllocatorDebug::VerifyGuardFill failure.", area + pos,
                      guardLen < kGuardCheckBytes ? guardLen : kGuardCheckBytes, mnFillGuard);
            break;
        }
    }
    if (bDelayed) {
        u8* start = static_cast<u8*>(pData) + kDelayedFreeLinkSize +
                    (policy == kDelayedFreePolicyTime ? kTimeSize : 0);
        u8* userEnd = lw - len;
        if (userEnd > start) {
            const size_t n = size_t(userEnd - start);
            CheckFill(pData, "GeneralAllocatorDebug::VerifyDelayedFreeFill failure.", start,
                      n < kDelayedFillCheckBytes ? n : kDelayedFillCheckBytes, mnFillDelayedFree);
        }
    }
    CountMetrics(pData, false);
    // The entry must go before the chunk does. The heap can hand out the same address again, and a
    // leftover entry would attach these old records to the new block.
    if (void* sep = mHashTable.Remove(pData)) {
        if (mpAllocator == this) {
            ZO_POISON(sep, (DataToChunk(sep)->mnSize & kSizeMask) - kChunkOverhead);
            FreeInternal(sep);
        } else {
            mpAllocator->Free(sep);
        }
    }
    ZO_POISON(pData, usable);
    FreeInternal(pData);
}

// Releases blocks from the oldest on until the policy says to keep one. The policy None empties
// the list, which the destructor and a failed allocation use whatever policy is set.
void GAD::ClearDelayedFreeList(DelayedFreePolicy policy, s32 value) {
    GAD_LOCK();
    ++mnPtrValidationDisabled;
    Chunk* head = &mDelayedFreeChunkListHead;
    const u32 now = policy == kDelayedFreePolicyTime ? Now() : 0;
    while (head->mpNextChunk != head) {
        Chunk* c = head->mpNextChunk; // the oldest
        void* p = ChunkToData(c);
        bool release = false;
        switch (policy) {
        case kDelayedFreePolicyNone:
            release = true;
            break;
        case kDelayedFreePolicyCount:
            // With a value of 2, the third queued block makes the size 3 and the oldest is
            // released. The signed 64-bit compare means a negative value releases everything.
            release = s64(mDelayedFreeListSize) > value;
            break;
        case kDelayedFreePolicyVolume:
            release = s64(mDelayedFreeVolume) > value;
            break;
        case kDelayedFreePolicyTime: {
            u32 t;
            std::memcpy(&t, static_cast<u8*>(p) + kDelayedFreeLinkSize, sizeof t);
            // A block freed at time 100 with a value of 5 goes once the clock reads 105.
            release = s64(t) + value <= s64(now); // held at least value seconds
            break;
        }
        }
        // Stopping here is enough, as the blocks behind this one were freed later.
        if (!release) break;
        // Unlinking and the volume update must come before ReleaseBlock: after it the chunk
        // belongs to the heap again and its links and size can't be relied on. The volume taken
        // off must match what FreeDebugInternal added.
        c->mpPrevChunk->mpNextChunk = c->mpNextChunk;
        c->mpNextChunk->mpPrevChunk = c->mpPrevChunk;
        --mDelayedFreeListSize;
        mDelayedFreeVolume -= (c->mnSize & kSizeMask) - kChunkOverhead;
        // Passes the policy in force, not the parameter. When None is given just to empty the
        // list, blocks queued by time still carry a stamp, which the check must not take for
        // damaged fill.
        ReleaseBlock(p, true, mDelayedFreePolicy);
    }
    --mnPtrValidationDisabled;
}

// ---------------------------------------------------------------- description
size_t GAD::DescribeChunk(const Chunk* pChunk, char* pBuffer, size_t nBufferLength,
                          bool bAppendLineEnd) const {
    size_t n = GeneralAllocator::DescribeChunk(pChunk, pBuffer, nBufferLength, false);
    if (!pBuffer || nBufferLength == 0) return n;
    // Moves n past the written piece but keeps it at most nBufferLength - 1. A full buffer thus
    // still leaves one byte for later pieces and for the final zero.
    auto append = [&](int w) {
        if (w > 0) n += size_t(w);
        if (n >= nBufferLength) n = nBufferLength - 1;
    };
    const void* p = ChunkToData(pChunk);
    const char fd = mcTraceFieldDelimiter;
    u32 flags = 0;
    if (GetDebugData(p, kDebugDataIdFlags, &flags, sizeof flags, nullptr))
        append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "flags:%s%s%c",
                            (flags & kAllocationFlagHigh) ? " high" : "",
                            (flags & kAllocationFlagEndFit) ? " end-fit" : "", fd));
    char name[128];
    size_t nameLen = 0;
    if (GetDebugData(p, kDebugDataIdName, name, sizeof name - 1, &nameLen)) {
        // GetDebugData reports the full record length even when it copied less. A 200-byte name is
        // cut to 127 bytes, with the zero at index 127.
        name[nameLen < sizeof name - 1 ? nameLen : sizeof name - 1] = 0;
        append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "name: %s%c", name, fd));
    }
    u8 place[sizeof(const char*) + sizeof(s32)];
    if (GetDebugData(p, kDebugDataIdPlace, place, sizeof place, nullptr)) {
        const char* file;
        s32 line;
        std::memcpy(&file, place, sizeof file);
        std::memcpy(&line, place + sizeof file, sizeof line);
        append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "loc: %s, %d%c", file ? file : "", line, fd));
    }
    void* stack[kMaxCallStackDepth];
    size_t stackLen = 0;
    if (GetDebugData(p, kDebugDataIdCallStack, stack, sizeof stack, &stackLen)) {
        append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "stack: "));
        // The record's length, not the array size, tells how many frames were captured.
        for (size_t i = 0; i < stackLen / sizeof(void*) && i < kMaxCallStackDepth; ++i)
            append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "0x%08llx ",
                                (unsigned long long)uptr(stack[i])));
        append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "%c", fd));
    }
    if (bAppendLineEnd) append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "%c", mcTraceRecordDelimiter));
    pBuffer[n] = 0;
    return n;
}

} // namespace Allocator
} // namespace Zo
