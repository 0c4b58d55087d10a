// Containers: node pools, the three list types, stacks and ring queues.
#include "support.h"

#include "DS.h"

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

struct Item {
    s32 key;
    s32 tag; // tells equal keys apart
};

// Existing minus new: a positive result puts the new element before the existing one. With 3 in
// the list and 1 arriving, 3 - 1 = 2, so 1 goes in front. The tests use small keys, so the
// subtraction cannot overflow.
s32 Ascending(void* pExisting, void* pNew) {
    return static_cast<Item*>(pExisting)->key - static_cast<Item*>(pNew)->key;
}

// Copies the element, so the collected items stay valid after the list is changed or deleted.
// Returning true keeps the walk going.
bool Collect(void* pElement, void* pData, void*) {
    static_cast<std::vector<Item>*>(pData)->push_back(*static_cast<Item*>(pElement));
    return true;
}

// Counts visits in pData and ends the walk on the second: 1 < 2 goes on, 2 < 2 stops.
bool StopAtSecond(void*, void* pData, void*) {
    return ++*static_cast<int*>(pData) < 2;
}

// Search functions: the key sought minus the element's, the sign the tree
// follows; the linked list goes on while negative.
s32 FindKey(void* pElement, void* pData, void* pResult) {
    Item* pItem = static_cast<Item*>(pElement);
    // Element's key minus the key sought. Looking for 6 at element 4 gives -2, so the search moves
    // on towards larger keys; at 8 it gives 2.
    s32 d = pItem->key - *static_cast<s32*>(pData);
    // The result is written on a match and otherwise left alone, so after a failed search the
    // caller's pointer still has its earlier value.
    if (d == 0) *static_cast<Item**>(pResult) = pItem;
    return d;
}

// Takes a node from the list's own pool, fills it and then links it. The key must be set before
// linking because the insert function reads it. The result is the node now in the list, which with
// filterDups can be an older one with an equal key, or null when the pool is empty.
Item* Add(void* pList, s32 key, s32 tag, u32 filterDups = 0) {
    Item* pItem = static_cast<Item*>(DSNewListNode(pList));
    if (!pItem) return nullptr;
    *pItem = {key, tag};
    return static_cast<Item*>(DSAddListNode(pList, pItem, filterDups));
}

void SplayInOrder(DSSplayNode_t* n, std::vector<Item>& items) {
    if (!n) return;
    SplayInOrder(n->pLeft, items);
    // The element follows the node header, at the header's size rounded up by DSAlignSize. The
    // alignment setting must therefore be the one the list was created with.
    items.push_back(*reinterpret_cast<Item*>(reinterpret_cast<u8*>(n) + DSAlignSize(sizeof(DSSplayNode_t))));
    SplayInOrder(n->pRight, items);
}

// The list in its order. The splay tree's own walk only descends right
// subtrees, so its order is read from the nodes.
std::vector<Item> Walk(void* pList, s32 direction = 1) {
    std::vector<Item> items;
    if (static_cast<DSListHdr_t*>(pList)->Type == DS_LIST_SPLAYTREE) {
        // The nodes are read from smallest to largest, so a backward walk is the same result
        // reversed.
        SplayInOrder(static_cast<DSSplayTree_t*>(pList)->pRoot, items);
        if (direction < 0) std::reverse(items.begin(), items.end());
        return items;
    }
    // A walk has to start at the end it moves away from: at the first node going forward, at the
    // last going backward.
    DSTraverseList(pList, direction >= 0 ? DS_NODE_FIRST : DS_NODE_LAST, &items, nullptr, Collect, direction);
    return items;
}

std::vector<s32> Keys(const std::vector<Item>& items) {
    std::vector<s32> keys;
    for (const Item& i : items)
        keys.push_back(i.key);
    return keys;
}

std::vector<s32> Tags(const std::vector<Item>& items) {
    std::vector<s32> tags;
    for (const Item& i : items)
        tags.push_back(i.tag);
    return tags;
}

} // namespace

