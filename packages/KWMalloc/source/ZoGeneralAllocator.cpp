// General heap allocator.
#include "KWMalloc/ZoPoison.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "LLAssert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zo {
namespace Allocator {

namespace {

typedef GeneralAllocator::Chunk Chunk;
typedef GeneralAllocator GA;

constexpr u32 kAlign = GA::kChunkAlignment;
constexpr u32 kMinChunk = GA::kMinChunkSize;
constexpr u32 kHeader = GA::kChunkHeaderSize;
constexpr u32 kFastFlags = GA::kChunkFlagFastBin | GA::kChunkFlagInternal;
// Largest request served; keeps every size computation inside 32 bits.
constexpr u32 kMaxRequest = GA::kMaxChunkSize - 4 * 0x10000;
// Aligned-path placement search limits.
constexpr uptr kPlacementLowDistance = 0x140000;
constexpr u32 kPlacementLowestTopLimit = 0x1400000;
// A free chunk this large becomes the new top at once when searching for one.
constexpr u32 kNewTopQuickSize = 8192;
constexpr u32 kTrimMinChunk = 0x10000;

// Bin of a chunk size, from a table up to kBinTableLimit: sizes come in no
// order a branch on small against large could learn.
constexpr u32 kBinTableLimit = 90112;
struct BinTable {
    u8 mBin[kBinTableLimit / kAlign];
    constexpr BinTable() : mBin() {
        for (u32 k = 0; k < kBinTableLimit / kAlign; ++k)
            mBin[k] = u8(GA::BinIndex(k * kAlign));
    }
};
constexpr BinTable kBinTable;
inline u32 BinOf(u32 s) {
    if (s >= kBinTableLimit) [[unlikely]]
        return GA::BinIndex(s);
    return kBinTable.mBin[s / kAlign];
}

inline u32 SizeOf(const Chunk* c) {
    return c->mnSize & GA::kSizeMask;
}
inline Chunk* At(const void* p, uptr off) {
    return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<const char*>(p)) + off);
}
inline Chunk* Next(const Chunk* c) {
    return At(c, SizeOf(c));
}
inline Chunk* Prev(const Chunk* c) {
    return reinterpret_cast<Chunk*>(const_cast<char*>(reinterpret_cast<const char*>(c)) - c->mnPriorSize);
}
inline bool PrevInUse(const Chunk* c) {
    return c->mnSize & GA::kChunkFlagPrevInUse;
}
inline bool InUse(const Chunk* c) {
    return Next(c)->mnSize & GA::kChunkFlagPrevInUse;
}
inline void SetInUse(Chunk* c) {
    Next(c)->mnSize |= GA::kChunkFlagPrevInUse;
}
// The same for a chunk whose size is known: the header above can be fetched
// without waiting for this one.
inline void SetInUse(Chunk* c, u32 size) {
    At(c, size)->mnSize |= GA::kChunkFlagPrevInUse;
}
// Marks c free with size s: footer in the chunk above, its prev-in-use bit off.
inline void SetFree(Chunk* c, u32 s, u32 prevBits) {
    c->mnSize = s | prevBits | GA::kChunkFlagFree;
    Chunk* n = At(c, s);
    n->mnPriorSize = s;
    n->mnSize &= ~GA::kChunkFlagPrevInUse;
}
// The same where the chunk above already records a free neighbour (a piece
// split off a free chunk): a store only, no read of that distant header.
inline void SetFreeKeepNext(Chunk* c, u32 s, u32 prevBits) {
    c->mnSize = s | prevBits | GA::kChunkFlagFree;
    At(c, s)->mnPriorSize = s;
}
// cond ? a : b without a branch: the order of a bin's chunks comes in no
// pattern a branch could learn.
inline Chunk* Pick(bool cond, Chunk* a, Chunk* b) {
    const uptr m = uptr(0) - uptr(cond);
    return reinterpret_cast<Chunk*>((reinterpret_cast<uptr>(a) & m) | (reinterpret_cast<uptr>(b) & ~m));
}
inline uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}
inline uptr RoundUp(uptr v, uptr a) {
    return (v + a - 1) & ~(a - 1);
}
inline uptr RoundDown(uptr v, uptr a) {
    return v & ~(a - 1);
}
// Chunks sit kHeader below a kAlign boundary so user pointers are aligned.
inline uptr ChunkAlignUp(uptr v) {
    return RoundUp(v + kHeader, kAlign) - kHeader;
}

// Both neighbours must point back at c: a broken link stops here, before
// the unlink writes through it.
inline void Unlink(Chunk* c) {
    LL_ASSERT(c->mpPrevChunk->mpNextChunk == c && c->mpNextChunk->mpPrevChunk == c);
    c->mpPrevChunk->mpNextChunk = c->mpNextChunk;
    c->mpNextChunk->mpPrevChunk = c->mpPrevChunk;
}
// Places x on c's back side (the side its mpPrevChunk points to). With c the
// list head that is the front of the list.
inline void InsertBackSide(Chunk* c, Chunk* x) {
    x->mpNextChunk = c;
    x->mpPrevChunk = c->mpPrevChunk;
    c->mpPrevChunk->mpNextChunk = x;
    c->mpPrevChunk = x;
}
// A bin's front holds chunks above the fence, its back chunks below it; at
// each end sits a chunk far from the top (see FileChunk).
inline Chunk* Front(Chunk* head) {
    return head->mpPrevChunk;
}
inline Chunk* Back(Chunk* head) {
    return head->mpNextChunk;
}

void AssertionFailureDefault(const char* pExpression, void*) {
    std::fprintf(stderr, "GeneralAllocator assertion failure: %s\n", pExpression ? pExpression : "");
    OSFatal("GeneralAllocator: heap corrupted");
}

} // namespace

#define GA_LOCK() ScopedLock lockGuard_(this)
#define GA_LOCK_ENTRY() ScopedEntryLock lockGuard_(this)

// ---------------------------------------------------------------- shared helpers
int KWM_Snprintf(char* pBuffer, size_t nBufferSize, const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    const int n = std::vsnprintf(pBuffer, nBufferSize, pFormat, args);
    va_end(args);
    return n;
}

size_t GetDataPreview(const void* pDataVoid, size_t nSize, char* pBuffer, wchar_t* pBufferW,
                      size_t nBufferLength) {
    if (nBufferLength == 0) return 0;
    static const char kHex[] = "0123456789abcdef";
    const u8* data = static_cast<const u8*>(pDataVoid);
    size_t n = 0;
    auto put = [&](char ch) {
        if (pBuffer) pBuffer[n] = ch;
        if (pBufferW) pBufferW[n] = wchar_t(ch);
        ++n;
    };
    if (nBufferLength >= 5 && data) {
        size_t count = (nBufferLength - 2) / 4;
        if (count > nSize) count = nSize;
        for (size_t i = 0; i < count; ++i) {
            put(kHex[data[i] >> 4]);
            put(kHex[data[i] & 15]);
            put(' ');
        }
        put('\t');
        for (size_t i = 0; i < count; ++i) {
            const u8 ch = data[i];
            put((ch < 32 || ch >= 127 || ch == '"' || ch == '\'') ? '.' : char(ch));
        }
    }
    if (pBuffer) pBuffer[n] = 0;
    if (pBufferW) pBufferW[n] = 0;
    return n;
}

void TraceFunctionDefault(const char* pTraceText, void*) {
    if (pTraceText) std::printf("%s\n", pTraceText);
}

bool MemoryFillCheck(const void* p, size_t nSize, u8 nValue) {
    const u8* b = static_cast<const u8*>(p);
    for (size_t i = 0; i < nSize; ++i)
        if (b[i] != nValue) return false;
    return true;
}

