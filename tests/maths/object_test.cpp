// Objects in typed pools and priority-ordered lists; the bubble and quick sorts.
#include "Mem.h"
#include "Object.h"
#include "Sort.h"
#include "System.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Indexes _Obj_pTypeList directly in FreeObjects and, doubled, ProcFuncList in
// ListSettingsAreKept.
constexpr u32 kType = 1;
// ExhaustedPoolsChangeNothing fills the pool and then uses objs[0] to objs[2], so this must stay
// at 3 or more.
constexpr u32 kPoolSize = 4;

// The header has to come first: the same pointer is used as the object and as its ObjHdr_t.
struct TestObj {
    ObjHdr_t Hdr;
    u32 Data[4];
};

// The delete callback is a plain function pointer with no context argument, so it records here.
// Entries are compared as addresses and not read through, since their records are back in the
// pool.
std::vector<TestObj*> g_deleted;

class ObjectTest : public testing::Test {
  protected:
    void SetUp() override {
        g_deleted.clear();
        // A fatal failure here makes gtest skip the test body, though TearDown still runs.
        ASSERT_EQ(ObjNewType_(
                      kType, sizeof(TestObj), kPoolSize,
                      [](void* obj, void* parms) {
                          // New passes no parms, so the null check leaves Data[0] as the pool
                          // cleared it.
                          if (parms) static_cast<TestObj*>(obj)->Data[0] = *static_cast<u32*>(parms);
                      },
                      [](void* obj) { g_deleted.push_back(static_cast<TestObj*>(obj)); }),
                  0u);
        // The last three arguments are read back by ListSettingsAreKept; change them together.
        list =
            ObjNewList(MEM_HEAP_LO, 8, DS_LIST_LINKEDLIST, nullptr, nullptr, 2, OBJ_PROCMODE_FUNCSFIRST, -1);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        // The list goes before the type, because deleting a list releases the objects it still
        // holds and that calls the type's delete function.
        ObjDelList(list);
        ObjDelType(kType);
    }

    // Sets the priority before the object joins a list, since ObjAddToList places it by that
    // value. Returns null when the pool is empty, which ExhaustedPoolsChangeNothing relies on.
    TestObj* New(u16 priority) {
        auto* o = static_cast<TestObj*>(ObjNew(kType, 3, nullptr));
        if (o) o->Hdr.SortPriority = priority;
        return o;
    }
    // Each list node holds a pointer to an object, not the object itself, hence the double
    // indirection when a node is read.
    static std::vector<TestObj*> Contents(ObjListHdr_t* l) {
        std::vector<TestObj*> out;
        for (void* n = DSGetListNode(l->pList, DS_NODE_FIRST); n; n = DSNextListNode(l->pList, n))
            out.push_back(*static_cast<TestObj**>(n));
        return out;
    }
    u32 FreeObjects() const { return DSGetNodeHandlerStat(_Obj_pTypeList[kType].pNodeHandler, DS_STAT_FREE); }

    ObjListHdr_t* list = nullptr;
};

TEST(ObjectLifecycle, StatusesFollowTheFlag) {
    // Clears the stored error so that the check two lines down can only see one left by ObjInit.
    SysSetLastErrorFunc(0);
    // MathsEnvironment has already started the module, so this second start is refused.
    EXPECT_EQ(ObjInit(4), OBJ_ERR_ALREADYACTIVE);
    EXPECT_EQ(SysGetLastError(), 0u); // returned, not stored
}

TEST_F(ObjectTest, FreshObjectsAreClearedWithPriorityTwo) {
    u32 parm = 77;
    auto* o = static_cast<TestObj*>(ObjNew(kType, 3, &parm));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Data[0], 77u); // set by the new function after clearing
    // Dirties the payload and then the flags, so the zero checks on the reused record can pass
    // only if ObjNew clears it.
    std::memset(o->Data, 0xAB, sizeof(o->Data));
    o->Hdr.Flags = 5;
    ObjDel(o);
    ASSERT_EQ(g_deleted.size(), 1u);

    auto* again = static_cast<TestObj*>(ObjNew(kType, 3, nullptr));
    // Fatal, because the checks below prove nothing about clearing if a different record comes
    // back.
    ASSERT_EQ(again, o); // the pool hands the same record back
    EXPECT_EQ(again->Hdr.Type, kType);
    EXPECT_EQ(again->Hdr.SubType, 3);
    EXPECT_EQ(again->Hdr.SortPriority, 2);
    EXPECT_EQ(again->Hdr.NumLists, 0);
    EXPECT_EQ(again->Hdr.Flags, 0);
    for (u32 d : again->Data)
        EXPECT_EQ(d, 0u);
    ObjDel(again);
}

TEST_F(ObjectTest, ListsKeepAscendingPriorityNewBeforeEqual) {
    TestObj* first5 = New(5);
    TestObj* two = New(2);
    TestObj* second5 = New(5);
    TestObj* one = New(1);
    // Added as 5, 2, 5, 1 and expected as 1, 2, 5, 5, with the later 5 in front of the earlier
    // one.
    for (TestObj* o : {first5, two, second5, one})
        ASSERT_EQ(ObjAddToList(list, o), 0u);
    EXPECT_EQ(Contents(list), (std::vector<TestObj*>{one, two, second5, first5}));
    EXPECT_EQ(first5->Hdr.NumLists, 1);
}

