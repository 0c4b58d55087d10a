// The registry: start-up and its lock, systems, handles, functions, classes
// and their instances, global variables.
//
// A subscribed block stays as it was read; its descriptors are resolved into
// native records (name, checksum, key word, client list, current value) kept
// with the system's link. Handles point at those records, and a table of the
// live key words maps each key back to its record, so a handle into a removed
// system is found stale without reading the freed record.
#include "pelm.h"
#include "coreallocator/icoreallocator.h"
#include "os.h"

#include <atomic>
#include <cassert>
#include <cstring>

namespace Pelm {

// The values index SystemRec::count and SystemRec::desc, and follow the order of the three counts
// in the block header. Renumbering them would make Find search the wrong kind.
enum DescKind : u8 { KIND_FUNCTION = 0, KIND_CLASS = 1, KIND_VARIABLE = 2 };

// Lives in the same allocation as its SystemRec, so it goes away when the system is unsubscribed.
// For a class the clients are constructor clients; for functions and variables they are
// FunctionClients.
struct Descriptor {
    CListDStack clients;
    // Points into the subscribed block, which is why the block must stay in place.
    const char* name;
    s16 crc;
    u16 key;
    s32 keyWord; // crc high, key low; -1 once the system is gone
    // Used by variables; starts as the value word of the block.
    Parameter curVal;
    u8 kind;
};

namespace {

// One subscribed block. Its descriptors follow the record directly in memory, functions first,
// then classes, then variables, and desc[k] points at the first of kind k.
struct SystemRec {
    SystemRec* next;
    SystemRec* prev;
    const u8* block;
    s16 crc;
    u32 count[3]; // functions, classes, variables
    Descriptor* desc[3];
};

constexpr u32 kHeaderSize = 40;
// A power of two, since Validate masks with kKeys - 1. Keys run from 1 to 32767, so slot 0 stays
// empty.
constexpr u32 kKeys = 32768;

OSMutex gMutexHandle = {};
// Atomic because IsInited reads it without taking the lock.
std::atomic<bool> gIsInited{false};
bool gIsAllocSet = false;
Zo::Allocator::ICoreAllocator* gpCoreAllocator = nullptr;
SystemRec* gSystems = nullptr;
s16 gUniqueKeyId = 0;
Descriptor* gKeyTable[kKeys];

// Reads byte by byte, so neither the alignment of the field nor the byte order of the host
// matters.
u16 GetU16(const u8* p) {
    return u16((p[0] << 8) | p[1]);
}
u32 GetU32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
}

// The name at a block offset, or null when it does not end inside the block.
const char* NameAt(const u8* block, u32 size, u32 offset) {
    // Tested first, as size - offset would wrap around for an offset past the end.
    if (offset >= size) return nullptr;
    if (!std::memchr(block + offset, 0, size - offset)) return nullptr;
    return reinterpret_cast<const char*>(block + offset);
}

// The newest client goes to the head and is therefore called first.
void Push(CListDStack* list, CListDNode* node) {
    node->pprev = nullptr;
    node->pnext = list->phead;
    if (list->phead) list->phead->pprev = node;
    list->phead = node;
}

// Unlinks a node; false when it is not in the list.
bool Unlink(CListDStack* list, CListDNode* node) {
    // A node with a predecessor is taken to be in this list without a search; one without must be
    // the head. A client record therefore needs null links before its first use.
    if (node->pprev)
        node->pprev->pnext = node->pnext;
    else if (list->phead == node)
        list->phead = node->pnext;
    else
        return false;
    if (node->pnext) node->pnext->pprev = node->pprev;
    // With its links cleared, a second Unlink of the same node answers false, which keeps the
    // Class unsubscribe methods from dropping a reference twice.
    node->pnext = node->pprev = nullptr;
    return true;
}

template <typename H> void Reset(H* h) {
    h->mpPrivate = nullptr;
    h->mKey = RESULT_ERR_HANDLEEXPIRED;
}

// First step of every handle operation: 0, or the handle's error.
template <typename H> s32 Validate(H* h) {
    // A negative mKey is itself the error: a fresh or reset handle answers
    // RESULT_ERR_HANDLEEXPIRED without a look at the table.
    if (h->mKey < 0) return h->mKey;
    if (!h->mpPrivate) return RESULT_ERR_UNINITIALIZED;
    // The low 15 bits pick the slot: key word 0x12340005 looks in slot 5. The pointers are
    // compared before d is read, so a record that was freed is not touched; the full key word then
    // catches a new record that landed at the same address and slot.
    Descriptor* d = gKeyTable[u32(h->mKey) & (kKeys - 1)];
    if (d != h->mpPrivate || d->keyWord != h->mKey) {
        Reset(h);
        return RESULT_ERR_HANDLEEXPIRED;
    }
    return RESULT_OK;
}

Descriptor* Find(const InterfaceId& id, DescKind kind) {
    if (!id.pString) return nullptr;
    // The first pass looks in systems whose checksum matches the id, the second in all systems, so
    // a name is still found when just its system checksum differs. Within a pass the latest
    // subscribed system wins.
    for (s32 pass = 0; pass < 2; pass++)
        for (SystemRec* s = gSystems; s; s = s->next) {
            if (pass == 0 && s->crc != id.systemCrc) continue;
            for (u32 i = 0; i < s->count[kind]; i++) {
                Descriptor* d = &s->desc[kind][i];
                if (d->crc == id.interfaceCrc && std::strcmp(d->name, id.pString) == 0) return d;
            }
        }
    return nullptr;
}

template <typename H> Result Bind(H* h, const InterfaceId& id, DescKind kind) {
    Descriptor* d = Find(id, kind);
    // A failed lookup leaves the handle as it was, including an earlier binding.
    if (!d) return RESULT_ERR_NOTFOUND;
    h->mpPrivate = d;
    h->mKey = d->keyWord;
    return RESULT_OK;
}

void CallClients(CListDStack* list, const Parameter* values, s32 count) {
    for (CListDNode* n = list->phead; n;) {
        // The successor is read before the call, so a client may unsubscribe itself from its own
        // callback.
        CListDNode* next = n->pnext;
        // Valid because reserved is the first member of the client record, so node and client
        // share an address.
        FunctionClient* c = reinterpret_cast<FunctionClient*>(n);
        c->pClientFunc(values, count, c->pClientData);
        n = next;
    }
}

} // namespace