// ---------------------------------------------------------------- construction
GeneralAllocator::GeneralAllocator(void* pInitialCore, u32 nInitialCoreSize, bool bShouldFreeInitialCore,
                                   bool bShouldTrimInitialCore, CoreFreeFunction pCoreFreeFunction,
                                   void* pCoreFreeFunctionContext)
    : mbInitialized(false), mnMaxFastBinChunkSize(0), mpFastBinArray(), mpBinArray(), mBinBitmap(),
      mSideBitmap(), mpTopChunk(nullptr), mHeadCoreBlock(), mpHighFence(nullptr),
      mbHighFenceInternallyDisabled(false), mbSystemAllocEnabled(true), mnCheckChunkReentrancyCount(0),
      mcTraceFieldDelimiter('\t'), mcTraceRecordDelimiter('\n'),
      mAutoHeapValidationLevel(kHeapValidationLevelNone), mnAutoHeapValidationFrequency(0),
      mnAutoHeapValidationEventCount(0), mbHeapValidationActive(false), mnMMapCount(0), mnMMapMallocTotal(0),
      mnMMapMaxAllowed(0x10000), mnMMapThreshold(0x20000), mbMMapTopDown(false), mHeadMMapChunk(),
      mpMallocFailureFunction(nullptr), mpMallocFailureFunctionContext(nullptr),
      mnMaxMallocFailureCount(kDefaultMaxMallocFailureCount),
      mpAssertionFailureFunction(AssertionFailureDefault), mpAssertionFailureFunctionContext(nullptr),
      mpTraceFunction(TraceFunctionDefault), mpTraceFunctionContext(nullptr),
      mnTrimThreshold(kDefaultTrimThreshold), mnTopPad(kDefaultTopPad), mpInitialTopChunk(nullptr),
      mnPageSize(kDefaultPageSize), mnNewCoreSize(kDefaultNewCoreSize),
      mnCoreIncrementSize(kDefaultCoreIncrementSize), mbTraceInternalMemory(false), mpMutex(nullptr),
      mpMutexData(), mbMutexCreated(false), mnLockDepth(0), mLockOwner(0), mnLockUsers(0), mLockWait(),
      mCoreRangeLow(~uptr(0)), mCoreRangeHigh(0), mDummyTopChunk(), mnFillFree(0xDD), mnFillDelayedFree(0xDE),
      mnFillNew(0xCD), mnFillGuard(0xAB), mnFillUnusedCore(0xFE), mpName(""), mNotifyInitState(0) {
    Init(pInitialCore, nInitialCoreSize, bShouldFreeInitialCore, bShouldTrimInitialCore, pCoreFreeFunction,
         pCoreFreeFunctionContext);
}

GeneralAllocator::~GeneralAllocator() {
    Shutdown();
}

// A thread that finds the lock taken sleeps until its owner lets it go.
void GeneralAllocator::LockWait() const {
    OSWaitSemaphore(&mLockWait);
}

void GeneralAllocator::LockWake() const {
    OSSignalSemaphore(&mLockWait);
}

void GeneralAllocator::ResetBins() {
    mnMaxFastBinChunkSize = RequestToChunkSize(kDefaultMaxFastBinRequest);
    for (Chunk*& f : mpFastBinArray)
        f = nullptr;
    for (u32 i = 1; i < kBinCount; ++i) {
        Chunk* head = BinHead(i);
        head->mpPrevChunk = head->mpNextChunk = head;
    }
    for (u32& w : mBinBitmap)
        w = 0;
    ResetSideBitmaps();
    mDummyTopChunk = Chunk();
    mpInitialTopChunk = &mDummyTopChunk;
    mpTopChunk = mpInitialTopChunk;
    mHeadCoreBlock = CoreBlock();
    mHeadCoreBlock.mpPrevCoreBlock = mHeadCoreBlock.mpNextCoreBlock = &mHeadCoreBlock;
    mpHighFence = nullptr;
    mbHighFenceInternallyDisabled = false;
    mnMMapCount = 0;
    mnMMapMallocTotal = 0;
    mnMMapMaxAllowed = 0x10000;
    mnMMapThreshold = 0x20000;
    mbMMapTopDown = false;
    mHeadMMapChunk.mpPrevChunk = mHeadMMapChunk.mpNextChunk = &mHeadMMapChunk;
    mnTrimThreshold = kDefaultTrimThreshold;
    mnTopPad = kDefaultTopPad;
    mnPageSize = kDefaultPageSize;
}

bool GeneralAllocator::Init(void* pInitialCore, u32 nInitialCoreSize, bool bShouldFreeInitialCore,
                            bool bShouldTrimInitialCore, CoreFreeFunction pCoreFreeFunction,
                            void* pCoreFreeFunctionContext) {
    if (!mbInitialized) {
        // Bins first, then the mutex: making the host mutex may itself
        // allocate through operator new, which may land here.
        ResetBins();
        if (mnNewCoreSize == 0) { // zero state: construction has not run yet
            mnNewCoreSize = kDefaultNewCoreSize;
            mnCoreIncrementSize = kDefaultCoreIncrementSize;
            mnMaxMallocFailureCount = kDefaultMaxMallocFailureCount;
            mbSystemAllocEnabled = true;
            mpAssertionFailureFunction = AssertionFailureDefault;
            mpTraceFunction = TraceFunctionDefault;
            mcTraceFieldDelimiter = '\t';
            mcTraceRecordDelimiter = '\n';
            mnFillFree = 0xDD;
            mnFillDelayedFree = 0xDE;
            mnFillNew = 0xCD;
            mnFillGuard = 0xAB;
            mnFillUnusedCore = 0xFE;
            if (!mpName) mpName = "";
        }
        mbInitialized = true;
        SetOption(kOptionEnableThreadSafety, 1);
    }
    if (pInitialCore || nInitialCoreSize)
        AddCore(pInitialCore, nInitialCoreSize, bShouldFreeInitialCore, bShouldTrimInitialCore,
                pCoreFreeFunction, pCoreFreeFunctionContext);
    if (mNotifyInitState == 0) mNotifyInitState = 1; // no init callbacks are registered in this system
    return true;
}

bool GeneralAllocator::Shutdown() {
    if (mNotifyInitState) mNotifyInitState = 0;
    OSMutex* m = Lock();
    if (mbInitialized) {
        mbInitialized = false;
        if (mnMaxFastBinChunkSize) ClearFastBins();
        CoreBlock* head = &mHeadCoreBlock;
        while (head->mpPrevCoreBlock != head) {
            CoreBlock* cb = head->mpPrevCoreBlock;
            UnlinkCore(cb);
            if (cb->mbShouldFree || cb->mbShouldFreeOnShutdown) ReleaseCore(cb);
        }
        // Nothing may point into released memory afterwards.
        ResetBins();
    }
    mpMutex = nullptr;
    Unlock(m);
    if (mbMutexCreated) {
        mbMutexCreated = false;
        OSDestroySemaphore(&mLockWait);
    }
    return true;
}