TEST_F(ObjectTest, AnObjectInTwoListsGoesWithTheLastClear) {
    ObjListHdr_t* other =
        ObjNewList(MEM_HEAP_LO, 8, DS_LIST_LINKEDLIST, nullptr, nullptr, 0, OBJ_PROCMODE_NONE, 0);
    ASSERT_NE(other, nullptr);
    TestObj* shared = New(2);
    TestObj* only = New(3);
    ASSERT_EQ(ObjAddToList(list, shared), 0u);
    ASSERT_EQ(ObjAddToList(list, only), 0u);
    ASSERT_EQ(ObjAddToList(other, shared), 0u);
    EXPECT_EQ(shared->Hdr.NumLists, 2);

    // NumLists works as a reference count. The clear takes shared from 2 to 1, so it survives, and
    // only from 1 to 0, so it is deleted.
    ObjClearList(list);
    EXPECT_EQ(g_deleted, std::vector<TestObj*>{only});
    EXPECT_EQ(shared->Hdr.NumLists, 1);
    EXPECT_TRUE(Contents(list).empty());
    // 4 - 1 = 3 records are free, as shared is still out.
    EXPECT_EQ(FreeObjects(), kPoolSize - 1);

    ObjDelList(other); // releases as a clear does
    EXPECT_EQ(g_deleted, (std::vector<TestObj*>{only, shared}));
    EXPECT_EQ(FreeObjects(), kPoolSize);
}

TEST_F(ObjectTest, ExhaustedPoolsChangeNothing) {
    std::vector<TestObj*> objs;
    for (u32 i = 0; i < kPoolSize; ++i)
        objs.push_back(New(u16(i)));
    SysSetLastErrorFunc(0);
    // The fifth request on a pool of four.
    EXPECT_EQ(New(9), nullptr);
    EXPECT_EQ(SysGetLastError(), DS_ERR_NONODES);

    ObjListHdr_t* small =
        ObjNewList(MEM_HEAP_LO, 2, DS_LIST_LINKEDLIST, nullptr, nullptr, 0, OBJ_PROCMODE_NONE, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(ObjAddToList(small, objs[0]), 0u);
    EXPECT_EQ(ObjAddToList(small, objs[1]), 0u);
    // The list holds two nodes, so the third add fails. NumLists must stay 0, or the object would
    // count a list it is not in.
    EXPECT_EQ(ObjAddToList(small, objs[2]), DS_ERR_NONODES);
    EXPECT_EQ(objs[2]->Hdr.NumLists, 0);
    // Releases objs[0] and objs[1], whose only list this is. The loop below therefore starts at 2;
    // starting at 0 would delete those two twice.
    ObjDelList(small);
    for (u32 i = 2; i < kPoolSize; ++i)
        ObjDel(objs[i]);
    EXPECT_EQ(FreeObjects(), kPoolSize);
}

TEST_F(ObjectTest, ListSettingsAreKept) {
    // SetUp passes no insert function, and the list gets the default one in its place.
    EXPECT_EQ(list->pInsertFunc, _ObjDefaultInsertFunc);
    EXPECT_EQ(list->ProcMode, OBJ_PROCMODE_FUNCSFIRST);
    EXPECT_EQ(list->ProcRate, -1);
    EXPECT_EQ(list->LastTicks, 0u);
    ObjProcFunc_t fn = [](void*, s32 p) { return p; };
    ObjSetListObjFunc(list, kType, 1, fn);
    // The table holds two entries per type: type 1 with second index 1 lands in entry 3, and entry
    // 2 stays null.
    EXPECT_EQ(list->ProcFuncList[kType * 2 + 1], fn);
    EXPECT_EQ(list->ProcFuncList[kType * 2], nullptr);
}

// Only the sign matters to the sorts. Subtraction needs keys whose difference fits in s32; the
// tests here stay within -50 to 50.
s32 IntDiff(void* a, void* b) {
    return *static_cast<s32*>(a) - *static_cast<s32*>(b);
}

// 4 key bytes and 9 pad bytes round up to 16 under the key's alignment, so an element is more than
// one word. pad[0] tags each element to show whether it moved whole.
struct Wide {
    s32 key;
    u8 pad[9];
};
s32 WideDiff(void* a, void* b) {
    return static_cast<Wide*>(a)->key - static_cast<Wide*>(b)->key;
}

// The swap callback has no context argument, so the count is global and each case resets it.
int g_swaps = 0;
void CountingSwap(void* a, void* b) {
    ++g_swaps;
    std::swap(*static_cast<s32*>(a), *static_cast<s32*>(b));
}

TEST(Sort, BothSortsInBothDirections) {
    // Bit 0x1 asks for ascending order; without it the result descends.
    const struct {
        u32 flags;
        std::vector<s32> want;
    } cases[] = {{0x1, {1, 2, 3}}, {0, {3, 2, 1}}};
    for (SortType_t type : {SORT_TYPE_BUBBLE, SORT_TYPE_QUICK})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << " flags " << c.flags);
            // 3, 1, 2 is out of order in both directions, so either sort must exchange at least
            // once and g_swaps cannot stay 0.
            std::vector<s32> words = {3, 1, 2};
            SortArray(type, words.data(), 3, 4, IntDiff, nullptr, nullptr, c.flags);
            EXPECT_EQ(words, c.want);

            std::vector<s32> swapped = {3, 1, 2};
            g_swaps = 0;
            SortArray(type, swapped.data(), 3, 4, IntDiff, CountingSwap, nullptr, c.flags);
            EXPECT_EQ(swapped, c.want);
            EXPECT_GT(g_swaps, 0);

            Wide wide[3] = {{3, {1}}, {1, {2}}, {2, {3}}}; // exchanged through a buffer
            SortArray(type, wide, 3, sizeof(Wide), WideDiff, nullptr, nullptr, c.flags);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(wide[i].key, c.want[i]);
                // Keys 3, 1, 2 start with tags 1, 2, 3. In descending order position 0 must hold
                // key 3 with tag 1.
                EXPECT_EQ(wide[i].pad[0], c.want[i] == 3 ? 1 : c.want[i] == 1 ? 2 : 3); // moved whole
            }
        }
}

