// Member tables: slot counts, case-insensitive names, the link fields, the
// 17-slot window and doubling.
#include <string>
#include <vector>

#include "support.h"

#include "Kyt/KytNativeHash.h"
#include "Kyt/KytStringPool.h"

using namespace kyttest;

namespace {

// Owns the tables that Make hands out by reference. The vector holds pointers, so a reference
// stays good when it grows. TearDown clears each table's data before deleting it, and does both
// before the base tears down.
class HashTest : public PoolTest {
  protected:
    void TearDown() override {
        for (KytNativeHash* h : mTables) {
            h->ClearData();
            delete h;
        }
        mTables.clear();
        PoolTest::TearDown();
    }
    KytNativeHash& Make(s32 nSize) {
        mTables.push_back(new KytNativeHash(nSize));
        return *mTables.back();
    }
    static void Set(KytNativeHash& h, const char* szName, KytValue* v) {
        ZoStringC s(szName);
        h.Set(&s, v);
    }
    static KytValue* Get(KytNativeHash& h, const char* szName) {
        ZoStringC s(szName);
        return h.Lookup(&s);
    }
    // Names whose hash has the given low bits; all bits when the mask is 0xFFFF.
    static std::vector<std::string> NamesWithHash(u16 uMask, u16 uBits, size_t nCount) {
        // Tries n0, n1, n2 and so on until enough names match. With mask 31 and bits 16, the names
        // share their low five bits and so compete for the same place in a 32-slot table.
        std::vector<std::string> names;
        for (int i = 0; names.size() < nCount; ++i) {
            std::string s = "n" + std::to_string(i);
            if ((ZoStringC::CalculateHashValue(s.c_str()) & uMask) == uBits) names.push_back(s);
        }
        return names;
    }