// ---------------------------------------------------------------- options and hooks
void GeneralAllocator::SetOption(s32 option, s32 nValue) {
    const u32 v = u32(nValue);
    switch (option) {
    case kOptionEnableThreadSafety:
        if (nValue) {
            if (!mpMutex) {
                if (!mbMutexCreated) {
                    OSInitSemaphore(&mLockWait, 0);
                    mbMutexCreated = true;
                }
                mpMutex = &mpMutexData;
            }
        } else if (mpMutex) {
            OSMutex* m = Lock();
            mpMutex = nullptr;
            Unlock(m);
        }
        break;
    case kOptionEnableSystemAlloc:
        mbSystemAllocEnabled = nValue != 0;
        break;
    case kOptionNewCoreSize:
        mnNewCoreSize = v ? u32(RoundUp(v, mnPageSize)) : kDefaultNewCoreSize;
        if (mnNewCoreSize == 0) mnNewCoreSize = mnPageSize;
        break;
    case kOptionCoreIncrementSize:
        mnCoreIncrementSize = v ? u32(RoundUp(v, mnPageSize)) : kDefaultCoreIncrementSize;
        if (mnCoreIncrementSize > mnNewCoreSize) mnCoreIncrementSize = mnNewCoreSize;
        break;
    case kOptionMaxFastBinRequestSize: {
        GA_LOCK();
        ClearFastBins();
        mnMaxFastBinChunkSize = v ? RequestToChunkSize(v < kMaxFastBinRequest ? v : kMaxFastBinRequest) : 0;
        break;
    }
    case kOptionTrimThreshold:
        mnTrimThreshold = v;
        break;
    case kOptionTopPad:
        mnTopPad = v;
        break;
    case kOptionMMapThreshold:
        mnMMapThreshold = v;
        break;
    case kOptionMMapMaxAllowed:
        mnMMapMaxAllowed = v;
        break;
    case kOptionMMapTopDown:
        mbMMapTopDown = nValue != 0;
        break;
    case kOptionTraceInternalMemory:
        mbTraceInternalMemory = nValue != 0;
        break;
    case kOptionMaxMallocFailureCount:
        mnMaxMallocFailureCount = v;
        break;
    default:
        break;
    }
}

void GeneralAllocator::SetMallocFailureFunction(MallocFailureFunction pFunction, void* pContext) {
    mpMallocFailureFunction = pFunction;
    mpMallocFailureFunctionContext = pContext;
}

void GeneralAllocator::SetAssertionFailureFunction(AssertionFailureFunction pFunction, void* pContext) {
    mpAssertionFailureFunction = pFunction ? pFunction : AssertionFailureDefault;
    mpAssertionFailureFunctionContext = pContext;
}

void GeneralAllocator::SetTraceFunction(TraceFunction pFunction, void* pContext) {
    mpTraceFunction = pFunction ? pFunction : TraceFunctionDefault;
    mpTraceFunctionContext = pContext;
}

void GeneralAllocator::AssertionFailure(const char* pExpression) const {
    mpAssertionFailureFunction(pExpression, mpAssertionFailureFunctionContext);
}

void* GeneralAllocator::AsInterface(u32 id) {
    return id == kTypeId ? this : nullptr;
}

// ---------------------------------------------------------------- bins
// A bin holds the chunks above the fence toward its front, those below it
// toward its back. A chunk farther from the top than the one at its side's
// end takes that end, else it goes just inside it.
// On the low side the links a new chunk takes are known without reading its
// neighbours (the back chunk links back to the head, the chunk past it back
// to the back chunk), so filing there only stores into them.
static inline void InsertInBin(Chunk* head, Chunk* c, bool bHigh) {
    if (bHigh) {
        Chunk* p = Front(head);
        InsertBackSide(Pick((p == head) | (c > p), head, p), c);
        return;
    }
    Chunk* p = Back(head);
    Chunk* before = head;
    Chunk* after = p;
    if (p != head && c > p) {
        before = p;
        after = p->mpNextChunk;
    }
    c->mpPrevChunk = before;
    c->mpNextChunk = after;
    before->mpNextChunk = c;
    after->mpPrevChunk = c;
}

// Files a free chunk at its side's end of its bin when it lies farther from
// the top than the chunk there (above it on the high side, below it on the
// low side), else just inside that chunk. No walk, and the end a search
// reads holds a chunk far from the top: the farthest one filed since the
// end was last taken. Inline: every free and every split runs it.
[[gnu::always_inline]] inline void GeneralAllocator::FileChunk(Chunk* c, u32 size) {
    const u32 i = BinOf(size);
    Chunk* head = BinHead(i);
    const bool high = PassesFence(c, size, true);
    InsertInBin(head, c, high);
    const u32 bit = 1u << (i & 31);
    mBinBitmap[i >> 5] |= bit;
    if (PassesFence(c, size, false)) mSideBitmap[0][i >> 5] |= bit;
    if (high) mSideBitmap[1][i >> 5] |= bit;
}

void GeneralAllocator::FileFreeChunk(Chunk* c) {
    FileChunk(c, SizeOf(c));
}

// The fence moved past binned chunks (the top went to another core, or a
// large part of it went): files every bin's chunks again by their new side.
void GeneralAllocator::RegroupBins() {
    for (u32 i = 1; i < kBinCount; ++i) {
        Chunk* head = BinHead(i);
        Chunk* c = Back(head);
        head->mpPrevChunk = head->mpNextChunk = head;
        while (c != head) {
            Chunk* next = c->mpNextChunk;
            InsertInBin(head, c, PassesFence(c, SizeOf(c), true));
            c = next;
        }
    }
    ResetSideBitmaps();
}

void GeneralAllocator::ResetSideBitmaps() {
    for (u32 w = 0; w < kBinCount / 32; ++w)
        mSideBitmap[0][w] = mSideBitmap[1][w] = mBinBitmap[w];
}

bool GeneralAllocator::PassesFence(const Chunk* c, u32 size, bool bHigh) const {
    const char* p = reinterpret_cast<const char*>(c);
    return bHigh ? p + size >= mpHighFence : p < mpHighFence;
}

// A binned chunk lies outside the top. While the old and the new fence both
// lie strictly inside the new top, every such chunk stays on its side of the
// fence and the side bitmaps hold; otherwise they start again from the bins.
void GeneralAllocator::SetNewTopChunk(Chunk* c) {
    char* const old = mpHighFence;
    mpTopChunk = c;
    if (c == mpInitialTopChunk) {
        mpHighFence = nullptr;
        ResetSideBitmaps();
        return;
    }
    char* const base = reinterpret_cast<char*>(c);
    mpHighFence = base + RoundDown(SizeOf(c) / 2, kAlign);
    if (!(old > base && old < base + SizeOf(c) && mpHighFence > base)) RegroupBins();
}

void GeneralAllocator::ClearFastBins() {
    if (mnMaxFastBinChunkSize == 0) {
        Init();
        return;
    }
    const u32 limit = mnMaxFastBinChunkSize & ~1u;
    for (u32 k = 0; k < kFastBinCount && (k + 2) * kAlign <= limit; ++k) {
        Chunk* c = mpFastBinArray[k];
        mpFastBinArray[k] = nullptr;
        while (c) {
            Chunk* next = c->mpNextChunk;
            c->mnSize &= ~kFastFlags;
            MergeAndPlace(c, SizeOf(c));
            c = next;
        }
    }
    mnMaxFastBinChunkSize &= ~1u;
}

// Takes a binned chunk off its bin. When it was the bin's only chunk (both
// its links name the head) the bin's bits go at once, so searches meet no
// empty bin. The head names the bin, so no size is looked up, and which
// chunk empties its bin follows no pattern: no branch.
[[gnu::always_inline]] inline void GeneralAllocator::UnlinkBinned(Chunk* c) {
    Chunk* const below = c->mpPrevChunk;
    const bool last = below == c->mpNextChunk;
    Unlink(c);
    // The head's bin when last; any bin (and no bit cleared) otherwise.
    const u32 i = u32((Addr(below) - Addr(BinHead(0))) / (2 * sizeof(Chunk*))) & (kBinCount - 1);
    const u32 keep = ~((u32(0) - u32(last)) & (1u << (i & 31)));
    mBinBitmap[i >> 5] &= keep;
    mSideBitmap[0][i >> 5] &= keep;
    mSideBitmap[1][i >> 5] &= keep;
}