// ---------------------------------------------------------------- system
namespace System {

Result Init() {
    OSInitMutex(&gMutexHandle);
    gSystems = nullptr;
    // Set last, after the mutex and the list are ready.
    gIsInited = true;
    return RESULT_OK;
}

bool IsInited() {
    return gIsInited.load();
}

Result SetAllocator(Zo::Allocator::ICoreAllocator* allocator) {
    // The allocator has to be chosen before Init; after Restore it may be set again.
    if (gIsInited) return RESULT_ERR_ILLEGALOP;
    gpCoreAllocator = allocator;
    gIsAllocSet = true;
    return RESULT_OK;
}

// gpCoreAllocator is kept on purpose of Free, which can still return earlier storage, while Alloc
// answers null until an allocator is set again.
Result Restore() {
    gIsInited = false;
    gIsAllocSet = false;
    return RESULT_OK;
}

// Takes the lock itself; as the mutex is recursive, callers already holding it, such as
// CreateInstance, can come through here. Flag 1 is kFlagHigh of the allocator interface.
void* Alloc(u32 size) {
    Lock();
    void* p = gIsAllocSet && gpCoreAllocator ? gpCoreAllocator->Alloc(size, "PelmAlloc", 1) : nullptr;
    Unlock();
    return p;
}

void Free(void* p) {
    Lock();
    if (gpCoreAllocator && p) gpCoreAllocator->Free(p, 0);
    Unlock();
}

Result Lock() {
    OSLockMutex(&gMutexHandle);
    return RESULT_OK;
}

Result Unlock() {
    OSUnlockMutex(&gMutexHandle);
    return RESULT_OK;
}

Result Check(const void* blockIn, u32 size, const char** why) {
    const u8* block = static_cast<const u8*>(blockIn);
    const char* dummy;
    // Lets the failure lines below write a reason without testing for null.
    if (!why) why = &dummy;
    if (!block || size < kHeaderSize) return *why = "block shorter than its header", RESULT_ERR_BADBLOCK;
    u32 count[3] = {GetU16(block + 10), GetU16(block + 12), GetU16(block + 14)};
    // Functions and classes take 12 bytes each, variables 16. Two functions, one class and one
    // variable need 40 + 36 + 16 = 92 bytes.
    u64 end = kHeaderSize + 12ull * (count[0] + count[1]) + 16ull * count[2];
    if (end > size) return *why = "descriptors run past the block", RESULT_ERR_BADBLOCK;
    u32 at = kHeaderSize;
    // The name offset sits at byte 4 of a descriptor, or at byte 8 for a variable, whose value
    // word comes before it.
    for (s32 k = 0; k < 3; k++)
        for (u32 i = 0; i < count[k]; i++, at += k == 2 ? 16 : 12)
            if (!NameAt(block, size, GetU32(block + at + (k == 2 ? 8 : 4))))
                return *why = "a name does not end inside the block", RESULT_ERR_BADBLOCK;
    return RESULT_OK;
}

Result Subscribe(const void* blockIn, u32 size) {
    const u8* block = static_cast<const u8*>(blockIn);
    // After this the counts and name offsets below can be read without further range tests.
    if (Result r = Check(blockIn, size, nullptr)) return r;
    // The block address identifies a system in Unsubscribe, so the same block cannot be added
    // twice.
    for (SystemRec* s = gSystems; s; s = s->next)
        if (s->block == block) return RESULT_ERR_ILLEGALOP;
    u32 count[3] = {GetU16(block + 10), GetU16(block + 12), GetU16(block + 14)};
    u32 at = kHeaderSize;
    u32 total = count[0] + count[1] + count[2];
    // Record and descriptors share one allocation, so a single Free releases them all.
    SystemRec* s = static_cast<SystemRec*>(Alloc(u32(sizeof(SystemRec) + sizeof(Descriptor) * total)));
    if (!s) return RESULT_ERR_MEM;
    // Zeroing gives every descriptor an empty client list and leaves the record's links null.
    std::memset(static_cast<void*>(s), 0, sizeof(SystemRec) + sizeof(Descriptor) * total);
    s->block = block;
    s->crc = s16(GetU16(block + 16));
    Descriptor* d = reinterpret_cast<Descriptor*>(s + 1);
    at = kHeaderSize;
    for (s32 k = 0; k < 3; k++) {
        s->count[k] = count[k];
        s->desc[k] = d;
        for (u32 i = 0; i < count[k]; i++, d++) {
            const u8* p = block + at;
            bool var = k == 2;
            at += var ? 16 : 12;
            d->kind = u8(k == 0 ? KIND_FUNCTION : k == 1 ? KIND_CLASS : KIND_VARIABLE);
            d->name = NameAt(block, size, GetU32(p + (var ? 8 : 4)));
            d->crc = s16(GetU16(p + (var ? 12 : 8)));
            // Copied as raw bits, so a float value arrives intact through the union.
            d->curVal.iVal = var ? s32(GetU32(p + 4)) : 0;
            // Keys carry on across systems and wrap from 32767 to 1, skipping 0.
            s32 key = gUniqueKeyId + 1;
            if (key > 32767) key = 1;
            gUniqueKeyId = s16(key);
            d->key = u16(key);
            // Checksum 0x1234 with key 5 gives 0x12340005.
            d->keyWord = s32((u32(u16(d->crc)) << 16) | u32(key));
            gKeyTable[key] = d;
        }
    }
    s->next = gSystems;
    if (gSystems) gSystems->prev = s;
    gSystems = s;
    return RESULT_OK;
}

Result Unsubscribe(const void* block) {
    SystemRec* s = gSystems;
    while (s && s->block != block)
        s = s->next;
    if (!s) return RESULT_ERR_NOTFOUND;
    for (s32 k = 0; k < 3; k++)
        for (u32 i = 0; i < s->count[k]; i++) {
            Descriptor* d = &s->desc[k][i];
            // After the keys have wrapped, the slot may already belong to a newer descriptor,
            // which must keep it.
            if (gKeyTable[d->key] == d) gKeyTable[d->key] = nullptr;
            // Slots and key words are cleared before the record is freed, so handles into this
            // system fail in Validate from here on.
            d->keyWord = -1;
        }
    if (s->prev)
        s->prev->next = s->next;
    else
        gSystems = s->next;
    if (s->next) s->next->prev = s->prev;
    Free(s);
    return RESULT_OK;
}

} // namespace System