  private:
    std::vector<KytNativeHash*> mTables;
};

TEST(NativeHashSize, IsThePowerOfTwoAtOrAboveTheRequest) {
    struct Case {
        s32 nRequested, nSlots;
    } cases[] = {{5, 8}, {8, 8}, {2, 2}, {9, 16}, {11, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(KytNativeHash(c.nRequested).mnTotalSize, c.nSlots) << c.nRequested;
}

TEST_F(HashTest, NamesIgnoreCaseAndAReplaceKeepsTheFirstKey) {
    KytNativeHash& h = Make(8);
    KytValue* one = Int(1);
    KytValue* two = Int(2);
    Set(h, "Foo", one);
    EXPECT_EQ(Get(h, "FOO"), one);
    Set(h, "FOO", two);
    EXPECT_EQ(Get(h, "foo"), two);
    KytHashItem* item = h.GetFirstItem();
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->Key.c_str(), "Foo");
    EXPECT_EQ(h.GetNextItem(item), nullptr);
    // The replaced value is still read here with a count of 0, so losing the last reference must
    // not free it at once. The new value has one reference, the table's.
    EXPECT_EQ(one->getRefCount(), 0u);
    EXPECT_EQ(two->getRefCount(), 1u);
}

// The two link names go to fields of their own, in any case of letters, and can be read back by
// name. GetFirstItem finding nothing shows that they take no slot and are left out of a walk over
// the members.
TEST_F(HashTest, InheritanceLinksLiveOutsideTheSlots) {
    KytNativeHash& h = Make(8);
    KytValue* proto = Int(1);
    KytValue* link = Int(2);
    Set(h, "PROTOTYPE", proto);
    Set(h, "__Proto__", link);
    EXPECT_EQ(h.mpPrototype, proto);
    EXPECT_EQ(h.mp__proto__, link);
    EXPECT_EQ(Get(h, "prototype"), proto);
    EXPECT_EQ(Get(h, "__proto__"), link);
    EXPECT_EQ(h.GetFirstItem(), nullptr);
    ZoStringC name("Prototype");
    h.Unset(&name);
    EXPECT_EQ(h.mpPrototype, nullptr);
}

TEST_F(HashTest, NullValueRemovesTheMemberAndItsSlotIsReused) {
    KytNativeHash& h = Make(8);
    Set(h, "a", Int(1));
    Set(h, "b", Int(2));
    Set(h, "a", nullptr);
    EXPECT_EQ(Get(h, "a"), nullptr);
    EXPECT_NE(Get(h, "b"), nullptr);
    KytHashItem* item = h.GetFirstItem();
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->Key.c_str(), "b");
    Set(h, "a", Int(3));
    EXPECT_EQ(Get(h, "a")->toInteger(), 3);
    ZoStringC empty;
    // A member with an empty name is not stored, so the lookup below finds nothing.
    h.Set(&empty, Int(4));
    EXPECT_EQ(Get(h, ""), nullptr);
}

TEST_F(HashTest, AFullWindowDoublesTheTable) {
    KytNativeHash& h = Make(32);
    // All 18 names agree in their low five bits, here 16. The first 17 fill the window and leave
    // the size at 32, though 16 + 16 is already past the last slot. The 18th finds no room and
    // doubles the table to 64, after which every name must still give its own number.
    std::vector<std::string> names = NamesWithHash(31, 16, 18);
    for (size_t i = 0; i < 17; ++i)
        Set(h, names[i].c_str(), Int(int(i)));
    EXPECT_EQ(h.mnTotalSize, 32);
    Set(h, names[17].c_str(), Int(17));
    EXPECT_EQ(h.mnTotalSize, 64);
    for (size_t i = 0; i < names.size(); ++i) {
        KytValue* v = Get(h, names[i].c_str());
        ASSERT_NE(v, nullptr) << names[i];
        EXPECT_EQ(v->toInteger(), int(i));
    }
}

// These names share all 16 bits of the hash, so doubling cannot part them. Growth has to end at
// kMaxTotalSize; the first 17 stay and the 18th is dropped without harm to the others.
TEST_F(HashTest, MoreSameHashNamesThanAWindowHoldsAreNotStored) {
    KytNativeHash& h = Make(8);
    std::vector<std::string> names = NamesWithHash(0xFFFF, ZoStringC::CalculateHashValue("n0"), 18);
    for (size_t i = 0; i < names.size(); ++i)
        Set(h, names[i].c_str(), Int(int(i)));
    EXPECT_LE(h.mnTotalSize, KytNativeHash::kMaxTotalSize);
    for (size_t i = 0; i < 17; ++i)
        EXPECT_NE(Get(h, names[i].c_str()), nullptr) << names[i];
    EXPECT_EQ(Get(h, names[17].c_str()), nullptr);
}

TEST_F(HashTest, DestroyedPointersKeepKeysAndLetSetIfNotExistsStoreAgain) {
    KytNativeHash& h = Make(8);
    Set(h, "a", Int(1));
    Set(h, "__proto__", Int(2));
    h.nEventHandlers = 0x2;
    h.DestroyGCPointers();
    EXPECT_EQ(Get(h, "a"), nullptr);
    EXPECT_EQ(h.mp__proto__, nullptr);
    EXPECT_EQ(h.nEventHandlers, 0u);
    EXPECT_EQ(h.GetFirstItem(), nullptr);
    // The key "a" is matched by "A" and has no value any more, so the store goes through. The
    // second SetIfNotExists meets a value and leaves it.
    ZoStringC name("A");
    KytValue* again = Int(3);
    h.SetIfNotExists(&name, again);
    EXPECT_EQ(Get(h, "a"), again);
    h.SetIfNotExists(&name, Int(4));
    EXPECT_EQ(Get(h, "a"), again);
}

TEST_F(HashTest, EventHandlerNamesKeepTheirBits) {
    KytNativeHash& h = Make(8);
    struct Case {
        const char* szName;
        int bRemove;
        u32 nExpected;
    } steps[] = {{"onEnterFrame", 0, 0x2},   {"onPress", 0, 0x402},      {"onKillFocus", 0, 0x402},
                 {"onenterframe", 0, 0x402}, {"onEnterFrame", 1, 0x400}, {"onMouseWheel", 0, 0x80400}};
    // The mask carries over from row to row. onPress adds 0x400 to the 0x2 of onEnterFrame, giving
    // 0x402; onKillFocus adds no bit; the remove step takes away only 0x2; onMouseWheel then adds
    // 0x80000 to the 0x400 left.
    for (const Case& c : steps) {
        ZoStringC name(c.szName);
        h.UpdateObjectMethods(nullptr, &name, c.bRemove);
        EXPECT_EQ(h.nEventHandlers, c.nExpected) << c.szName;
    }
}

} // namespace