// Merges a chunk that is leaving use with its free neighbours and files it.
// Inline in the free path; the other callers take MergeAndPlace.
[[gnu::always_inline]] inline Chunk* GeneralAllocator::MergeAndPlaceInline(Chunk* c, u32 size) {
    // Both neighbours are found from c's own header: the one above, and the
    // size of the one below from its footer, so neither header's load waits
    // for the other's.
    Chunk* const next = At(c, size);
    bool top = false;
    if (!PrevInUse(c)) {
        Chunk* prev = Prev(c);
        LL_ASSERT(SizeOf(prev) == c->mnPriorSize); // the free chunk below: header and footer agree
        size += c->mnPriorSize;
        if (prev == mpTopChunk)
            top = true;
        else
            UnlinkBinned(prev);
        c = prev;
    }
    // A free chunk above (the top or a binned one) already left the header
    // past it recording a free neighbour: only the footer there changes, a
    // store that waits on no read of that header.
    bool nextFree = true;
    if (next == mpTopChunk) {
        size += SizeOf(next);
        top = true;
    } else if (next->mnSize & kChunkFlagFree) {
        LL_ASSERT(!InUse(next) && At(next, SizeOf(next))->mnPriorSize == SizeOf(next));
        size += SizeOf(next);
        UnlinkBinned(next);
    } else
        nextFree = false;
    if (nextFree)
        SetFreeKeepNext(c, size, c->mnSize & kChunkFlagPrevInUse);
    else
        SetFree(c, size, c->mnSize & kChunkFlagPrevInUse);
    if (top)
        SetNewTopChunk(c);
    else
        FileChunk(c, size);
    return c;
}

Chunk* GeneralAllocator::MergeAndPlace(Chunk* c, u32 size) {
    return MergeAndPlaceInline(c, size);
}

// ---------------------------------------------------------------- allocation
Chunk* GeneralAllocator::TakeFromTop(u32 nb, bool bHigh) {
    Chunk* top = mpTopChunk;
    const u32 tsize = SizeOf(top);
    if (top == mpInitialTopChunk || tsize < nb + kMinChunk) return nullptr;
    LL_ASSERT(At(top, tsize)->mnPriorSize == tsize && !(At(top, tsize)->mnSize & kChunkFlagPrevInUse));
    const u32 rest = tsize - nb;
    if (!bHigh) {
        Chunk* newTop = At(top, nb);
        top->mnSize = nb | (top->mnSize & kChunkFlagPrevInUse);
        SetFreeKeepNext(newTop, rest, kChunkFlagPrevInUse);
        SetNewTopChunk(newTop);
        return top;
    }
    Chunk* c = At(top, rest);
    SetFreeKeepNext(top, rest, top->mnSize & kChunkFlagPrevInUse);
    c->mnSize = nb; // the top below is free
    SetInUse(c);
    SetNewTopChunk(top);
    return c;
}

// Serves nb from a chunk taken off its bin, from the end that faces away
// from the top (a high request takes the high end), so the rest, filed
// again, lies toward the top and can merge back into it. With ppRest, the
// rest of a high split is left to the caller to file (null when none).
[[gnu::always_inline]] inline Chunk* GeneralAllocator::SplitChunk(Chunk* c, u32 size, u32 nb, bool bHigh,
                                                                  Chunk** ppRest) {
    if (size - nb < kMinChunk) {
        c->mnSize &= ~kChunkFlagFree;
        SetInUse(c, size);
        return c;
    }
    const u32 rest = size - nb;
    if (bHigh) {
        Chunk* r = At(c, rest);
        c->mnSize = rest | (c->mnSize & kChunkFlagPrevInUse) | kChunkFlagFree;
        r->mnPriorSize = rest;
        r->mnSize = nb; // the chunk below is free
        SetInUse(r, nb);
        if (ppRest)
            *ppRest = c;
        else
            FileChunk(c, rest);
        return r;
    }
    Chunk* r = At(c, nb);
    c->mnSize = nb | (c->mnSize & kChunkFlagPrevInUse);
    // r's header already records c in use: stores only, no read of r.
    SetFreeKeepNext(r, rest, kChunkFlagPrevInUse);
    FileChunk(r, rest);
    return c;
}

// Inlined into MallocInternal, which every allocation runs; the retry calls
// it through MallocChunkOutOfLine.
template <bool high>
[[gnu::always_inline]] inline Chunk* GeneralAllocator::MallocChunkSide(u32 nb, u32 flags, Chunk** ppRest) {
    const bool small = nb < kMinLargeChunkSize;
    Chunk* c;
    if (flags & kAllocationFlagTopFirst) {
        if ((c = TakeFromTop(nb, high))) return c;
    }
    // Fast bins: low requests only.
    if (!high && nb <= (mnMaxFastBinChunkSize & ~1u)) {
        Chunk*& bin = mpFastBinArray[nb / kAlign - 2];
        if ((c = bin)) {
            LL_ASSERT(SizeOf(c) == nb && (c->mnSize & kChunkFlagFastBin));
            bin = c->mpNextChunk;
            c->mnSize &= ~kFastFlags;
            return c;
        }
    }
    const u32 idx = BinOf(nb);
    if (!small & bool(mnMaxFastBinChunkSize & 1)) ClearFastBins();

    // Address-ordered good fit: of the chunks at this side's end of the first
    // two bins from nb's own that hold a fitting chunk, take the one farther
    // from the top (the higher for a high request, the lower for a low one).
    // Allocations pack toward the far ends of the core, and what is freed
    // near the top drains back into it.
    for (;;) {
        const u32* const side = mSideBitmap[high];
        Chunk* best = nullptr;
        u32 i = idx;
        if (!small) { // nb's own bin spans sizes: the first from this side's end that fits
            if (side[i >> 5] & (1u << (i & 31))) {
                Chunk* head = BinHead(i);
                for (c = high ? Front(head) : Back(head); c != head;
                     c = high ? c->mpPrevChunk : c->mpNextChunk) {
                    const u32 size = SizeOf(c);
                    if (size >= nb) {
                        if (PassesFence(c, size, high)) best = c;
                        break;
                    }
                }
            }
            ++i;
        }
        // Walks the side's bitmap a word at a time; a bit found stale (its bin
        // empty, or its end chunk on the other side) is cleared for good.
        u32 w = i >> 5;
        u32 word = w < kBinCount / 32 ? side[w] & (~0u << (i & 31)) : 0;
        for (;;) {
            while (!word) {
                if (++w >= kBinCount / 32) goto searched;
                word = side[w];
            }
            i = (w << 5) + __builtin_ctz(word);
            word &= word - 1;
            const u32 bit = 1u << (i & 31);
            Chunk* head = BinHead(i);
            c = high ? Front(head) : Back(head);
            if (c == head) {
                mBinBitmap[w] &= ~bit;
                mSideBitmap[0][w] &= ~bit;
                mSideBitmap[1][w] &= ~bit;
                continue;
            }
            // The bin's end on this side: if that chunk misses the fence, all
            // do. A chunk starting above the fence passes without its header
            // being read.
            if (high ? reinterpret_cast<char*>(c) < mpHighFence && !PassesFence(c, SizeOf(c), true)
                     : !PassesFence(c, 0, false)) {
                mSideBitmap[high][w] &= ~bit;
                continue;
            }
            if (best) {
                if (high ? c > best : c < best) best = c;
                break;
            }
            best = c;
        }
    searched:
        if (best) {
            LL_ASSERT(SizeOf(best) >= nb && At(best, SizeOf(best))->mnPriorSize == SizeOf(best));
            const u32 size = SizeOf(best);
            UnlinkBinned(best);
            return SplitChunk(best, size, nb, high, ppRest);
        }

        if ((c = TakeFromTop(nb, high))) return c;
        if (mnMaxFastBinChunkSize & 1) {
            ClearFastBins();
            continue;
        }
        break;
    }
    if ((flags & kAllocationFlagRetry) && mbSystemAllocEnabled) return ExtendCoreInternal(nb);
    return nullptr;
}

[[gnu::always_inline]] inline Chunk* GeneralAllocator::MallocChunk(u32 nb, u32 flags, Chunk** ppRest) {
    return flags & kAllocationFlagHigh ? MallocChunkSide<true>(nb, flags, ppRest)
                                       : MallocChunkSide<false>(nb, flags, ppRest);
}

