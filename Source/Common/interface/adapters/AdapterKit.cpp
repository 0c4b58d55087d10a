// The shared calling convention of the script adapters.
#include "interface/adapters/AdapterKit.h"

namespace AdapterKit {

// Binds native functions to script names and converts script arguments; each converter fetches its
// argument through KytExtObject::GetParam and answers false, leaving the output untouched, when
// there is none.
void Register(KytExtObject* pAdapter, const AdapterMethodT* pTable, u32 count) {
    for (u32 i = 0; i < count; ++i)
        pAdapter->SetFunction(pTable[i].szName, KytExtObject::CreateNewKytFunction(pTable[i].pFunction));
}

bool Int(s32 i, s32* pOut) {
    KytValue* v = KytExtObject::GetParam(i);
    if (!v) return false;
    *pOut = v->toInteger();
    return true;
}

bool Bool(s32 i, bool* pOut) {
    KytValue* v = KytExtObject::GetParam(i);
    if (!v) return false;
    *pOut = v->toBool();
    return true;
}

bool Text(s32 i, char* pBuf, u32 size) {
    KytValue* v = KytExtObject::GetParam(i);
    if (!v || !size) return false;
    pBuf[0] = 0;
    v->toString(pBuf, size);
    // Ends the text inside the buffer whatever toString wrote; size is at least 1 here, so size -
    // 1 cannot wrap.
    pBuf[size - 1] = 0;
    return true;
}

} // namespace AdapterKit
