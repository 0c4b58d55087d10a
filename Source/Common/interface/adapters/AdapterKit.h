// What the eleven script adapters share: the calling convention of their
// methods (count rule, arguments fetched and converted, undefined when one is
// missing), the answer values, the method tables and the text outputs of
// database statements cut to a method's buffer.
#pragma once

#include "Kyt/KytExtObject.h"
#include "Kyt/KytValue.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "db/columntext.h"
#include "types.h"

// One method of an adapter: its script name and its native function.
struct AdapterMethodT {
    const char* szName;
    KytNativeFunctionPtr pFunction;
};

namespace AdapterKit {

// Makes each method of the table and stores it in the adapter's members.
void Register(KytExtObject* pAdapter, const AdapterMethodT* pTable, u32 count);

// Argument i converted; false when it is missing or undefined (the method
// then does nothing and answers undefined).
bool Int(s32 i, s32* pOut);
bool Bool(s32 i, bool* pOut);
bool Text(s32 i, char* pBuf, u32 size);

// The answers a method may give.
inline KytValue* Undefined() {
    return KytExtObject::GetUndefinedValue();
}
inline KytValue* Integer(s32 v) {
    return KytValueFactory::CreateInteger(v);
}
inline KytValue* String(const char* s) {
    return KytValueFactory::CreateString(s);
}
inline KytValue* Boolean(bool b) {
    return KytValueFactory::CreateBoolean(b);
}

// Index bounds of what scripts pass.
constexpr s32 kPlayers = 4;
constexpr s32 kCars = 13;
constexpr s32 kSlots = 4;
constexpr s32 kEvents = 4;
inline bool InRange(s32 v, s32 count) {
    return v >= 0 && v < count;
}

} // namespace AdapterKit

// Statement outputs preset to their default, as every adapter reads them.
// A text column is fetched through a buffer as wide as its column, then cut
// to the method's buffer; the statement's code is answered.
template <size_t N>
VDbErrorE AdapterSelectText(const char (&table)[5], const char (&column)[5], char (&out)[N],
                            const char* szStmt, s32 key) {
    ColumnText col(table, column);
    out[0] = 0;
    if (!col.Ready()) return VDB_ERROR_BADARGUMENT;
    const VDbErrorE e = VDbCompilePerformOp(nullptr, szStmt, col.Buffer(), key);
    col.CopyTo(out, N);
    return e;
}