class DSTest : public SystemTest {};

TEST_F(DSTest, InitAndShutdownReportTheirState) {
    // The module is already running when the test body starts, so a second start reports 0x30001.
    // Stopping it works once and then reports 0x30002.
    EXPECT_EQ(DSInit(), 0x30001u);
    EXPECT_EQ(DSShutdown(), 0u);
    EXPECT_EQ(DSShutdown(), 0x30002u);
    // Leaves the module running, as the test found it.
    EXPECT_EQ(DSInit(), 0u);
}

TEST_F(DSTest, AlignmentRoundsSizes) {
    // Setting an alignment answers the previous one. The second call therefore gives 16 and at the
    // same time puts back the 4 that was in force before.
    EXPECT_EQ(DSSetAlignment(16), 4u);
    EXPECT_EQ(DSAlignSize(17), 32u);
    EXPECT_EQ(DSSetAlignment(4), 16u);
    EXPECT_EQ(DSAlignSize(0), 0u);
    EXPECT_EQ(DSAlignSize(1) % sizeof(void*), 0u); // never below the pointer size on the host
}

// Equal keys: the linked list puts a new node before them, the threaded tree
// after them; the splay tree after them too.
TEST_F(DSTest, ListsKeepOrderAndPlaceEqualKeys) {
    struct Case {
        DSListType_t type;
        DSInsertFunc_t insert;
        std::vector<s32> keys, tags;
    } cases[] = {
        {DS_LIST_LINKEDLIST, nullptr, {2, 2, 1, 3}, {4, 3, 2, 1}}, // newest first
        {DS_LIST_LINKEDLIST, Ascending, {1, 2, 2, 3}, {2, 4, 3, 1}},
        {DS_LIST_BINARYTREE, Ascending, {1, 2, 2, 3}, {2, 3, 4, 1}},
        {DS_LIST_SPLAYTREE, Ascending, {1, 2, 2, 3}, {2, 3, 4, 1}},
    };
    for (const Case& c : cases) {
        void* pList = DSNewList(1, c.type, 8, sizeof(Item), c.insert, nullptr);
        ASSERT_NE(pList, nullptr);
        // Keys and tags go in as 3/1, 1/2, 2/3, 2/4. With no insert function each new node goes to
        // the front, so the tags read 4, 3, 2, 1. Sorted, 1/2 comes first and 3/1 last, and the
        // two nodes with key 2 show where an equal key lands: 4 before 3 in the linked list, 3
        // before 4 in the trees.
        const s32 keys[] = {3, 1, 2, 2};
        for (s32 i = 0; i < 4; i++)
            ASSERT_NE(Add(pList, keys[i], i + 1), nullptr);
        std::vector<Item> forward = Walk(pList);
        EXPECT_EQ(Keys(forward), c.keys) << c.type;
        EXPECT_EQ(Tags(forward), c.tags) << c.type;
        EXPECT_EQ(DSGetListStat(pList, DS_STAT_INLIST), 4u);
        EXPECT_EQ(static_cast<Item*>(DSGetListNode(pList, DS_NODE_FIRST))->tag, c.tags.front());
        EXPECT_EQ(static_cast<Item*>(DSGetListNode(pList, DS_NODE_LAST))->tag, c.tags.back());
        std::vector<Item> backward = Walk(pList, -1);
        // Turned round before comparing, so both walks must agree on the order of equal keys as
        // well.
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(Tags(backward), c.tags) << c.type;
        DSDelList(pList);
    }
}