TEST(Sort, OnlyOddSizesWithoutASwapFunctionTakeABuffer) {
    s32 words[] = {4, 9, 1, 7};
    Wide wide[] = {{4, {}}, {9, {}}, {1, {}}};
    // The rows share their arrays, so later ones receive input already sorted. That does not
    // matter here, as only the number of heap requests is compared.
    const struct {
        SortType_t type;
        void* array;
        u32 num, size;
        SortCompareFunc_t cmp;
        SortSwapFunc_t swap;
        u32 allocs;
    } cases[] = {
        {SORT_TYPE_QUICK, words, 4, 4, IntDiff, nullptr, 0},
        {SORT_TYPE_BUBBLE, words, 4, 4, IntDiff, nullptr, 0},
        {SORT_TYPE_QUICK, words, 4, 4, IntDiff, CountingSwap, 0},
        {SORT_TYPE_QUICK, wide, 3, sizeof(Wide), WideDiff, nullptr, 1},
        {SORT_TYPE_BUBBLE, wide, 3, sizeof(Wide), WideDiff, nullptr, 1},
    };
    for (const auto& c : cases) {
        // The counter runs for the whole program, so only the difference across the call means
        // anything.
        u32 before = TestHeap().allocs;
        SortArray(c.type, c.array, c.num, c.size, c.cmp, c.swap, nullptr, 0);
        EXPECT_EQ(TestHeap().allocs - before, c.allocs) << "type " << c.type << " size " << c.size;
    }
    // Without its buffer a sort leaves the array as it was.
    Wide keep[] = {{1, {}}, {2, {}}};
    TestHeap().fail = true;
    // Flags 0 would put key 2 first; key 1 still in front shows that nothing moved.
    SortArray(SORT_TYPE_QUICK, keep, 2, sizeof(Wide), WideDiff, nullptr, nullptr, 0);
    // Reset at once, as every later test draws on the same heap.
    TestHeap().fail = false;
    EXPECT_EQ(keep[0].key, 1);
}

TEST(Sort, LargeArraysMatchTheStandardSort) {
    std::mt19937 gen(3);
    // 101 possible values, so the 500-element array must contain repeats.
    std::uniform_int_distribution<s32> value(-50, 50); // many equal keys
    // 0 and 1 cover arrays with nothing to compare; for 0, data() may be null.
    for (u32 n : {0u, 1u, 2u, 17u, 500u}) {
        std::vector<s32> data(n);
        for (s32& v : data)
            v = value(gen);
        std::vector<s32> want = data;
        std::sort(want.begin(), want.end());
        for (SortType_t type : {SORT_TYPE_BUBBLE, SORT_TYPE_QUICK}) {
            std::vector<s32> got = data;
            SortArray(type, got.data(), n, 4, IntDiff, nullptr, nullptr, 0x1);
            EXPECT_EQ(got, want) << "type " << type << " n " << n;
        }
        // Sorted input is the classic worst case for a quicksort that picks its pivot at an end.
        std::vector<s32> sorted = want; // already sorted input
        SortArray(SORT_TYPE_QUICK, sorted.data(), n, 4, IntDiff, nullptr, nullptr, 0x1);
        EXPECT_EQ(sorted, want);
    }
}

TEST(Sort, LifecycleStatuses) {
    EXPECT_EQ(SortInit(), SORT_ERR_ALREADYACTIVE);
    EXPECT_EQ(SortShutdown(), 0u);
    EXPECT_EQ(SortShutdown(), SORT_ERR_NOTACTIVE);
    // Started again because the environment's TearDown and the other sort tests expect it to be
    // running.
    EXPECT_EQ(SortInit(), 0u);
}

} // namespace