// Inlined into the public entry points as well, saving them a call.
[[gnu::always_inline]] inline void* GeneralAllocator::MallocInline(u32 nSize, u32 flags, Chunk** ppRest) {
    if (nSize > kMaxRequest) return nullptr;
    if (!mbInitialized) Init();
    const u32 nb = RequestToChunkSize(nSize);
    if (Chunk* c = MallocChunk(nb, flags & ~kAllocationFlagRetry, ppRest)) return ChunkToData(c);
    return MallocRetry(nSize, nb, flags);
}

void* GeneralAllocator::MallocInternal(u32 nSize, u32 flags) {
    return MallocInline(nSize, flags);
}

Chunk* GeneralAllocator::MallocChunkOutOfLine(u32 nb, u32 flags) {
    return MallocChunk(nb, flags);
}

// The first try failed: retry from the other side, then let the failure hook
// make room and start again.
void* GeneralAllocator::MallocRetry(u32 nSize, u32 nb, u32 flags) {
    const u32 other = (flags & kAllocationFlagHigh)
                          ? (flags & ~(kAllocationFlagHigh | kAllocationFlagEndFit | kAllocationFlagTopFirst))
                          : ((flags | kAllocationFlagHigh) & ~kAllocationFlagTopFirst);
    // The hook, and a core taken from the system, run other code.
    if (HoldsElided()) MakeHoldsReal();
    u32 failures = 0;
    for (;;) {
        if (Chunk* c = MallocChunkOutOfLine(nb, other | kAllocationFlagRetry)) return ChunkToData(c);
        if (!mpMallocFailureFunction || failures >= mnMaxMallocFailureCount) return nullptr;
        // The hook may free memory from other threads: release the mutex fully.
        const s32 depth = mnLockDepth;
        OSMutex* m = mpMutex;
        for (s32 i = 0; i < depth; ++i)
            Unlock(m);
        const bool again = mpMallocFailureFunction(this, nSize, nSize + 64, mpMallocFailureFunctionContext);
        for (s32 i = 0; i < depth; ++i)
            Lock();
        if (!again) return nullptr;
        ++failures;
        if (Chunk* c = MallocChunkOutOfLine(nb, flags & ~kAllocationFlagRetry)) return ChunkToData(c);
    }
}

// Carves an aligned chunk of at least nb out of the free chunk c (already off
// its list); pieces left below and above are filed, except a lower piece of
// the top, which stays the top.
Chunk* GeneralAllocator::CarveAligned(Chunk* c, u32 size, u32 nb, u32 align, u32 offset, bool bHigh,
                                      bool bIsTop) {
    const uptr start = Addr(c), end = start + size;
    uptr q;
    if (bHigh) {
        q = RoundDown(end - nb + kHeader + offset, align) - kHeader - offset;
        if (q != start && q - start < kMinChunk) q -= align;
    } else {
        q = RoundUp(start + kHeader + offset, align) - kHeader - offset;
        if (q != start && q - start < kMinChunk) q += align;
    }
    if (q < start || q + nb > end) return nullptr;
    u32 n = u32(end - q) - (end - q - nb >= kMinChunk ? u32(end - q - nb) : 0);
    if (bIsTop && q == start) return nullptr; // the top would vanish
    const u32 prevBits = c->mnSize & kChunkFlagPrevInUse;
    Chunk* r = reinterpret_cast<Chunk*>(q);
    if (q != start) {
        SetFree(c, u32(q - start), prevBits);
        r->mnSize = n;
        if (!bIsTop) FileFreeChunk(c);
    } else
        r->mnSize = n | prevBits;
    if (q + n < end) {
        Chunk* t = At(r, n);
        SetFree(t, u32(end - q - n), kChunkFlagPrevInUse);
        FileFreeChunk(t);
    } else
        SetInUse(r);
    if (bIsTop) SetNewTopChunk(c);
    return r;
}

Chunk* GeneralAllocator::PlacementSearch(u32 nb, u32 align, u32 offset, u32 flags) {
    const bool high = flags & kAllocationFlagHigh;
    const uptr top = Addr(mpTopChunk);
    Chunk* lower = nullptr;
    Chunk* upper = nullptr;
    auto consider = [&](Chunk* c) {
        const u32 size = SizeOf(c);
        if (size < nb) return;
        uptr q = RoundUp(Addr(c) + kHeader + offset, align) - kHeader - offset;
        if (q != Addr(c) && q - Addr(c) < kMinChunk) q += align;
        if (q + nb > Addr(c) + size) return;
        if (Addr(c) + kPlacementLowDistance < top && (!lower || c < lower)) lower = c;
        if (Addr(c) >= top && (!upper || c > upper)) upper = c;
    };
    for (u32 i = BinIndex(nb); i < kBinCount; ++i) {
        Chunk* head = BinHead(i);
        for (Chunk* c = head->mpNextChunk; c != head; c = c->mpNextChunk)
            consider(c);
    }
    if (mpTopChunk != mpInitialTopChunk && SizeOf(mpTopChunk) > kPlacementLowestTopLimit)
        flags &= ~kAllocationFlagUseLowest;
    Chunk* pick = nullptr;
    bool carveHigh = false;
    if (high && upper) {
        pick = upper;
        carveHigh = true;
    } else if (lower && (!high || (flags & kAllocationFlagUseLowest)))
        pick = lower;
    if (pick) {
        Unlink(pick);
        Chunk* r = CarveAligned(pick, SizeOf(pick), nb, align, offset, carveHigh, false);
        if (!r) FileFreeChunk(pick); // cannot happen: the fit was checked
        return r;
    }
    if (high && mpTopChunk != mpInitialTopChunk && SizeOf(mpTopChunk) >= offset + nb + align + kMinChunk)
        return CarveAligned(mpTopChunk, SizeOf(mpTopChunk), nb, align, offset, true, true);
    return nullptr;
}

void* GeneralAllocator::MallocAlignedInternal(u32 nSize, u32 align, u32 offset, u32 flags) {
    if (align <= kAlign && offset == 0 && !(flags & kAllocationFlagAlwaysAlign))
        return MallocInternal(nSize, flags);
    if (align < kAlign) align = kAlign;
    if (align & (align - 1)) {
        if (align > 0x40000000) return nullptr;
        align = 1u << (32 - __builtin_clz(align));
    }
    offset = u32(RoundUp(offset, kAlign));
    if (nSize > kMaxRequest || u64(nSize) + align + offset + kMinChunk > kMaxRequest) return nullptr;
    if (!mbInitialized) Init();
    const u32 nb = RequestToChunkSize(nSize);
    offset &= align - 1; // only the phase matters

    if ((flags & (kAllocationFlagEndFit | kAllocationFlagBestFit)) ==
        (kAllocationFlagEndFit | kAllocationFlagBestFit)) {
        if (Chunk* r = PlacementSearch(nb, align, offset, flags)) return ChunkToData(r);
    }

    // The pieces cut off below and above merge and file at once, past the
    // free path's fast bins: held there they would stand between the block
    // and the top.
    // A high request cut from the top end of a binned chunk leaves the rest
    // below it unfiled: the piece cut off below joins it before either is
    // filed, instead of the rest being filed and taken out again.
    Chunk* rest = nullptr;
    void* mem = MallocInline(nb + align + kMinChunk + offset, flags, &rest);
    if (!mem) return nullptr;
    Chunk* c = DataToChunk(mem);
    u32 size = SizeOf(c);
    if ((Addr(mem) + offset) & (align - 1)) {
        uptr q = RoundUp(Addr(mem) + offset, align) - offset;
        if (q - Addr(mem) < kMinChunk) q += align;
        const u32 lead = u32(q - Addr(mem));
        Chunk* r = DataToChunk(reinterpret_cast<void*>(q));
        r->mnSize = (size - lead) | kChunkFlagPrevInUse;
        c->mnSize = lead | (c->mnSize & kChunkFlagPrevInUse);
        if (rest) {
            const u32 merged = SizeOf(rest) + lead;
            SetFree(rest, merged, rest->mnSize & kChunkFlagPrevInUse);
            FileChunk(rest, merged);
            rest = nullptr;
        } else
            MergeAndPlace(c, lead);
        c = r;
        size -= lead;
    }
    if (rest) FileFreeChunk(rest); // filed where the split would have filed it
    if (size - nb >= kMinChunk) {
        Chunk* t = At(c, nb);
        c->mnSize = nb | (c->mnSize & kChunkFlagPrevInUse);
        t->mnSize = (size - nb) | kChunkFlagPrevInUse;
        MergeAndPlace(t, size - nb);
    }
    return ChunkToData(c);
}