TEST_F(DSTest, FilterDupsReturnsTheEqualNode) {
    for (DSListType_t type : {DS_LIST_LINKEDLIST, DS_LIST_BINARYTREE, DS_LIST_SPLAYTREE}) {
        void* pList = DSNewList(1, type, 8, sizeof(Item), Ascending, nullptr);
        Item* first2 = nullptr;
        const s32 keys[] = {3, 1, 2};
        for (s32 i = 0; i < 3; i++) {
            Item* p = Add(pList, keys[i], i + 1, 1);
            if (keys[i] == 2) first2 = p;
        }
        // Key 2 is already present with tag 3. The add answers that node, its tag is not
        // overwritten with 99 and the list still counts three.
        Item* again = Add(pList, 2, 99, 1);
        EXPECT_EQ(again, first2) << type;
        EXPECT_EQ(again->tag, 3) << type;
        EXPECT_EQ(DSGetListStat(pList, DS_STAT_INLIST), 3u) << type;
        DSDelList(pList);
    }
}

TEST_F(DSTest, ExhaustedPoolRefusesAndReusesTheFreedNode) {
    for (DSListType_t type : {DS_LIST_LINKEDLIST, DS_LIST_BINARYTREE, DS_LIST_SPLAYTREE}) {
        // Room for two nodes, so the third request has to fail with null and an error code rather
        // than grow the pool.
        void* pList = DSNewList(1, type, 2, sizeof(Item), Ascending, nullptr);
        Item* a = Add(pList, 1, 1);
        Item* b = Add(pList, 2, 2);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(DSNewListNode(pList), nullptr);
        EXPECT_EQ(SysGetLastError(), 0x30003u);
        EXPECT_EQ(DSGetListStat(pList, DS_STAT_FREE), 0u);
        EXPECT_EQ(DSGetListStat(pList, DS_STAT_INLIST), 2u);
        DSDelListNode(pList, a);
        EXPECT_EQ(DSGetListStat(pList, DS_STAT_USED), 1u);
        // The freed node is handed out again at the same address, and the successful call resets
        // the last error to 0. The node is taken but not linked, so the walk below still sees just
        // key 2.
        EXPECT_EQ(DSNewListNode(pList), a);
        EXPECT_EQ(SysGetLastError(), 0u);
        EXPECT_EQ(Keys(Walk(pList)), std::vector<s32>{2}) << type;
        DSDelList(pList);
    }
}

TEST_F(DSTest, NodePoolHandsOutFromTheLastNodeDown) {
    alignas(16) u8 memory[512];
    // Checked before the pool is laid out in the array, since the pool has no way to know how
    // large the caller's memory is.
    ASSERT_LE(DSGetNodeHandlerMemSize(3, 24), sizeof memory);
    DSNodeHPriv_t* pool = DSNewNodeHandler(0, 3, 24, memory);
    u8* n0 = static_cast<u8*>(DSNewNode(pool));
    u8* n1 = static_cast<u8*>(DSNewNode(pool));
    // The first node handed out is the one at the highest address, and the next lies one node
    // size, 24 bytes, below it.
    EXPECT_EQ(n0 - n1, 24);
    DSNewNode(pool);
    EXPECT_EQ(DSNewNode(pool), nullptr);
    EXPECT_EQ(SysGetLastError(), 0x30003u);
    DSDelNode(pool, n1);
    // The node freed last is the first to be reused.
    EXPECT_EQ(DSNewNode(pool), n1);
    for (int i = 0; i < 4; i++)
        DSDelNode(pool, n1);                                 // no check for double use, but
    EXPECT_EQ(DSGetNodeHandlerStat(pool, DS_STAT_FREE), 3u); // the free stack stays in its block
    DSDelNode(pool, memory);                                 // not a node of the pool
    DSDelNodeHandler(pool);                                  // caller memory: left alone

    // 256 nodes and more take 16-bit indexes.
    EXPECT_EQ(DSGetNodeHandlerMemSize(256, 8) - DSGetNodeHandlerMemSize(255, 8),
              8 + DSAlignSize(256 * 2 + sizeof(DSNodeHPriv_t)) - DSAlignSize(255 + sizeof(DSNodeHPriv_t)));
    // 300 is past the range of an 8-bit index, where 256 would look like 0 and a node would be
    // handed out twice.
    DSNodeHPriv_t* big = DSNewNodeHandler(1, 300, 8, nullptr);
    std::vector<void*> nodes;
    while (void* n = DSNewNode(big))
        nodes.push_back(n);
    EXPECT_EQ(nodes.size(), 300u);
    // Sorting puts equal addresses side by side, so adjacent_find would find a node that was
    // handed out twice.
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(std::adjacent_find(nodes.begin(), nodes.end()), nodes.end());
    DSDelNodeHandler(big);
}