// ---------------------------------------------------------------- handles
Result FunctionHandle::SetFast(const InterfaceId& id) {
    return Bind(this, id, KIND_FUNCTION);
}

Result ClassHandle::SetFast(const InterfaceId& id) {
    return Bind(this, id, KIND_CLASS);
}

// Locked form of SetFast. The Fast functions take no lock, so the caller must hold it.
Result ClassHandle::Set(const InterfaceId& id) {
    System::Lock();
    Result r = SetFast(id);
    System::Unlock();
    return r;
}

Result GlobalVariableHandle::SetFast(const InterfaceId& id) {
    return Bind(this, id, KIND_VARIABLE);
}

// ---------------------------------------------------------------- functions
namespace Function {

Result CallFast(FunctionHandle* h, const Parameter* parameters, s32 count) {
    if (s32 r = Validate(h)) return Result(r);
    // Lets the caller tell a declared function nobody listens to from a call that was delivered.
    if (!h->mpPrivate->clients.phead) return RESULT_ERR_UNUSED;
    // Null parameters are passed on with count 0, whatever count the caller gave.
    CallClients(&h->mpPrivate->clients, parameters, parameters ? count : 0);
    return RESULT_OK;
}

Result SubscribeFast(FunctionHandle* h, FunctionClient* client) {
    if (s32 r = Validate(h)) return Result(r);
    // The client is linked in place, not copied, so it must stay alive until it is unsubscribed.
    Push(&h->mpPrivate->clients, &client->reserved);
    return RESULT_OK;
}

Result UnsubscribeFast(FunctionHandle* h, FunctionClient* client) {
    if (s32 r = Validate(h)) return Result(r);
    // A client that is not linked is ignored and the result is still RESULT_OK.
    Unlink(&h->mpPrivate->clients, &client->reserved);
    return RESULT_OK;
}

} // namespace Function

