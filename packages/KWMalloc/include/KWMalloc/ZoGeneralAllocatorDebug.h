// Debug variant of the general heap allocator: debug records on every block,
// guard fills, delayed frees and allocation metrics.
#pragma once

#include "KWMalloc/ZoGeneralAllocator.h"

namespace Zo {
namespace Allocator {

class GeneralAllocatorDebug : public GeneralAllocator {
  public:
    static constexpr u32 kDebugTypeId = 0x8843221A;

    // Debug record ids; the record is asked for by the flag bit (1 << id).
    enum DebugDataId : u16 {
        kDebugDataIdNone = 0,
        kDebugDataIdAllocator = 1,
        kDebugDataIdSize = 2,
        kDebugDataIdFlags = 3,
        kDebugDataIdAlignment = 4,
        kDebugDataIdName = 5,
        kDebugDataIdPlace = 6,
        kDebugDataIdCallStack = 7,
        kDebugDataIdOverhead = 8,
        kDebugDataIdAllocationCount = 9,
        kDebugDataIdAllocationTime = 10,
        kDebugDataIdGuard = 11,
        kDebugDataIdSlack = 12,
        kDebugDataIdGroup = 13,
    };
    static constexpr u32 DebugDataFlag(u32 id) { return 1u << id; }

    enum DelayedFreePolicy {
        kDelayedFreePolicyNone = 0,
        kDelayedFreePolicyCount = 1,
        kDelayedFreePolicyVolume = 2,
        kDelayedFreePolicyTime = 3,
    };

    enum DebugDataLocation {
        kDebugDataLocationBlock = 0,
        kDebugDataLocationSeparate = 1,
        kDebugDataLocationDefault = 2,
    };

    enum MetricType {
        kMetricTypeAll = 0,
        kMetricTypeCoreHeader = 1,
        kMetricTypeDebugData = 2,
        kMetricTypeUser = 3
    };

    struct Metrics {
        u64 mnAllocationCount;
        u64 mnAllocationCountHistorical;
        u64 mnAllocationCountMax;
        u64 mnAllocationVolume;
        u64 mnAllocationVolumeHistorical;
        u64 mnAllocationVolumeMax;
        u64 mnFreeCountHistorical;
        u64 mnFreeVolumeHistorical;
    };

    typedef void* (*HashAllocationFunction)(size_t nSize, void* pContext);
    typedef void (*HashFreeFunction)(void* p, void* pContext);

    struct HashPair {
        const void* mpKey; // user pointer
        void* mpValue;     // separate record block
        HashPair* mpNext;
    };

    struct HashTable {
        HashPair** mppHashTable;
        bool mbReHashing;
        u32 mnHashTableSize;
        u32 mnHashTableSizeMin;
        u32 mnHashElementCount;
        HashAllocationFunction mpAllocationFunction;
        HashFreeFunction mpFreeFunction;
        void* mpFunctionContext;

        bool Insert(const void* pKey, void* pValue);
        void* Find(const void* pKey) const;
        void* Remove(const void* pKey);
        bool ReHash(u32 nTableSizeNew);
        void Clear();
        u32 Bucket(const void* pKey) const { return u32((uptr(pKey) / 8) % mnHashTableSize); }
    };

    // Longest stack kept by the call-stack record.
    static constexpr u32 kMaxCallStackDepth = 24;
    // Size of the failure texts built while the delayed-free list is flushed.
    static constexpr u32 kFailureTextSize = 767;
    // The delayed-free list links through the first bytes of each block.
    static constexpr u32 kDelayedFreeLinkSize = 2 * sizeof(void*);

    GeneralAllocatorDebug(void* pInitialCore = nullptr, u32 nInitialCoreSize = 0,
                          bool bShouldFreeInitialCore = true, bool bShouldTrimInitialCore = false,
                          CoreFreeFunction pCoreFreeFunction = nullptr,
                          void* pCoreFreeFunctionContext = nullptr);
    ~GeneralAllocatorDebug() override;

    void* Malloc(u32 nUserSize, u32 nAllocationFlags = 0);
    void* MallocAligned(u32 nUserSize, u32 nAlignment, u32 nAlignmentOffset = 0, u32 nAllocationFlags = 0);
    void* MallocDebug(u32 nSize, u32 nAllocationFlags, u32 nDebugDataFlags, const char* pName,
                      const char* pFile, s32 nLine);
    void* MallocAlignedDebug(u32 nSize, u32 nAlignment, u32 nAlignmentOffset, u32 nAllocationFlags,
                             u32 nDebugDataFlags, const char* pName, const char* pFile, s32 nLine);
    void Free(void* pData);
    void* AsInterface(u32 id) override;