TEST_F(DSTest, NextAndWalkResults) {
    void* pList = DSNewList(1, DS_LIST_LINKEDLIST, 4, sizeof(Item), Ascending, nullptr);
    Item* one = Add(pList, 1, 1);
    Item* two = Add(pList, 2, 2);
    // Taken from the pool but not added to the list. Asking for its successor gives null rather
    // than following links that were not set.
    Item* loose = static_cast<Item*>(DSNewListNode(pList));
    EXPECT_EQ(DSNextListNode(pList, one), two);
    EXPECT_EQ(DSNextListNode(pList, two), nullptr);
    EXPECT_EQ(DSNextListNode(pList, loose), nullptr);
    // The walk's reading in place gives the same answers.
    const DSListWalk walk(pList);
    EXPECT_EQ(walk.First(), one);
    EXPECT_EQ(walk.Next(one), two);
    EXPECT_EQ(walk.Next(two), nullptr);
    EXPECT_EQ(walk.Next(loose), nullptr);

    int visits = 0;
    EXPECT_EQ(DSTraverseList(pList, DS_NODE_FIRST, &visits, nullptr, StopAtSecond, 1), DS_WALK_STOPPED);
    std::vector<Item> items;
    // The start can be a node's address instead of one of the DS_NODE_ values. From the second
    // node backward the walk meets 2 and then 1.
    EXPECT_EQ(DSTraverseList(pList, uptr(two), &items, nullptr, Collect, -1), DS_WALK_END);
    EXPECT_EQ(Keys(items), (std::vector<s32>{2, 1}));

    Item* found = nullptr;
    s32 key = 2;
    EXPECT_EQ(DSSearchList(pList, DS_NODE_FIRST, &key, &found, FindKey), DS_WALK_FOUND);
    EXPECT_EQ(found, two);
    key = 1; // from the second node on, 1 is already behind
    // A linked list is searched forward from the start node. At element 2 the difference 2 - 1 is
    // already positive, so the search gives up there.
    EXPECT_EQ(DSSearchList(pList, uptr(two), &key, &found, FindKey), DS_WALK_NOTFOUND);
    key = 9;
    // With 9 the difference stays negative at both elements, so the search runs off the end of the
    // list.
    EXPECT_EQ(DSSearchList(pList, DS_NODE_FIRST, &key, &found, FindKey), DS_WALK_NOTFOUND);

    DSRemoveListNode(pList, one);
    DSRemoveListNode(pList, two);
    // An empty list answers differently from a walk that reached its end, so a caller can tell the
    // two apart.
    EXPECT_EQ(DSTraverseList(pList, DS_NODE_FIRST, &items, nullptr, Collect, 1), DS_WALK_NOTHING);
    DSRemoveListNode(pList, two); // not in the list: nothing happens
    EXPECT_EQ(DSGetListStat(pList, DS_STAT_INLIST), 0u);
    DSDelList(pList);
}