// ---------------------------------------------------------------- global variables
namespace GlobalVariable {

Result SetFast(GlobalVariableHandle* h, const Parameter* value) {
    if (s32 r = Validate(h)) return Result(r);
    Descriptor* d = h->mpPrivate;
    // Compares the bits, also for floats: 0.0 and -0.0 differ and count as a change. Setting an
    // equal value calls no client.
    if (d->curVal.iVal == value->iVal) return RESULT_OK;
    d->curVal = *value;
    CallClients(&d->clients, &d->curVal, 1);
    return RESULT_OK;
}

Result SubscribeFast(GlobalVariableHandle* h, FunctionClient* client) {
    if (s32 r = Validate(h)) return Result(r);
    Push(&h->mpPrivate->clients, &client->reserved);
    // The new client receives the current value at once, since SetFast reports later changes
    // alone.
    client->pClientFunc(&h->mpPrivate->curVal, 1, client->pClientData);
    return RESULT_OK;
}

Result UnsubscribeFast(GlobalVariableHandle* h, FunctionClient* client) {
    if (s32 r = Validate(h)) return Result(r);
    Unlink(&h->mpPrivate->clients, &client->reserved);
    return RESULT_OK;
}

} // namespace GlobalVariable

// ---------------------------------------------------------------- classes
Result Class::CreateInstance(ClassHandle* h, const Parameter* memberData, s32 count, Class** out) {
    System::Lock();
    Result r = CreateInstanceFast(h, memberData, count, out);
    System::Unlock();
    return r;
}

