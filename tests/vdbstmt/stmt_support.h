// Shared by the statement tests: arguments held as data and handed to the
// compiler one at a time, and four-character codes.
#pragma once

#include <initializer_list>
#include <vector>

#include "V3DbStmt.h"

namespace vdbstmt {

constexpr u32 Ref(const char (&s)[5]) {
    return FourCC(s[0], s[1], s[2], s[3]);
}

inline VDbStmtArg_u Arg(s32 v) {
    VDbStmtArg_u a{};
    a.i = v;
    return a;
}
inline VDbStmtArg_u Arg(u32 v) {
    VDbStmtArg_u a{};
    a.u = v;
    return a;
}
inline VDbStmtArg_u Arg(f64 v) {
    VDbStmtArg_u a{};
    a.f = v;
    return a;
}
inline VDbStmtArg_u Ptr(void* p) {
    VDbStmtArg_u a{};
    a.p = p;
    return a;
}

// Answers the arguments in order and notes what was asked; refuses once
// they run out.
struct ArgList {
    std::vector<VDbStmtArg_u> args;
    std::vector<VDbStmtArgKindE> kinds;
    std::vector<u32> bytes;
    size_t used = 0;

    ArgList() = default;
    ArgList(std::initializer_list<VDbStmtArg_u> a) : args(a) {}
    explicit ArgList(const std::vector<VDbStmtArg_u>& a) : args(a) {}

    static bool Func(void* ctx, VDbStmtArgKindE kind, u32 byte, VDbStmtArg_u* out) {
        ArgList* self = static_cast<ArgList*>(ctx);
        self->kinds.push_back(kind);
        self->bytes.push_back(byte);
        if (self->used == self->args.size()) return false;
        *out = self->args[self->used++];
        return true;
    }
};

} // namespace vdbstmt