// ---------------------------------------------------------------- free
// Inline, so the owned-free path runs it without another call.
[[gnu::always_inline]] inline void GeneralAllocator::FreeChunkOf(void* pData) {
    if (!pData) return;
    Chunk* c = DataToChunk(pData);
    const u32 size = SizeOf(c);
    // Freed twice: it waits in a fast bin, or the chunk above records it free.
    LL_ASSERT(!(c->mnSize & kChunkFlagFastBin) && ((c->mnSize & kChunkFlagMMapped) || InUse(c)));
    if (size <= (mnMaxFastBinChunkSize & ~1u) && reinterpret_cast<char*>(c) < mpHighFence) {
        Chunk*& bin = mpFastBinArray[size / kAlign - 2];
        c->mpNextChunk = bin;
        bin = c;
        c->mnSize |= kFastFlags;
        mnMaxFastBinChunkSize |= 1;
        return;
    }
    if (c->mnSize & kChunkFlagMMapped) return;
    c = MergeAndPlaceInline(c, size);
    const u32 merged = SizeOf(c);
    if (merged >= kTrimMinChunk && SizeOf(Next(c)) < kMinChunk && merged >= mnTrimThreshold)
        TrimCore(mnTopPad);
}

void GeneralAllocator::FreeInternal(void* pData) {
    FreeChunkOf(pData);
}

// Cuts an in-use chunk of the given size down to nb, freeing a tail that can
// stand as a chunk.
void GeneralAllocator::FreeTail(Chunk* c, u32 size, u32 nb) {
    if (size - nb < kMinChunk) return;
    Chunk* t = At(c, nb);
    c->mnSize = nb | (c->mnSize & kChunkFlagPrevInUse);
    t->mnSize = (size - nb) | kChunkFlagPrevInUse;
    FreeInternal(ChunkToData(t));
}

void* GeneralAllocator::ReallocInternal(void* pData, u32 nNewSize, u32 flags) {
    if (!pData) {
        void* p = MallocInternal(nNewSize, flags);
        if (p) ZO_UNPOISON(p, nNewSize);
        return p;
    }
    if (nNewSize > kMaxRequest) return nullptr;
    Chunk* c = DataToChunk(pData);
    const u32 size = SizeOf(c);
    const u32 nb = RequestToChunkSize(nNewSize);
    // Poisoned as a whole here; a block that stays gets its new size back.
    ZO_POISON(pData, size - kChunkOverhead);
    if (nb <= size) {
        FreeTail(c, size, nb);
        ZO_UNPOISON(pData, nNewSize);
        return pData;
    }
    Chunk* next = At(c, size);
    if (next == mpTopChunk && size + SizeOf(next) >= nb + kMinChunk) {
        const u32 rest = size + SizeOf(next) - nb;
        c->mnSize = nb | (c->mnSize & kChunkFlagPrevInUse);
        Chunk* newTop = At(c, nb);
        SetFree(newTop, rest, kChunkFlagPrevInUse);
        SetNewTopChunk(newTop);
        ZO_UNPOISON(pData, nNewSize);
        return pData;
    }
    if (next != mpTopChunk && !InUse(next) && size + SizeOf(next) >= nb) {
        const u32 total = size + SizeOf(next);
        Unlink(next);
        c->mnSize = total | (c->mnSize & kChunkFlagPrevInUse);
        SetInUse(c);
        FreeTail(c, total, nb);
        ZO_UNPOISON(pData, nNewSize);
        return pData;
    }
    void* p = MallocInternal(nNewSize, flags);
    if (!p) {
        ZO_UNPOISON(pData, size - kChunkOverhead);
        return nullptr;
    }
    const u32 old = size - kChunkOverhead;
    ZO_UNPOISON(p, old > nNewSize ? old : nNewSize);
    ZO_UNPOISON(pData, old);
    std::memcpy(p, pData, old);
    ZO_POISON(pData, old);
    if (old > nNewSize) ZO_POISON(static_cast<char*>(p) + nNewSize, old - nNewSize);
    FreeInternal(pData);
    return p;
}

void* GeneralAllocator::CallocInternal(u32 nElementCount, u32 nElementSize, u32 flags) {
    const u64 total = u64(nElementCount) * nElementSize;
    if (total > kMaxRequest) return nullptr;
    void* p = MallocInternal(u32(total), flags);
    if (p) {
        const u32 usable = SizeOf(DataToChunk(p)) - kChunkOverhead;
        ZO_UNPOISON(p, usable);
        std::memset(p, 0, usable);
        ZO_POISON(static_cast<char*>(p) + total, usable - u32(total));
    }
    return p;
}

void* GeneralAllocator::Malloc(u32 nSize, u32 nAllocationFlags) {
    GA_LOCK_ENTRY();
    void* p = MallocInline(nSize, nAllocationFlags);
    if (p) ZO_UNPOISON(p, nSize);
    return p;
}

void* GeneralAllocator::MallocAligned(u32 nSize, u32 nAlignment, u32 nAlignmentOffset, u32 nAllocationFlags) {
    GA_LOCK_ENTRY();
    void* p =
        nAlignment <= kAlign && nAlignmentOffset == 0 && !(nAllocationFlags & kAllocationFlagAlwaysAlign)
            ? MallocInline(nSize, nAllocationFlags)
            : MallocAlignedInternal(nSize, nAlignment, nAlignmentOffset, nAllocationFlags);
    if (p) ZO_UNPOISON(p, nSize);
    return p;
}

void GeneralAllocator::Free(void* pData) {
    GA_LOCK_ENTRY();
    if (pData) ZO_POISON(pData, SizeOf(DataToChunk(pData)) - kChunkOverhead);
    FreeInternal(pData);
}

bool GeneralAllocator::FreeIfInCore(void* pData) {
    GA_LOCK_ENTRY();
    if (!FindCoreBlock(pData)) return false;
    if (pData) ZO_POISON(pData, SizeOf(DataToChunk(pData)) - kChunkOverhead);
    FreeChunkOf(pData);
    return true;
}

