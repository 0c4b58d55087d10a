// Registry between game sound code and the audio engine's event modules.
// Systems (descriptor blocks from the sound data) declare named functions,
// classes and global variables; handles bind to them by name and checksum,
// clients subscribe to them, and instances of classes carry member data.
//
// Blocks are read in place through big-endian accessors and never written:
// the resolved descriptors, names, keys, client lists and the list of
// systems live in native records beside each block. Every Parameter array
// travels with its count; a client reads no word past it.
#pragma once

#include "types.h"

namespace Zo {
namespace Allocator {
class ICoreAllocator;
}
} // namespace Zo

namespace Pelm {

enum Result : s32 {
    RESULT_OK = 0,
    RESULT_ERR_MEM = -1,
    RESULT_ERR_ALLOCATE = -2,
    RESULT_ERR_HANDLEEXPIRED = -3,
    RESULT_ERR_UNUSED = -4,
    RESULT_ERR_NOTFOUND = -5,
    RESULT_ERR_UNINITIALIZED = -6,
    RESULT_ERR_ILLEGALOP = -7,
    // A block whose counts, names or size do not hold together: refused whole.
    RESULT_ERR_BADBLOCK = -8,
};

union Parameter {
    s32 iVal;
    f32 fVal;
};

struct InterfaceId {
    const char* pString;
    s16 systemCrc;
    s16 interfaceCrc;
};

// Intrusive doubly linked list, insertion at the head only.
struct CListDNode {
    CListDNode* pnext;
    CListDNode* pprev;
};
struct CListDStack {
    CListDNode* phead;
};

class Class;

// Clients are owned by the subscriber and linked in place; reserved holds the
// links, so a record is in one list at a time.
struct FunctionClient {
    CListDNode reserved;
    void (*pClientFunc)(const Parameter* values, s32 count, void* clientData);
    void* pClientData;
};
struct ClassConstructorClient {
    CListDNode reserved;
    void (*pClientFunc)(Class* instance, const Parameter* memberData, s32 count, void* clientData);
    void* pClientData;
};
struct ClassDestructorClient {
    CListDNode reserved;
    void (*pClientFunc)(Class* instance, void* clientData);
    void* pClientData;
};

struct Descriptor; // native record of one declared function, class or variable

struct FunctionHandle {
    Descriptor* mpPrivate = nullptr;
    s32 mKey = RESULT_ERR_HANDLEEXPIRED;
    Result SetFast(const InterfaceId& id);
};
struct ClassHandle {
    Descriptor* mpPrivate = nullptr;
    s32 mKey = RESULT_ERR_HANDLEEXPIRED;
    Result Set(const InterfaceId& id);
    Result SetFast(const InterfaceId& id);
};
struct GlobalVariableHandle {
    Descriptor* mpPrivate = nullptr;
    s32 mKey = RESULT_ERR_HANDLEEXPIRED;
    Result SetFast(const InterfaceId& id);
};

namespace System {
Result Init();
bool IsInited();
Result SetAllocator(Zo::Allocator::ICoreAllocator* allocator);
Result Restore();
void* Alloc(u32 size);
void Free(void* p);
// The registry's recursive mutex; each returns RESULT_OK.
Result Lock();
Result Unlock();
// Adds a system descriptor block of size bytes after checking its counts and
// names against it (RESULT_ERR_BADBLOCK, nothing added). The block must stay
// in place until it is unsubscribed. Callers hold the lock.
Result Subscribe(const void* block, u32 size);
// The checks Subscribe makes: 0, or RESULT_ERR_BADBLOCK with why (static text).
Result Check(const void* block, u32 size, const char** why);
Result Unsubscribe(const void* block);
} // namespace System

namespace Function {
Result CallFast(FunctionHandle* handle, const Parameter* parameters, s32 count);
Result SubscribeFast(FunctionHandle* handle, FunctionClient* client);
Result UnsubscribeFast(FunctionHandle* handle, FunctionClient* client);
} // namespace Function

namespace GlobalVariable {
Result SetFast(GlobalVariableHandle* handle, const Parameter* value);
Result SubscribeFast(GlobalVariableHandle* handle, FunctionClient* client);
Result UnsubscribeFast(GlobalVariableHandle* handle, FunctionClient* client);
} // namespace GlobalVariable

// An instance of a registry class: its storage comes from the registry's
// allocator and lives until the creator and every client have let go.
class Class {
  public:
    static Result CreateInstance(ClassHandle* handle, const Parameter* memberData, s32 count, Class** out);
    static Result CreateInstanceFast(ClassHandle* handle, const Parameter* memberData, s32 count,
                                     Class** out);
    static Result SubscribeConstructorFast(ClassHandle* handle, ClassConstructorClient* client);
    static Result UnsubscribeConstructorFast(ClassHandle* handle, ClassConstructorClient* client);

    Result Release();
    Result GetRefCount(s32* count);
    Result AddRef();
    Result DecRef();
    Result SetMemberData(const Parameter* memberData, s32 count);
    Result SetMemberDataFast(const Parameter* memberData, s32 count);
    Result SubscribeDestructorFast(ClassDestructorClient* client);
    Result SubscribeMemberDataFast(FunctionClient* client);
    Result UnsubscribeDestructorFast(ClassDestructorClient* client);
    Result UnsubscribeMemberDataFast(FunctionClient* client);

    Descriptor* mpClassDesc;
    s32 mRefCount;
    CListDStack mUpdateClients;
    CListDStack mDestroyClients;
};

} // namespace Pelm