Result Class::CreateInstanceFast(ClassHandle* h, const Parameter* memberData, s32 count, Class** out) {
    *out = nullptr;
    // A null array is given count 0, so clients read no word from it.
    if (!memberData) count = 0;
    if (count < 0) count = 0;
    if (s32 r = Validate(h)) return Result(r);
    // Raw storage with no constructor run, so each field is set by hand below.
    Class* c = static_cast<Class*>(System::Alloc(sizeof(Class)));
    if (!c) return RESULT_ERR_MEM;
    c->mpClassDesc = h->mpPrivate;
    // This reference is the creator's and is given back by Release.
    c->mRefCount = 1;
    c->mUpdateClients.phead = nullptr;
    c->mDestroyClients.phead = nullptr;
    // Constructor clients may subscribe to the new instance from here; one that adds a destructor
    // and a member-data client raises the count from 1 to 3.
    for (CListDNode* n = h->mpPrivate->clients.phead; n;) {
        CListDNode* next = n->pnext;
        ClassConstructorClient* k = reinterpret_cast<ClassConstructorClient*>(n);
        k->pClientFunc(c, memberData, count, k->pClientData);
        n = next;
    }
    // Comes after the constructor clients, so those that have just subscribed to member data
    // receive the initial values.
    CallClients(&c->mUpdateClients, memberData, count);
    *out = c;
    return RESULT_OK;
}

Result Class::SubscribeConstructorFast(ClassHandle* h, ClassConstructorClient* client) {
    if (s32 r = Validate(h)) return Result(r);
    Push(&h->mpPrivate->clients, &client->reserved);
    return RESULT_OK;
}

Result Class::UnsubscribeConstructorFast(ClassHandle* h, ClassConstructorClient* client) {
    if (s32 r = Validate(h)) return Result(r);
    Unlink(&h->mpPrivate->clients, &client->reserved);
    return RESULT_OK;
}

// Tells the destructor clients while the instance is still intact, then drops the creator's
// reference. If two client references remain, the count goes from 3 to 2 and the storage lives on;
// if the clients unsubscribe in their callbacks, DecRef frees it here.
Result Class::Release() {
    System::Lock();
    for (CListDNode* n = mDestroyClients.phead; n;) {
        CListDNode* next = n->pnext;
        ClassDestructorClient* k = reinterpret_cast<ClassDestructorClient*>(n);
        k->pClientFunc(this, k->pClientData);
        n = next;
    }
    DecRef();
    System::Unlock();
    return RESULT_OK;
}

Result Class::GetRefCount(s32* count) {
    *count = mRefCount;
    return RESULT_OK;
}

Result Class::AddRef() {
    // A plain integer, so threads sharing an instance must hold the registry lock around changes
    // to it.
    mRefCount++;
    return RESULT_OK;
}

Result Class::DecRef() {
    assert(mRefCount > 0);
    // Frees the instance itself, so the caller must not use it after dropping its own reference.
    // Destructor clients are not told here; Release does that.
    if (--mRefCount == 0) System::Free(this);
    return RESULT_OK;
}

Result Class::SetMemberData(const Parameter* memberData, s32 count) {
    System::Lock();
    Result r = SetMemberDataFast(memberData, count);
    System::Unlock();
    return r;
}

Result Class::SetMemberDataFast(const Parameter* memberData, s32 count) {
    // Null data or a count below 1 still calls the clients, with count 0.
    CallClients(&mUpdateClients, memberData, memberData && count > 0 ? count : 0);
    return RESULT_OK;
}

Result Class::SubscribeDestructorFast(ClassDestructorClient* client) {
    Push(&mDestroyClients, &client->reserved);
    // Each subscription holds a reference, so the instance outlives the creator's Release until
    // the client unsubscribes.
    mRefCount++;
    return RESULT_OK;
}

Result Class::SubscribeMemberDataFast(FunctionClient* client) {
    Push(&mUpdateClients, &client->reserved);
    mRefCount++;
    return RESULT_OK;
}

Result Class::UnsubscribeDestructorFast(ClassDestructorClient* client) {
    // The reference is dropped just when the client was really linked, so a repeated call does no
    // harm to the count. Dropping the last one frees the instance.
    if (Unlink(&mDestroyClients, &client->reserved)) DecRef();
    return RESULT_OK;
}

Result Class::UnsubscribeMemberDataFast(FunctionClient* client) {
    // Follows the same rule for member-data clients: one successful Unlink gives back one
    // reference.
    if (Unlink(&mUpdateClients, &client->reserved)) DecRef();
    return RESULT_OK;
}

} // namespace Pelm