TEST_F(DSTest, TreeSearchFollowsTheKeys) {
    for (DSListType_t type : {DS_LIST_BINARYTREE, DS_LIST_SPLAYTREE}) {
        void* pList = DSNewList(1, type, 16, sizeof(Item), Ascending, nullptr);
        // Added in this order the binary tree gets 8 at the root, 4 and 12 below it and the rest
        // as leaves. A search has to turn both left and right to reach them.
        for (s32 k : {8, 4, 12, 2, 6, 10, 14})
            Add(pList, k, k * 10);
        for (s32 key : {2, 6, 8, 14}) {
            Item* found = nullptr;
            EXPECT_EQ(DSSearchList(pList, DS_NODE_FIRST, &key, &found, FindKey), DS_WALK_FOUND);
            ASSERT_NE(found, nullptr);
            // The tag is ten times the key, which shows that the element found is the right one
            // and was stored whole.
            EXPECT_EQ(found->tag, key * 10);
        }
        // One key below the smallest, one in a gap and one above the largest. In the binary tree,
        // 7 goes from 8 left to 4, right to 6, and then finds no right child.
        for (s32 key : {1, 7, 15}) {
            Item* found = nullptr;
            EXPECT_EQ(DSSearchList(pList, DS_NODE_FIRST, &key, &found, FindKey), DS_WALK_NOTFOUND) << key;
        }
        DSDelList(pList);
    }
}