// ---------------------------------------------------------------- cores
Chunk* GeneralAllocator::LinkCore(void* pCore, u32 nSize, bool bShouldFree, bool bShouldFreeOnShutdown,
                                  bool bShouldTrim, CoreFreeFunction pFreeFunction, void* pFreeContext) {
    const uptr base = Addr(pCore);
    const uptr first = ChunkAlignUp(base + sizeof(CoreBlock));
    const uptr end = RoundDown(base + nSize, kAlign);
    if (end < first + kMinChunk + kFenceSize) return nullptr;
    CoreBlock* cb = static_cast<CoreBlock*>(pCore);
    if (base < mCoreRangeLow.load(std::memory_order_relaxed))
        mCoreRangeLow.store(base, std::memory_order_relaxed);
    if (base + nSize > mCoreRangeHigh.load(std::memory_order_relaxed))
        mCoreRangeHigh.store(base + nSize, std::memory_order_relaxed);
    cb->mpCore = reinterpret_cast<char*>(first);
    cb->mnSize = nSize;
    cb->mnReservedSize = nSize;
    cb->mbMMappedMemory = false;
    cb->mbShouldFree = bShouldFree;
    cb->mbShouldFreeOnShutdown = bShouldFreeOnShutdown;
    cb->mbShouldTrim = bShouldTrim;
    cb->mpCoreFreeFunction = pFreeFunction;
    cb->mpCoreFreeFunctionContext = pFreeContext;
    CoreBlock* head = &mHeadCoreBlock;
    cb->mpNextCoreBlock = head;
    cb->mpPrevCoreBlock = head->mpPrevCoreBlock;
    head->mpPrevCoreBlock->mpNextCoreBlock = cb;
    head->mpPrevCoreBlock = cb;

    const u32 csize = u32(end - kFenceSize - first);
    Chunk* c = reinterpret_cast<Chunk*>(first);
    c->mnPriorSize = 0;
    Chunk* fence1 = At(c, csize);
    Chunk* fence2 = At(fence1, kAlign);
    fence2->mnPriorSize = kAlign;
    fence2->mnSize = kHeader | kChunkFlagPrevInUse;
    fence1->mnSize = kAlign;
    SetFree(c, csize, kChunkFlagPrevInUse);
    // Nothing of a new core is handed out yet.
    ZO_POISON(pCore, nSize);
    return c;
}

void GeneralAllocator::UnlinkCore(CoreBlock* cb) {
    // The core goes back to its owner as ordinary memory.
    ZO_UNPOISON(cb, cb->mnSize);
    cb->mpPrevCoreBlock->mpNextCoreBlock = cb->mpNextCoreBlock;
    cb->mpNextCoreBlock->mpPrevCoreBlock = cb->mpPrevCoreBlock;
    cb->mpPrevCoreBlock = cb->mpNextCoreBlock = nullptr;
}

void GeneralAllocator::ReleaseCore(CoreBlock* cb) {
    if (cb->mpCoreFreeFunction)
        cb->mpCoreFreeFunction(this, cb, cb->mnSize, cb->mpCoreFreeFunctionContext);
    else
        std::free(cb);
}

bool GeneralAllocator::AddCore(void* pCore, u32 nCoreSize, bool bShouldFreeCore, bool bShouldTrimCore,
                               CoreFreeFunction pCoreFreeFunction, void* pCoreFreeFunctionContext) {
    GA_LOCK();
    if (!mbInitialized) Init();
    Chunk* c;
    if (pCore) {
        if (nCoreSize < 64) return false;
        nCoreSize = u32(RoundDown(RoundDown(nCoreSize, mnPageSize), kAlign));
        c = LinkCore(pCore, nCoreSize, bShouldFreeCore, bShouldFreeCore, bShouldTrimCore, pCoreFreeFunction,
                     pCoreFreeFunctionContext);
        if (!c) return false; // too small once rounded
    } else {
        if (nCoreSize == 0) return false;
        if (!(c = AddCoreInternal(nCoreSize))) return false;
    }
    if (mpTopChunk != mpInitialTopChunk) FileFreeChunk(mpTopChunk);
    if (mbHighFenceInternallyDisabled)
        mpTopChunk = c;
    else
        SetNewTopChunk(c);
    return true;
}

Chunk* GeneralAllocator::AddCoreInternal(u32 nMinSize) {
    const u64 minRounded = RoundUp(nMinSize, mnPageSize);
    u64 size = RoundUp(mnNewCoreSize, mnPageSize);
    if (size < minRounded) size = minRounded;
    if (size > 0xFFFFF000u) return nullptr;
    void* p = nullptr;
    while (!(p = std::malloc(size_t(size)))) {
        size = size * 3 / 4;
        if (size < minRounded) return nullptr;
    }
    const bool hadCore = mHeadCoreBlock.mpPrevCoreBlock != &mHeadCoreBlock;
    Chunk* c = LinkCore(p, u32(size), hadCore, true, hadCore, nullptr, nullptr);
    if (!c) {
        std::free(p);
        return nullptr;
    }
    if (hadCore) mbHighFenceInternallyDisabled = true;
    return c;
}

Chunk* GeneralAllocator::ExtendCoreInternal(u32 nb) {
    // Room for the core record, alignment, a remainder and the fences.
    const u32 overhead = u32(sizeof(CoreBlock)) + kAlign + kMinChunk + kFenceSize;
    Chunk* c = AddCoreInternal(nb + overhead);
    if (!c) return nullptr;
    if (mpTopChunk != mpInitialTopChunk) FileFreeChunk(mpTopChunk);
    const u32 size = SizeOf(c);
    Chunk* rest = At(c, nb);
    c->mnSize = nb | kChunkFlagPrevInUse;
    SetFree(rest, size - nb, kChunkFlagPrevInUse);
    if (mbHighFenceInternallyDisabled)
        mpTopChunk = rest;
    else
        SetNewTopChunk(rest);
    return c;
}

const GeneralAllocator::CoreBlock* GeneralAllocator::FindCoreBlock(const void* p) const {
    const CoreBlock* head = &mHeadCoreBlock;
    for (const CoreBlock* cb = head->mpPrevCoreBlock; cb != head; cb = cb->mpPrevCoreBlock) {
        if (Addr(p) >= Addr(cb) && Addr(p) < Addr(cb) + cb->mnSize) return cb;
    }
    return nullptr;
}

u32 GeneralAllocator::TrimCore(u32) {
    GA_LOCK();
    u32 released = 0;
    CoreBlock* head = &mHeadCoreBlock;
    for (CoreBlock* cb = head->mpPrevCoreBlock; cb != head;) {
        CoreBlock* older = cb->mpPrevCoreBlock;
        if (cb->mbShouldFree) {
            Chunk* c = reinterpret_cast<Chunk*>(cb->mpCore);
            const Chunk* fence = Next(c);
            if (!InUse(c) && SizeOf(fence) < kMinChunk) {
                const bool wasTop = c == mpTopChunk;
                if (!wasTop) Unlink(c);
                released += cb->mnSize;
                UnlinkCore(cb);
                ReleaseCore(cb);
                if (wasTop) FindAndSetNewTopChunk();
            }
        }
        cb = older;
    }
    return released;
}

void GeneralAllocator::FindAndSetNewTopChunk() {
    Chunk* best = nullptr;
    bool found = false;
    CoreBlock* head = &mHeadCoreBlock;
    for (CoreBlock* cb = head->mpPrevCoreBlock; cb != head && !found; cb = cb->mpPrevCoreBlock) {
        for (Chunk* c = reinterpret_cast<Chunk*>(cb->mpCore); SizeOf(c) >= kMinChunk; c = Next(c)) {
            if (InUse(c)) continue;
            if (SizeOf(c) > kNewTopQuickSize || SizeOf(Next(c)) < kMinChunk) {
                best = c;
                found = true;
                break;
            }
            if (!best || SizeOf(c) > SizeOf(best)) best = c;
        }
    }
    if (best) {
        Unlink(best);
        SetNewTopChunk(best);
    } else
        SetNewTopChunk(mpInitialTopChunk);
}

// ---------------------------------------------------------------- queries
const void* GeneralAllocator::ValidateAddress(const void* pAddress, s32 addressType) const {
    if (Addr(pAddress) < mCoreRangeLow.load(std::memory_order_relaxed) ||
        Addr(pAddress) >= mCoreRangeHigh.load(std::memory_order_relaxed))
        return nullptr;
    GA_LOCK();
    const CoreBlock* cb = FindCoreBlock(pAddress);
    if (!cb) return nullptr;
    if (addressType == kAddressTypeOwned) return pAddress;
    for (const Chunk* c = reinterpret_cast<const Chunk*>(cb->mpCore); SizeOf(c) >= kMinChunk; c = Next(c)) {
        const uptr data = Addr(ChunkToData(c));
        const uptr next = Addr(c) + SizeOf(c);
        if (Addr(pAddress) >= next) continue;
        if (!InUse(c) || (c->mnSize & kChunkFlagFastBin)) return nullptr;
        if (addressType == kAddressTypeSpecific) return Addr(pAddress) == data ? pAddress : nullptr;
        return Addr(pAddress) >= data ? reinterpret_cast<const void*>(data) : nullptr;
    }
    return nullptr;
}

