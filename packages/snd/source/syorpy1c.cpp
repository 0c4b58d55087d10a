// The compatibility system for modules of the older event system: each entry
// of its block turns instances of a registry class into calls of up to three
// registry functions (create, member data, destroy). The block is read in
// place; its handles and constructor clients live in a native record that
// the per-instance records share, so instances outlive the block's removal.
#include "sndi.h"
#include "syorp.h"

#include <cstring>

namespace {

// The entry's address is the constructor client's data, and ctor is unsubscribed through the same
// address, so an entry must not move once subscribed.
struct Y1cEntry {
    Pelm::ClassHandle cls;
    Pelm::FunctionHandle fn[3]; // create, member data, destroy
    Pelm::ClassConstructorClient ctor;
    u8 has[3];
    u8 subscribed;
};

// Entries of one block; lives while the block or any instance record needs it.
struct Y1cSystem {
    // One reference for the added block plus one per instance record. With two instances alive the
    // count is 3; removing the block leaves 2, and the destructor callback of the last instance
    // frees the memory.
    s32 refs;
    u32 count;
    Y1cEntry entries[1];
};

struct Y1cRecord {
    Y1cEntry* entry;
    Y1cSystem* system;
    Pelm::FunctionClient member;
    Pelm::ClassDestructorClient destroyed;
};

constexpr u32 kHeader = 16;
constexpr u32 kEntry = 84;

const void* s_Block = nullptr;
Y1cSystem* s_System = nullptr;

u32 Get32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
}
u16 Get16(const u8* p) {
    return u16((p[0] << 8) | p[1]);
}

bool NameOk(const u8* b, u32 size, u32 off) {
    return off < size && std::memchr(b + off, 0, size - off);
}

// A reference is 8 bytes: a 32-bit name offset from the block's start, then two signed 16-bit
// values. The name pointer leads into the block, so the offset must have passed NameOk.
Pelm::InterfaceId IdAt(const u8* b, const u8* rec) {
    return {reinterpret_cast<const char*>(b + Get32(rec)), s16(Get16(rec + 4)), s16(Get16(rec + 6))};
}

void Drop(Y1cSystem* s) {
    if (--s->refs == 0) Pelm::System::Free(s);
}

} // namespace

