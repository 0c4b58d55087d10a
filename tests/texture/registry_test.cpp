/*
 * Pins down the name registry: a table of name and data pointer pairs, reached by index, by name,
 * by a handle passed in place of a name, or by a library/name path with wildcards. A path is split
 * at its first slash, the left part picks registries inside a top registry, and the right part is
 * looked up in them in the order they were added. Entries hold plain pointers to the test's own
 * integers, so the checks compare addresses. Tests that fill a registry allocate it first and free
 * it themselves.
 */
#include "TMRender.h"
#include "gcmphost.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>

namespace {

struct Registry : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(GCmpHostInit()); }
    TMRegistry_T reg{};
    int a = 1, b = 2, c = 3;
};

TEST_F(Registry, RepeatedNameReplacesWithoutGrowing) {
    TMRegistryAlloc(&reg, 4, 1, 0);
    TMRegistryAddEntry(&reg, "tyre", &a);
    std::string again = "tyre"; // equal text, another pointer
    TMRegistryAddEntry(&reg, again.c_str(), &b);
    EXPECT_EQ(TMRegistryGetNumEntries(&reg), 1);
    EXPECT_EQ(TMRegistryGetDataByName(&reg, "tyre"), &b);
    TMRegistryFree(&reg);
}

// The order of entries is not kept. With A, B, C at 0, 1, 2, removing A puts C at 0, leaves B at 1
// and empties 2, so an index remembered from before a removal may name another entry. Removing an
// unknown name changes nothing.
TEST_F(Registry, CompactRemovalMovesTheLastEntryIntoTheHole) {
    TMRegistryAlloc(&reg, 4, 1, 0);
    TMRegistryAddEntry(&reg, "A", &a);
    TMRegistryAddEntry(&reg, "B", &b);
    TMRegistryAddEntry(&reg, "C", &c);
    TMRegistryRemoveEntryByName(&reg, "A");
    ASSERT_EQ(TMRegistryGetNumEntries(&reg), 2);
    EXPECT_EQ(TMRegistryGetDataByIndex(&reg, 0), &c);
    EXPECT_EQ(TMRegistryGetDataByIndex(&reg, 1), &b);
    EXPECT_EQ(TMRegistryGetDataByIndex(&reg, 2), nullptr);
    TMRegistryRemoveEntryByName(&reg, "missing");
    TMRegistryRemoveEntryByData(&reg, &b);
    EXPECT_EQ(TMRegistryGetNumEntries(&reg), 1);
    TMRegistryFree(&reg);
}

// Both entries are called "x", so only the position in the handle can tell them apart. Handle 3
// lies one past the capacity of 3 and finds nothing; a path search takes text to split and gives
// null for a handle.
TEST_F(Registry, HandlesAddressEntriesWithoutComparingNames) {
    TMRegistryAlloc(&reg, 3, 0, 0);
    TMRegistrySetEntry(&reg, 0, "x", &a);
    TMRegistrySetEntry(&reg, 2, "x", &c);
    EXPECT_EQ(TMRegistryGetDataByName(&reg, TMNameHandle(2)), &c);
    EXPECT_EQ(TMRegistryGetDataByName(&reg, TMNameHandle(3)), nullptr);
    EXPECT_EQ(TMRegistrySearchPath(&reg, TMNameHandle(0)), nullptr);
    TMRegistryFree(&reg);
}

TEST_F(Registry, WritesOutsideTheCapacityAreRefused) {
    TMRegistryAlloc(&reg, 2, 1, 0);
    EXPECT_NE(TMRegistryAddEntry(&reg, "A", &a), nullptr);
    EXPECT_NE(TMRegistryAddEntry(&reg, "B", &b), nullptr);
    EXPECT_EQ(TMRegistryAddEntry(&reg, "C", &c), nullptr);
    EXPECT_NE(TMRegistryAddEntry(&reg, "A", &c), nullptr); // a known name still re-points
    EXPECT_EQ(TMRegistrySetEntry(&reg, 2, "C", &c), nullptr);
    EXPECT_EQ(TMRegistrySetEntry(&reg, -1, "C", &c), nullptr);
    EXPECT_EQ(TMRegistryGetNumEntries(&reg), 2);
    TMRegistryFree(&reg);
}