u32 GeneralAllocator::GetCoreBlockCount() const {
    GA_LOCK();
    u32 n = 0;
    for (const CoreBlock* cb = mHeadCoreBlock.mpPrevCoreBlock; cb != &mHeadCoreBlock;
         cb = cb->mpPrevCoreBlock)
        ++n;
    return n;
}

const void* GeneralAllocator::GetCoreBlockBase(const void* p) const {
    GA_LOCK();
    return FindCoreBlock(p);
}

u32 GeneralAllocator::GetUsableSize(const void* pData) const {
    if (!pData) return 0;
    GA_LOCK();
    const Chunk* c = DataToChunk(pData);
    if (c->mnSize & kChunkFlagMMapped) return SizeOf(c) - 2 * kChunkOverhead;
    if (!InUse(c) || (c->mnSize & kChunkFlagFastBin)) return 0;
    return SizeOf(c) - kChunkOverhead;
}

size_t GeneralAllocator::DescribeChunk(const Chunk* pChunk, char* pBuffer, size_t nBufferLength,
                                       bool bAppendLineEnd) const {
    if (!pBuffer || nBufferLength == 0) return 0;
    size_t n = 0;
    auto append = [&](int written) {
        if (written > 0) n += size_t(written);
        if (n >= nBufferLength) n = nBufferLength - 1;
    };
    const char fd = mcTraceFieldDelimiter;
    const u32 size = SizeOf(pChunk);
    append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "addr: 0x%08llx%c",
                        (unsigned long long)Addr(ChunkToData(pChunk)), fd));
    append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "size: %10u (%8x)%c", size - kHeader, size - kHeader,
                        fd));
    char preview[260];
    const bool inUse = InUse(pChunk) && !(pChunk->mnSize & kChunkFlagFastBin);
    const size_t dataBytes = inUse ? size - kChunkOverhead : 0;
    GetDataPreview(ChunkToData(pChunk), dataBytes, preview, nullptr, sizeof preview - 3);
    append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "data: %s%c", preview, fd));
    append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "attr: %s %s%c",
                        (pChunk->mnSize & kChunkFlagInternal) ? "internal" : "",
                        (pChunk->mnSize & kChunkFlagMMapped) ? "mapped" : "", fd));
    if (!inUse) append(KWM_Snprintf(pBuffer + n, nBufferLength - n, " %c", fd));
    if (bAppendLineEnd) append(KWM_Snprintf(pBuffer + n, nBufferLength - n, "%c", mcTraceRecordDelimiter));
    pBuffer[n] = 0;
    return n;
}

void GeneralAllocator::WalkChunks(ChunkWalkFunction f, void* pContext) const {
    GA_LOCK();
    const CoreBlock* head = &mHeadCoreBlock;
    for (const CoreBlock* cb = head->mpPrevCoreBlock; cb != head; cb = cb->mpPrevCoreBlock) {
        for (const Chunk* c = reinterpret_cast<const Chunk*>(cb->mpCore); SizeOf(c) >= kMinChunk;
             c = Next(c)) {
            ChunkInfo info;
            info.mpChunk = c;
            info.mpData = ChunkToData(c);
            info.mnSize = SizeOf(c);
            info.mbInUse = InUse(c);
            info.mbFastBin = (c->mnSize & kChunkFlagFastBin) != 0;
            info.mbTop = c == mpTopChunk;
            if (!f(info, pContext)) return;
        }
    }
}

const char* GeneralAllocator::CheckHeap() const {
    GA_LOCK();
    const CoreBlock* head = &mHeadCoreBlock;
    u32 freeChunks = 0;
    bool topFound = mpTopChunk == mpInitialTopChunk;
    for (const CoreBlock* cb = head->mpPrevCoreBlock; cb != head; cb = cb->mpPrevCoreBlock) {
        if (cb->mpNextCoreBlock->mpPrevCoreBlock != cb) return "core list links disagree";
        const uptr end = RoundDown(Addr(cb) + cb->mnSize, kAlign);
        const Chunk* c = reinterpret_cast<const Chunk*>(cb->mpCore);
        if (!PrevInUse(c)) return "first chunk of a core claims a free neighbour below";
        bool prevFree = false;
        for (;;) {
            const u32 size = SizeOf(c);
            if (Addr(c) + kFenceSize > end) return "chunk runs past its core block";
            if (size < kMinChunk) break; // fence
            if (size % kAlign) return "chunk size not a multiple of the alignment";
            if (Addr(c) + size + kFenceSize > end) return "chunk runs past its core block";
            const Chunk* next = Next(c);
            const bool inUse = InUse(c);
            if (PrevInUse(c) == prevFree) return "prev-in-use bit disagrees with the chunk below";
            if (bool(c->mnSize & kChunkFlagFree) == inUse) return "free bit disagrees with the chunk above";
            if ((c->mnSize & kChunkFlagFastBin) && !inUse) return "fast-bin chunk marked free";
            if (!inUse) {
                if (next->mnPriorSize != size) return "free chunk's footer disagrees with its size";
                if (prevFree) return "two free chunks touch";
                if (c == mpTopChunk)
                    topFound = true;
                else
                    ++freeChunks;
            } else if (c == mpTopChunk)
                return "top chunk is in use";
            prevFree = !inUse;
            c = next;
        }
        if (Addr(c) + kFenceSize != end) return "core block does not end in its fences";
        if (SizeOf(c) != kAlign || At(c, kAlign)->mnSize != (kHeader | kChunkFlagPrevInUse))
            return "core fences damaged";
        if (Addr(mpTopChunk) >= Addr(cb) && Addr(mpTopChunk) < end && !topFound)
            return "top chunk not a chunk";
    }
    if (!topFound) return "top chunk outside every core";

    u32 binned = 0;
    for (u32 i = 1; i < kBinCount; ++i) {
        const Chunk* h = BinHead(i);
        const bool bit = mBinBitmap[i >> 5] & (1u << (i & 31));
        if (i > 1 && h->mpNextChunk != h && !bit) return "non-empty bin missing from the bitmap";
        bool lowSeen = false;
        for (const Chunk* c = h->mpPrevChunk; c != h; c = c->mpPrevChunk) {
            if (c->mpPrevChunk->mpNextChunk != c || c->mpNextChunk->mpPrevChunk != c)
                return "bin links disagree";
            if (!FindCoreBlock(c)) return "binned chunk outside every core";
            const u32 size = SizeOf(c);
            if (size < kMinChunk || InUse(c) || Next(c)->mnPriorSize != size) return "binned chunk not free";
            if (c == mpTopChunk) return "top chunk in a bin";
            if (i > 1 && BinIndex(size) != i) return "chunk in the wrong bin";
            const bool high = PassesFence(c, size, true);
            if (high && lowSeen) return "bin holds a chunk above the fence behind one below it";
            lowSeen |= !high;
            if (++binned > freeChunks) return "more binned chunks than free chunks";
        }
    }
    if (binned != freeChunks) return "free chunk missing from every bin";
    for (u32 k = 0; k < kFastBinCount; ++k) {
        u32 guard = 0;
        for (const Chunk* c = mpFastBinArray[k]; c; c = c->mpNextChunk) {
            if (!FindCoreBlock(c)) return "fast-bin chunk outside every core";
            if (SizeOf(c) != (k + 2) * kAlign) return "fast-bin chunk of the wrong size";
            if (!(c->mnSize & kChunkFlagFastBin) || !InUse(c)) return "fast-bin chunk not marked";
            if (++guard > (1u << 26)) return "fast bin loops";
        }
    }
    return nullptr;
}

} // namespace Allocator
} // namespace Zo