namespace Snd {

s32 Yorp::CheckYorp1CompatibilitySystem(const void* block, u32 size, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    const u8* b = static_cast<const u8*>(block);
    if (!b || size < kHeader) return *why = "block shorter than its header", SND_ERR_INVALID;
    u32 n = Get16(b + 10);
    if (kHeader + u64(n) * kEntry > size) return *why = "entries run past the block", SND_ERR_INVALID;
    for (u32 i = 0; i < n; i++) {
        const u8* e = b + kHeader + kEntry * i;
        if (!NameOk(b, size, Get32(e + 52)))
            return *why = "a class name does not end inside the block", SND_ERR_INVALID;
        // Names are checked just for flagged functions; an unflagged slot may hold any offset
        // because adding the block skips it too.
        for (s32 k = 0; k < 3; k++)
            if (e[48 + k] && !NameOk(b, size, Get32(e + 60 + 8 * k)))
                return *why = "a function name does not end inside the block", SND_ERR_INVALID;
    }
    return 0;
}

s32 Yorp::AddYorp1CompatibilitySystem(const void* block, u32 size) {
    if (s32 r = CheckYorp1CompatibilitySystem(block, size, nullptr)) return r;
    const u8* b = static_cast<const u8*>(block);
    u32 n = Get16(b + 10);
    Pelm::System::Lock();
    // A second block would leave the first's clients subscribed for good.
    if (s_Block) {
        Pelm::System::Unlock();
        return SND_ERR_BANKBUSY;
    }
    // Y1cSystem already contains one entry, so n - 1 more are added; the test keeps n = 0 from
    // wrapping.
    u32 bytes = u32(sizeof(Y1cSystem) + sizeof(Y1cEntry) * (n ? n - 1 : 0));
    Y1cSystem* s = static_cast<Y1cSystem*>(Pelm::System::Alloc(bytes));
    if (!s) {
        Pelm::System::Unlock();
        return SND_ERR_TABLEFULL;
    }
    std::memset(static_cast<void*>(s), 0, bytes);
    s->refs = 1;
    s->count = n;
    for (u32 i = 0; i < n; i++) {
        const u8* rec = b + kHeader + kEntry * i;
        Y1cEntry* e = &s->entries[i];
        e->cls = Pelm::ClassHandle();
        for (auto& f : e->fn)
            f = Pelm::FunctionHandle();
        // An entry whose class does not resolve stays unsubscribed while the rest are still set
        // up, so the call can return 0 with some entries inactive.
        if (e->cls.SetFast(IdAt(b, rec + 52)) != Pelm::RESULT_OK) continue;
        for (s32 k = 0; k < 3; k++) {
            e->has[k] = rec[48 + k] ? 1 : 0;
            if (e->has[k]) e->fn[k].SetFast(IdAt(b, rec + 60 + 8 * k));
        }
        e->ctor.pClientFunc = Y1cConstructorCallBack;
        e->ctor.pClientData = e;
        e->subscribed = Pelm::Class::SubscribeConstructorFast(&e->cls, &e->ctor) == Pelm::RESULT_OK;
    }
    s_Block = block;
    s_System = s;
    Pelm::System::Unlock();
    return 0;
}

s32 Yorp::RemoveYorp1CompatibilitySystem() {
    Pelm::System::Lock();
    if (!s_Block) {
        Pelm::System::Unlock();
        return -4;
    }
    // Unsubscribing comes before Drop because the clients lie in the memory Drop may free. Records
    // of living instances hold their own references, so their entries stay valid.
    for (u32 i = 0; i < s_System->count; i++) {
        Y1cEntry* e = &s_System->entries[i];
        if (e->subscribed) Pelm::Class::UnsubscribeConstructorFast(&e->cls, &e->ctor);
        e->subscribed = 0;
    }
    Drop(s_System);
    s_System = nullptr;
    s_Block = nullptr;
    Pelm::System::Unlock();
    return 0;
}

// Calls create, then member data with the constructor's values, and then subscribes for later
// changes. If no record can be allocated, the instance gets none of these calls.
void Y1cConstructorCallBack(Pelm::Class* instance, const Pelm::Parameter* memberData, s32 count, void* data) {
    Y1cEntry* e = static_cast<Y1cEntry*>(data);
    Y1cRecord* r = static_cast<Y1cRecord*>(Pelm::System::Alloc(sizeof(Y1cRecord)));
    if (!r) return;
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->entry = e;
    r->system = s_System;
    s_System->refs++;
    if (e->has[0]) Pelm::Function::CallFast(&e->fn[0], nullptr, 0);
    if (e->has[1]) Pelm::Function::CallFast(&e->fn[1], memberData, count);
    if (e->has[1]) {
        r->member.pClientFunc = Y1cMemberDataCallBack;
        r->member.pClientData = r;
        instance->SubscribeMemberDataFast(&r->member);
        // Each subscribe on the instance is followed by a DecRef, and the destructor callback does
        // an AddRef before the matching unsubscribe. The two sides must be changed together or the
        // instance's count no longer balances.
        instance->DecRef();
    }
    r->destroyed.pClientFunc = Y1cDestructorCallBack;
    r->destroyed.pClientData = r;
    instance->SubscribeDestructorFast(&r->destroyed);
    instance->DecRef();
}

void Y1cMemberDataCallBack(const Pelm::Parameter* memberData, s32 count, void* data) {
    Y1cRecord* r = static_cast<Y1cRecord*>(data);
    Pelm::Function::CallFast(&r->entry->fn[1], memberData, count);
}

void Y1cDestructorCallBack(Pelm::Class* instance, void* data) {
    Y1cRecord* r = static_cast<Y1cRecord*>(data);
    Y1cEntry* e = r->entry;
    Pelm::Function::CallFast(&e->fn[2], nullptr, 0);
    if (e->has[1]) {
        instance->AddRef();
        instance->UnsubscribeMemberDataFast(&r->member);
    }
    instance->AddRef();
    instance->UnsubscribeDestructorFast(&r->destroyed);
    // The system pointer is taken out before the record that holds it is freed. Drop comes last,
    // since e points into the system.
    Y1cSystem* s = r->system;
    Pelm::System::Free(r);
    Drop(s);
}

// A voice count outside 1 to 6 leaves the array untouched; a target outside 0 to 3 falls back to
// row 0. A table value of 64 is stored as 16384.
void Util::SetDefaultAzimuths(u16* azimuths, s32 voices, s32 target) {
    if (voices < 1 || voices > 6) return;
    if (target < 0 || target > 3) target = 0;
    for (s32 i = 0; i < voices; i++)
        azimuths[i] = u16(gAzimuthFoldDownLut[target][voices - 1][i] * 256);
}

} // namespace Snd