TEST_F(DSTest, ForcedOptimizeRebalancesAChain) {
    void* pList = DSNewList(1, DS_LIST_BINARYTREE, 8, sizeof(Item), Ascending, nullptr);
    // Rising keys each go to the right of the one before, so the tree becomes a chain with depths
    // 1 to 7. Their sum is 28 and the first key stays at the root.
    for (s32 k = 1; k <= 7; k++)
        Add(pList, k, k);
    DSBinaryTree_t* pTree = static_cast<DSBinaryTree_t*>(pList);
    EXPECT_EQ(pTree->MaxDepth, 7u);
    EXPECT_EQ(pTree->SumDepth, 28u);
    EXPECT_EQ(static_cast<Item*>(DSGetListNode(pList, DS_NODE_ROOT))->key, 1);

    EXPECT_EQ(DSOptimizeList(pList, 100.0f, 100.0f, 0, 0), DS_WALK_NOTDONE); // within tolerance
    // The same tolerances as in the call before; the force argument alone makes the tree rebuild.
    EXPECT_EQ(DSOptimizeList(pList, 100.0f, 100.0f, 1, 0), DS_WALK_END);
    auto keyOf = [&](DSBinaryNode_t* n) {
        return reinterpret_cast<Item*>(reinterpret_cast<u8*>(n) + DSAlignSize(sizeof(DSBinaryNode_t)))->key;
    };
    // Read after the rebuild, which replaces the root.
    DSBinaryNode_t* root = pTree->pRoot;
    EXPECT_EQ(keyOf(root), 4);
    EXPECT_EQ(keyOf(root->pLeft), 2);
    EXPECT_EQ(keyOf(root->pRight), 6);
    EXPECT_EQ(pTree->MaxDepth, 3u);
    // One node at depth 1, two at depth 2 and four at depth 3: 1 + 4 + 12 = 17.
    EXPECT_EQ(pTree->SumDepth, 17u);
    // Rebuilding changes the links, so both directions are walked to see that the sorted order has
    // survived.
    EXPECT_EQ(Keys(Walk(pList)), (std::vector<s32>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Keys(Walk(pList, -1)), (std::vector<s32>{7, 6, 5, 4, 3, 2, 1}));

    // The tolerances decide without force: average depth 1 + 28/7 - 3 = 2.
    DSDelList(pList);
    pList = DSNewList(1, DS_LIST_BINARYTREE, 8, sizeof(Item), Ascending, nullptr);
    for (s32 k = 1; k <= 7; k++)
        Add(pList, k, k);
    // The measure of 2 equals the first tolerance, and that is enough to start the rebuild. The
    // second tolerance is set so high that it plays no part.
    EXPECT_EQ(DSOptimizeList(pList, 2.0f, 100.0f, 0, 0), DS_WALK_END);
    DSDelList(pList);

    pList = DSNewList(1, DS_LIST_BINARYTREE, 8, sizeof(Item), Ascending, nullptr);
    EXPECT_EQ(DSOptimizeList(pList, 0.0f, 0.0f, 1, 0), DS_WALK_NOTHING);
    // Three nodes are too few: even when forced and with both tolerances at 0, the chain is left
    // as it is.
    for (s32 k = 1; k <= 3; k++)
        Add(pList, k, k);
    EXPECT_EQ(DSOptimizeList(pList, 0.0f, 0.0f, 1, 0), DS_WALK_NOTDONE);
    DSDelList(pList);
}

// Random adds and removals against a reference: order, walks both ways,
// neighbours and first/last stay right through every kind of removal, with
// and without self-optimisation.
TEST_F(DSTest, TreesStaySortedThroughRandomRemovals) {
    struct Case {
        DSListType_t type;
        bool selfOptimize;
    } cases[] = {{DS_LIST_BINARYTREE, false}, {DS_LIST_BINARYTREE, true}, {DS_LIST_SPLAYTREE, false}};
    for (const Case& c : cases) {
        // A fixed seed, set again for each case, gives the same sequence of random numbers each
        // time, so a failing step can be repeated.
        std::mt19937 rng(1234);
        void* pList = DSNewList(1, c.type, 64, sizeof(Item), Ascending, nullptr);
        // The last argument switches on rebuilding by the list itself. It is called while the list
        // is empty, so it applies to the adds and removals that follow.
        if (c.selfOptimize) DSOptimizeList(pList, 0.5f, 2.0f, 0, 1);
        std::multimap<s32, s32> reference; // key -> tag
        // Tags are unique while keys repeat, so a tag identifies one particular node for removal.
        std::map<s32, Item*> byTag;
        s32 nextTag = 0;
        for (int step = 0; step < 2000; step++) {
            // Adds when nothing is left to remove, removes when the pool of 64 is full, and
            // otherwise adds 55 times in 100, so the list tends to grow and removals also meet
            // large trees.
            bool add = reference.size() < 64 && (reference.empty() || rng() % 100 < 55);
            if (add) {
                // Twenty different keys for up to 64 nodes, so equal keys are common and their
                // handling on removal gets exercised.
                s32 key = s32(rng() % 20);
                Item* p = Add(pList, key, nextTag);
                ASSERT_NE(p, nullptr);
                reference.emplace(key, nextTag);
                byTag[nextTag++] = p;
            } else {
                auto it = byTag.begin();
                std::advance(it, rng() % byTag.size());
                Item* p = it->second;
                // Several entries can share the key, so the one with the same tag is looked up
                // among them. This has to come before the node is deleted, because its key and tag
                // are read from the node itself.
                auto range = reference.equal_range(p->key);
                for (auto r = range.first; r != range.second; ++r)
                    if (r->second == p->tag) {
                        reference.erase(r);
                        // The iterator is invalid after the erase, so the loop must not go on to
                        // advance it.
                        break;
                    }
                DSDelListNode(pList, p);
                byTag.erase(it);
            }
            // Checked after each step, so a broken link is reported at the operation that caused
            // it.
            std::vector<Item> forward = Walk(pList);
            ASSERT_EQ(forward.size(), reference.size()) << c.type << " step " << step;
            ASSERT_EQ(DSGetListStat(pList, DS_STAT_INLIST), reference.size());
            std::vector<s32> keys;
            for (auto& kv : reference)
                keys.push_back(kv.first);
            ASSERT_EQ(Keys(forward), keys) << c.type << " step " << step;
            std::vector<Item> backward = Walk(pList, -1);
            std::reverse(backward.begin(), backward.end());
            // The backward walk uses different links from the forward one in the binary tree.
            // Comparing tags rather than keys also catches equal keys that come out in a different
            // order.
            ASSERT_EQ(Tags(backward), Tags(forward)) << "step " << step;
            if (c.type == DS_LIST_BINARYTREE) {
                // Node to node, as a game loop walks a list (a splay tree's next
                // is only the leftmost node of the right subtree).
                std::vector<s32> stepped;
                for (void* n = DSGetListNode(pList, DS_NODE_FIRST); n; n = DSNextListNode(pList, n))
                    stepped.push_back(static_cast<Item*>(n)->tag);
                ASSERT_EQ(stepped, Tags(forward)) << "step " << step;
                std::vector<s32> walked;
                // Built anew after the change, so it reads the list as it is now. It has to visit
                // the same nodes as DSNextListNode.
                const DSListWalk walk(pList);
                for (void* n = walk.First(); n; n = walk.Next(n))
                    walked.push_back(static_cast<Item*>(n)->tag);
                ASSERT_EQ(walked, stepped) << "step " << step;
            }
            if (!reference.empty()) {
                EXPECT_EQ(static_cast<Item*>(DSGetListNode(pList, DS_NODE_FIRST))->key, keys.front());
                EXPECT_EQ(static_cast<Item*>(DSGetListNode(pList, DS_NODE_LAST))->key, keys.back());
            }
        }
        DSDelList(pList);
    }
}

TEST_F(DSTest, StackAndRingQueue) {
    s32 slots[3];
    // The caller supplies the slots, here three. Values are copied into them on a push, so passing
    // the address of a loop variable is enough.
    DSStackHdr_t queue = {DS_QUEUE, sizeof(s32), 3, 0, 0, 0, 0, slots};
    for (s32 v : {'a', 'b', 'c'})
        DSPushStack(&queue, &v);
    s32 out = 0;
    // A queue gives back the oldest value first, where a stack would give 'c'.
    DSPopStack(&queue, &out);
    EXPECT_EQ(out, 'a');
    s32 d = 'd';
    DSPushStack(&queue, &d); // wraps into slot 0
    // The answer is the slot number, not the place in the queue: 'd' is the newest value but sits
    // in slot 0.
    EXPECT_EQ(DSFindInStack(&queue, &d), 0);
    DSPeekStack(&queue, &out);
    EXPECT_EQ(out, 'b');
    // Three values fill three slots, so no slot is kept empty to tell a full queue from an empty
    // one.
    EXPECT_EQ(DSGetStackStat(&queue, DS_STAT_FREE), 0);
    s32 c = 'c', z = 'z';
    EXPECT_EQ(DSFindInStack(&queue, &z), -1);
    EXPECT_EQ(DSRemoveFromStack(&queue, &z), -1);
    // Before this 'b' is in slot 1, 'c' in slot 2 and 'd' in slot 0. Removing 'c' has to move 'd'
    // back across the end of the array and keep the order.
    EXPECT_EQ(DSRemoveFromStack(&queue, &c), 0); // the gap closes across the wrap
    std::vector<s32> rest;
    while (DSGetStackStat(&queue, DS_STAT_USED) > 0) {
        DSPopStack(&queue, &out);
        rest.push_back(out);
    }
    EXPECT_EQ(rest, (std::vector<s32>{'b', 'd'}));
    DSPushStack(&queue, &z);
    EXPECT_EQ(DSRemoveFromStack(&queue, &z), 0); // one element: the tail moves
    EXPECT_EQ(queue.Head, queue.Tail);

    s32 stackSlots[4];
    DSStackHdr_t stack = {DS_STACK, sizeof(s32), 4, 0, 0, 0, 0, stackSlots};
    for (s32 v : {1, 2, 3})
        DSPushStack(&stack, &v);
    s32 two = 2;
    EXPECT_EQ(DSFindInStack(&stack, &two), 1);
    // Removing from the middle closes the gap, so 3 stays on top with 1 directly below it.
    EXPECT_EQ(DSRemoveFromStack(&stack, &two), 0);
    DSPeekStack(&stack, &out);
    EXPECT_EQ(out, 3);
    DSPopStack(&stack, &out);
    EXPECT_EQ(out, 3);
    DSPopStack(&stack, &out);
    EXPECT_EQ(out, 1);
    // The total is the capacity of 4, whatever the stack holds; by now it is empty.
    EXPECT_EQ(DSGetStackStat(&stack, DS_STAT_TOTAL), 4);
}