    void ClearDelayedFreeList(DelayedFreePolicy delayedFreePolicy, s32 nDelayedFreePolicyValue);

    // Record access by user pointer. Get answers the record's length (0 when
    // absent) and copies at most dataLength bytes.
    size_t GetDebugData(const void* pData, u32 id, void* pDebugData, size_t dataLength,
                        size_t* pActualDataLength,
                        DebugDataLocation debugDataLocation = kDebugDataLocationDefault) const;
    bool SetDebugData(void* pData, u32 id, const void* pDebugData, size_t dataLength,
                      DebugDataLocation debugDataLocation = kDebugDataLocationDefault);
    // Length of the record area; its start in *ppDebugData.
    size_t GetDebugDataLength(const void* pData, DebugDataLocation debugDataLocation,
                              void** ppDebugData) const;

    // On a bare record area of nAreaLength bytes (records stacked downward
    // from its end: data, 16-bit id, 16-bit data length).
    static size_t GetDebugDataStatic(const void* pArea, size_t nAreaLength, u32 id, void* pDebugData,
                                     size_t dataLength, size_t* pActualDataLength);
    // Overwrites or adds a record in the area ending at pAreaEnd, which may
    // grow downward by nRoom bytes. Answers the new length, or -1 when the
    // record does not fit.
    static s32 SetDebugDataStatic(void* pAreaEnd, size_t nAreaLength, size_t nRoom, u32 id,
                                  const void* pDebugData, size_t dataLength);

    size_t DescribeChunk(const Chunk* pChunk, char* pBuffer, size_t nBufferLength, bool bAppendLineEnd) const;

    // Settings (the running system never builds this allocator).
    void SetDefaultDebugDataFlags(u32 nFlags) { mnDebugDataFlags = nFlags; }
    u32 GetDefaultDebugDataFlags() const { return mnDebugDataFlags; }
    void SetGuardSize(f32 fRatio, u32 nMin, u32 nMax);
    void SetDelayedFreePolicy(DelayedFreePolicy policy, s32 nValue);
    void SetDefaultDebugDataLocation(DebugDataLocation location);
    void SetDebugDataAllocator(GeneralAllocator* pAllocator) { mpAllocator = pAllocator ? pAllocator : this; }
    void SetCurrentGroupId(s32 nGroupId) { mnCurrentGroupId = nGroupId; }
    void SetMetricsEnabled(bool bEnabled) { mbMetricsEnabled = bEnabled; }
    const Metrics& GetMetrics(MetricType type) const { return mAllocationMetrics[type]; }
    u32 GetDelayedFreeListSize() const { return mDelayedFreeListSize; }
    u32 GetDelayedFreeVolume() const { return mDelayedFreeVolume; }
    u64 GetAllocationCountHistorical() const { return mnAllocationCountHistorical; }
    // Host time source of the time records and policy, in seconds.
    void SetTimeFunction(u32 (*pFunction)(void*), void* pContext);

  protected:
    struct RecordPlan;
    void* MallocDebugInternal(u32 nUserSize, u32 nAlignment, u32 nAlignmentOffset, u32 nAllocationFlags,
                              bool bAligned);
    void FreeDebugInternal(void* pData);
    void ReleaseBlock(void* pData, bool bDelayed, DelayedFreePolicy policy);
    bool CheckFill(void* pData, const char* pText, const void* p, size_t n, u8 value);
    void CountMetrics(void* pData, bool bAlloc);
    u32 Now() const;
    u8* LengthWordOf(const void* pData) const;
    void* SeparateBlockOf(const void* pData) const;

    bool mbInitializedDebug;
    u32 mnDebugDataFlags;
    u32 mnNextDebugDataFlags;
    const char* mpNextAllocationName;
    const char* mpNextAllocationFile;
    s32 mnNextAllocationLine;
    s32 mnCurrentGroupId;
    s32 mnPtrValidationDisabled;
    f32 mfGuardSizeRatio;
    u32 mnMinGuardSize;
    u32 mnMaxGuardSize;
    DelayedFreePolicy mDelayedFreePolicy;
    s32 mDelayedFreePolicyValue;
    Chunk mDelayedFreeChunkListHead;
    u32 mDelayedFreeListSize;
    u32 mDelayedFreeVolume;
    bool mbMetricsEnabled;
    u64 mnAllocationCountHistorical;
    Metrics mAllocationMetrics[4];
    GeneralAllocator* mpAllocator;
    DebugDataLocation mnDebugDataLocationDefault;
    bool mbHashTableEnabled;
    HashTable mHashTable;
    u32 (*mpTimeFunction)(void*);
    void* mpTimeFunctionContext;
};

} // namespace Allocator
} // namespace Zo