TEST(RegistryNames, Wildcards) {
    // The pattern must cover the whole name, a star may stand for no characters at all, and case
    // counts.
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"car", "car", true}, {"car*", "carbody", true}, {"car*", "car", true}, {"car", "carbody", false},
        {"*", "", true},      {"*", "anything", true},   {"", "", true},        {"c*r", "cxr", true},
        {"c*r", "car", true}, {"ca*", "cb", false},      {"Car", "car", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMNameCompareWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(RegistryNames, SplitPath) {
    char lib[TM_NAME_PART], name[TM_NAME_PART];
    ASSERT_TRUE(TMNameSplitPath("car/body/paint", lib, name));
    EXPECT_STREQ(lib, "car");
    EXPECT_STREQ(name, "body/paint");
    ASSERT_TRUE(TMNameSplitPath("ComOnePassNL", lib, name));
    EXPECT_STREQ(lib, "*");
    EXPECT_STREQ(name, "ComOnePassNL");
    // Either part may hold 63 characters; one of 64 makes the split fail instead of being cut
    // short, which could otherwise match a different name.
    const std::string part63(63, 'x'), part64(64, 'x');
    EXPECT_TRUE(TMNameSplitPath(("a/" + part63).c_str(), lib, name));
    EXPECT_FALSE(TMNameSplitPath(("a/" + part64).c_str(), lib, name));
    EXPECT_FALSE(TMNameSplitPath((part64 + "/a").c_str(), lib, name));
    EXPECT_FALSE(TMNameSplitPath(part64.c_str(), lib, name));
}

TEST_F(Registry, PathSearchFollowsRegistrationOrderAndPatterns) {
    // Slot 1 of car stays empty, so a search has to pass over it. "road" is not in car and is
    // found in track, while "car/road" stays within the named library and gives null. "sky" alone
    // is in both, and car wins because it was added first.
    TMRegistry_T car{}, track{}, top{};
    int carSky = 10, trackSky = 20, trackRoad = 30;
    TMRegistryAlloc(&car, 2, 0, 0);
    TMRegistryAlloc(&track, 2, 0, 0);
    TMRegistrySetEntry(&car, 0, "sky", &carSky);
    TMRegistrySetEntry(&track, 0, "sky", &trackSky);
    TMRegistrySetEntry(&track, 1, "road", &trackRoad);
    TMRegistryAlloc(&top, 4, 1, 1);
    TMRegistryAddEntry(&top, "car", &car);
    TMRegistryAddEntry(&top, "track", &track);
    struct Case {
        const char* path;
        void* want;
    } cases[] = {
        {"sky", &carSky},      {"track/sky", &trackSky}, {"tr*/sky", &trackSky}, {"road", &trackRoad},
        {"car/road", nullptr}, {"boat/sky", nullptr},    {"*/sky", &carSky},     {"sky/", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMRegistrySearchPath(&top, c.path), c.want) << c.path;
    // The path comes already split here. Parts 0 and 1 lead to the road; the first part alone ends
    // at a library, not at an entry, and starting at 2 leaves no part to look up.
    const char* names[] = {"track", "road"};
    EXPECT_EQ(TMRegistrySearch(&top, names, 0, 2), &trackRoad);
    EXPECT_EQ(TMRegistrySearch(&top, names, 0, 1), nullptr);
    EXPECT_EQ(TMRegistrySearch(&top, names, 2, 2), nullptr);
    TMRegistryFree(&top);
    TMRegistryFree(&car);
    TMRegistryFree(&track);
}

TEST_F(Registry, ArrayAllocation) {
    EXPECT_EQ(TMMemAllocArray(0, 8), nullptr);
    EXPECT_EQ(TMMemAllocArray(8, 0), nullptr);
    // The product is 0x100000000, which would wrap to 0 in 32 bits and look like a tiny request.
    EXPECT_EQ(TMMemAllocArray(0x10000, 0x10000), nullptr); // 4 GB
    void* p = TMMemAllocArray(3, 40);
    ASSERT_NE(p, nullptr);
    // The address is aligned to 32 bytes even though the 120 bytes asked for are no multiple of
    // 32.
    EXPECT_EQ(reinterpret_cast<uptr>(p) % 32, 0u);
    TMMemFreeArray(p);
    TMMemFreeArray(nullptr);
}

// A handle travels in a name parameter and is told from text by its address, so no string may ever
// live in that range. The reservation has to outlast the registry, which is why it is probed after
// the free.
TEST_F(Registry, HandleRangeIsReserved) {
    TMRegistryAlloc(&reg, 1, 1, 0);
    TMRegistryFree(&reg);
    // Nothing else can be mapped where handles lie.
    void* p = mmap(reinterpret_cast<void*>(uptr(TM_HANDLE_BASE)), 4096, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // MAP_FIXED_NOREPLACE fails on an occupied range, where plain MAP_FIXED would silently replace
    // what is there.
    EXPECT_EQ(p, MAP_FAILED);
    if (p != MAP_FAILED) munmap(p, 4096);
    EXPECT_TRUE(TMNameIsHandle(TMNameHandle(0)));
    EXPECT_FALSE(TMNameIsHandle("text"));
}

} // namespace
