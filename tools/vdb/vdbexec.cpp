// vdb exec: a statement run by the engine on an image loaded through the
// memory back end.
#include "vdbexec.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "vdbimageP.h"

namespace vdbtool {

namespace {

// Names the one database that ExecStatement creates, loads, queries and saves; FetchCursorRows
// lists its columns by the same code.
constexpr u32 kExecDb = FourCC('e', 'x', 'e', 'c');
// Text and binary values and destinations: the engine reads and writes a
// column's whole width, so every buffer is wider than any column.
constexpr size_t kBufferSize = 0x10000;

// Indexed by the numeric error value, so the order must follow VDbErrorE: entry 0 is NONE and
// entry 20 (0x14) is SEEKBOF. An entry added or dropped in the middle would mislabel every later
// code.
const char* const kErrorNames[] = {
    "NONE",           "UNEXPECTED",       "NOMEM",
    "BADARGUMENT",    "DBEXISTS",         "DBNOTEXISTS",
    "TABLEEXISTS",    "TABLENOTEXISTS",   "COLEXISTS",
    "COLNOTEXISTS",   "CALLBACKEXISTS",   "CALLBACKNOTEXISTS",
    "INDEXEXISTS",    "INDEXNOTEXISTS",   "TRIGEXISTS",
    "TRIGNOTEXISTS",  "QUERYEXISTS",      "QUERYNOTEXISTS",
    "NONUNIQUEVALUE", "MAXROWSEXCEEDED",  "SEEKBOF",
    "SEEKEOF",        "ROWDELETED",       "NOROWRESOLVE",
    "TABLEMISMATCH",  "PENDING",          "OUTOFSYNC",
    "CLIENTONLYCALL", "SERVERONLYCALL",   "NETWORK",
    "INUSE",          "LOCKED",           "NOTCONNECTED",
    "SESSIONEXISTS",  "BADREQUEST",       "NETOUTOFRESENDS",
    "IO_FAILED",      "VERSION_MISMATCH", "RESOPEN",
    "RESCLOSE",       "IO_NOMEDIA",       "IO_MEDIAUNFORMATTED",
    "IO_MEDIAFULL",   "IO_CRC",           "IO_BADSTREAM",
};

// Values past the table's end print as a bare number, so an unknown code can't index out of
// bounds.
std::string ErrorText(VDbErrorE e) {
    char buf[64];
    if (u32(e) < std::size(kErrorNames))
        std::snprintf(buf, sizeof buf, "VDB_ERROR_%s (0x%02X)", kErrorNames[e], u32(e));
    else
        std::snprintf(buf, sizeof buf, "error 0x%02X", u32(e));
    return buf;
}

// These results mean that no row was found there. ExecStatement counts them as success, and
// FetchCursorRows takes them as the end of the rows.
bool IsSoft(VDbErrorE e) {
    return e == VDB_ERROR_NOROWRESOLVE || e == VDB_ERROR_SEEKBOF || e == VDB_ERROR_SEEKEOF;
}

// Reads an optional minus, then decimal or 0x digits, and accepts a value from lo to hi inclusive.
// "-0x10" drops the sign, reads "10" in base 16 and gives -16. A bare "0x" is too short to count
// as hex, so its x fails the digit test. *pOut is written only on success.
bool ParseNumber(const std::string& s, s64 lo, s64 hi, s64* pOut) {
    const bool neg = !s.empty() && s[0] == '-';
    const std::string body = neg ? s.substr(1) : s;
    const bool hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
    const std::string digits = hex ? body.substr(2) : body;
    // Ten digits hold any 32-bit value in either base, and even ten hex digits are only 40 bits,
    // so the conversion and the sign change below cannot overflow s64.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return false;
    const s64 v = s64(std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10)) * (neg ? -1 : 1);
    if (v < lo || v > hi) return false;
    *pOut = v;
    return true;
}

bool ParseU32(const std::string& s, u32* pOut) {
    s64 v = 0;
    if (!ParseNumber(s, 0, 0xFFFFFFFF, &v)) return false;
    *pOut = u32(v);
    return true;
}

// A four-character word is a code in stored byte order; anything else a number.
bool ParseRef(const std::string& s, u32* pOut) {
    // Length decides before content: "1234" is taken as a four-character code. To pass that
    // number, write it with another length, such as "01234" or "0x4D2".
    if (s.size() == 4) return *pOut = FourCC(s[0], s[1], s[2], s[3]), true;
    return ParseU32(s, pOut);
}

// Needs the 0x prefix and an even number of digits: "0x0aFF" gives the bytes 0A FF, and "0x" alone
// gives none. Bytes are appended as they are read, so after a failure *pOut may hold the leading
// pairs.
bool ParseHexBytes(const std::string& s, Bytes* pOut) {
    if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || s.size() % 2) return false;
    for (size_t i = 2; i < s.size(); i += 2) {
        const std::string pair = s.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        pOut->push_back(u8(std::strtoul(pair.c_str(), nullptr, 16)));
    }
    return true;
}

std::string QuoteText(const char* p) {
    std::string out = "\"";
    for (; *p; ++p) {
        // Unsigned, so that bytes from 0x80 up compare as large values and reach the hex escape
        // whether or not char is signed.
        const u8 c = u8(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string HexBytes(const u8* p, size_t n) {
    std::string out = "0x";
    char hex[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", p[i]);
        out += hex;
    }
    return out;
}

std::string FormatFloat(f64 v) {
    char buf[40];
    // Nine significant digits are enough to read a 32-bit float back exactly.
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// A destination after "into": its placeholder byte and the buffer the engine writes.
struct Output {
    u32 byte;
    Bytes buffer;
};

// State shared with the engine while a statement is compiled and run. Func hands out pointers into
// outputs, values and cursor, so the context must outlive the call. Deques leave their elements in
// place as more are added, which keeps the earlier pointers good.
struct ExecContext {
    const std::vector<std::string>* args = nullptr;
    size_t next = 0;
    std::deque<Output> outputs;
    std::deque<Bytes> values; // text and binary arguments, zero padded
    VDbExprCursor_t cursor{};
    bool bCursor = false;
    std::string err;

    // Returns false so that a caller can store the message and refuse the placeholder in one
    // return statement.
    bool Fail(const std::string& message) {
        err = message;
        return false;
    }

    // Plain function the engine can call; pCtx is the ExecContext given to
    // VDbCompilePerformOpArgs.
    static bool Func(void* pCtx, VDbStmtArgKindE eKind, u32 byte, VDbStmtArg_u* pArg) {
        return static_cast<ExecContext*>(pCtx)->Answer(eKind, byte, pArg);
    }

    // Answers one placeholder. Destinations and cursors are filled by the engine and use up no
    // command-line argument; the other accepted kinds take the next one in order. False leaves the
    // reason in err.
    bool Answer(VDbStmtArgKindE eKind, u32 byte, VDbStmtArg_u* pArg) {
        if (eKind == VDB_STMTARG_INTO) {
            // Number destinations are at most 8 bytes wide; text and binary ones, from 0x88 up,
            // get the full buffer.
            outputs.push_back({byte, Bytes(byte >= 0x88 ? kBufferSize : 8, 0)});
            pArg->p = outputs.back().buffer.data();
            return true;
        }
        if (eKind == VDB_STMTARG_CURSOR) {
            bCursor = true;
            pArg->p = &cursor;
            return true;
        }
        if (eKind == VDB_STMTARG_EXPRESSION)
            return Fail("an expression placeholder (\\x8F) cannot be given here");
        if (next == args->size()) return Fail("the statement asks for more arguments than given");
        // Advanced before the message is built, so the argument number in errors counts from 1.
        const std::string& a = (*args)[next++];
        char where[48];
        std::snprintf(where, sizeof where, "argument %zu for \\x%02X: ", next, byte);
        bool ok = true;
        s64 v = 0;
        switch (eKind) {
        case VDB_STMTARG_VALUE:
            if (byte <= 0x85) {
                // The range spans signed and unsigned 32-bit values together, and the cast keeps
                // the bit pattern: -1 and 4294967295 both become 0xFFFFFFFF.
                ok = ParseNumber(a, -0x80000000LL, 0xFFFFFFFFLL, &v);
                pArg->u = u32(v);
            } else if (byte <= 0x87) {
                char* end = nullptr;
                pArg->f = std::strtod(a.c_str(), &end);
                // strtod stops at the first character it can't use, so the whole argument must
                // have been consumed. An empty one would pass that test, hence the separate check.
                ok = !a.empty() && *end == '\0';
            } else {
                Bytes b;
                if (byte == 0x88)
                    b.assign(a.begin(), a.end());
                else
                    ok = ParseHexBytes(a, &b);
                // The longest value accepted is 65535 bytes, so the padding below leaves at least
                // one zero to end a text.
                if (b.size() >= kBufferSize) return Fail(where + std::string("too long"));
                b.resize(kBufferSize, 0);
                values.push_back(std::move(b));
                pArg->p = values.back().data();
            }
            break;
        case VDB_STMTARG_INDEX:
        case VDB_STMTARG_REF32:
            ok = ParseRef(a, &pArg->u);
            break;
        case VDB_STMTARG_ORDER:
            if (a == "asc" || a == "desc")
                pArg->u = a == "asc" ? VDB_SORTORDER_ASCEND : VDB_SORTORDER_DESCEND;
            else
                ok = ParseU32(a, &pArg->u);
            break;
        case VDB_STMTARG_OPERATOR:
            // Operator names are tried first, then a plain number.
            ok = OpByName(a, &pArg->u) || ParseU32(a, &pArg->u);
            break;
        default:
            ok = false;
        }
        return ok || Fail(where + ("\"" + a + "\" does not fit"));
    }
};

std::string FormatOutput(const Output& o) {
    const u8* b = o.buffer.data();
    u8 u8v;
    u16 u16v;
    u32 u32v;
    f32 f32v;
    f64 f64v;
    // The placeholder byte picks the width and signedness of the value: a stored byte FF prints as
    // -1 under 0x80 and as 255 under 0x83.
    switch (o.byte) {
    case 0x80:
        std::memcpy(&u8v, b, 1);
        return std::to_string(s8(u8v));
    case 0x81:
        std::memcpy(&u16v, b, 2);
        return std::to_string(s16(u16v));
    case 0x82:
        std::memcpy(&u32v, b, 4);
        return std::to_string(s32(u32v));
    case 0x83:
        std::memcpy(&u8v, b, 1);
        return std::to_string(u8v);
    case 0x84:
        std::memcpy(&u16v, b, 2);
        return std::to_string(u16v);
    case 0x85:
        std::memcpy(&u32v, b, 4);
        return std::to_string(u32v);
    case 0x86:
        std::memcpy(&f32v, b, 4);
        return FormatFloat(f32v);
    case 0x87:
        std::memcpy(&f64v, b, 8);
        return FormatFloat(f64v);
    case 0x88:
        return QuoteText(reinterpret_cast<const char*>(b));
    default: {
        // No length comes back with the bytes, so trailing zeros are cut: 01 00 02 followed by
        // zeros prints as 0x010002, and an all-zero buffer as 0x.
        size_t n = o.buffer.size();
        while (n > 0 && b[n - 1] == 0)
            --n;
        return HexBytes(b, n);
    }
    }
}

// A cursor's rows: every column of its table, fetched as the game fetches
// (top plus n) until the end.
bool FetchCursorRows(const VDbExprCursor_t& c, std::string* pRows, std::string* pErr) {
    std::vector<VDbColDef_t> defs(256);
    // Goes in as the room in defs and comes back as the column count; the resize below never goes
    // beyond the room given.
    u32 count = u32(defs.size());
    VDbErrorE e = VDbTblColEnum(kExecDb, c.TableRef, defs.data(), &count);
    if (e != VDB_ERROR_NONE) return *pErr = "cursor table: " + ErrorText(e), false;
    defs.resize(std::min<size_t>(count, defs.size()));
    std::vector<Bytes> buffers(defs.size());
    // One more than the columns, for the VDB_LIST_END entry that closes the list.
    std::vector<VDbColLiteral_t> lits(defs.size() + 1);
    for (s32 row = 0;; ++row) {
        for (size_t i = 0; i < defs.size(); ++i) {
            // Rebuilt for every row, since a fetch overwrites uData, which for text and binary
            // columns must again point at a cleared buffer. Otherwise a shorter text could be
            // followed by the previous row's bytes.
            lits[i] = {};
            lits[i].tableRef = c.TableRef;
            lits[i].colRef = defs[i].ref;
            if (defs[i].eType <= VDB_COLTYPE_BINARY || defs[i].eType >= VDB_COLTYPE_FIRST_BLOB) {
                // Column sizes are in bits; the extra byte leaves room for a closing zero.
                buffers[i].assign(std::max<size_t>(defs[i].size / 8 + 1, kBufferSize), 0);
                lits[i].uData.stringData = reinterpret_cast<char*>(buffers[i].data());
            }
        }
        lits.back() = {};
        lits.back().colRef = VDB_LIST_END;
        e = VDbQryRetrieve(c.QueryRef, VDB_SEEK_TOP, row, lits.data());
        // The normal way out of the loop. On the first row it means an empty result, which is
        // still success.
        if (IsSoft(e)) return true;
        if (e != VDB_ERROR_NONE) return *pErr = "fetch: " + ErrorText(e), false;
        std::string line;
        for (size_t i = 0; i < defs.size(); ++i) {
            if (i) line += ' ';
            const VDbColData_u d = lits[i].uData;
            const char* text = reinterpret_cast<const char*>(buffers[i].data());
            switch (defs[i].eType) {
            case VDB_COLTYPE_INT:
                line += std::to_string(d.intData);
                break;
            case VDB_COLTYPE_UINT:
                line += std::to_string(d.uintData);
                break;
            case VDB_COLTYPE_FLOAT:
                line += FormatFloat(d.floatData);
                break;
            case VDB_COLTYPE_STRING:
                line += QuoteText(text);
                break;
            case VDB_COLTYPE_BINARY:
                line += HexBytes(buffers[i].data(), defs[i].size / 8);
                break;
            default: // a blob text is copied out, or its offset given
                // If the pointer still equals the buffer passed in, the text was copied there;
                // otherwise the field has been replaced and is printed as a number after "@".
                line += d.stringData == text ? QuoteText(text) : "@" + std::to_string(d.uintData);
            }
        }
        *pRows += line + "\n";
    }
}

// The memory back end, opened on a buffer sized to the image being written.
struct SaveTarget {
    Bytes* pOut;
    VDbIOMemSpecT spec;
};

// Stands in for the memory back end's open. The image size is known only here, so the output is
// allocated now and the real open is passed a spec describing it. The spec is kept in the
// SaveTarget so that it outlives this call, and *pOut must not be resized until the save ends.
VDbErrorE SaveOpen(void* pIOData, u32 nMaxDataSize, const void* pLocation, u8 bRead) {
    SaveTarget* t = const_cast<SaveTarget*>(static_cast<const SaveTarget*>(pLocation));
    t->pOut->assign(nMaxDataSize, 0);
    t->spec = {t->pOut->data(), 0, nMaxDataSize, 0};
    return vdbiomemCallback.fOpen(pIOData, nMaxDataSize, &t->spec, bRead);
}

// Shuts the engine down on every return path of ExecStatement, in the reverse of the start order.
struct Engine {
    ~Engine() {
        VDbSQLShutdown();
        VDbShutdown();
        VDbExtShutdown();
    }
};

} // namespace

std::string DecodePlaceholders(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs all four characters of an escape. Codes outside 0x80 to 0x90, such as \x41, stay
        // as typed.
        if (text[i] == '\\' && i + 3 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            const std::string hex = text.substr(i + 2, 2);
            if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
                const u32 b = u32(std::strtoul(hex.c_str(), nullptr, 16));
                if (b >= 0x80 && b <= 0x90) {
                    out += char(b);
                    // Together with the loop's own step this passes the four characters of the
                    // escape.
                    i += 3;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// Starts the engine, loads a copy of the image, runs the statement with ExecContext answering its
// placeholders, prints cursor rows or destinations, then saves if asked. A failure before the save
// leaves *pSaved untouched.
bool ExecStatement(const Bytes& image, const std::string& statement, const std::vector<std::string>& args,
                   std::string* pRows, Bytes* pSaved, std::string* pErr) {
    Bytes loaded = image; // the engine may keep pointers into it while it runs
    // Declared after loaded, so it is destroyed first: the engine shuts down while the image bytes
    // still exist.
    Engine engine;
    MemHeapDef_t heap{};
    VDbExtInit(&heap);
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    VDbErrorE e = VDbInit(&parms);
    if (e == VDB_ERROR_NONE) e = VDbSQLInit(5, 1270, 400, 30, 150);
    if (e == VDB_ERROR_NONE) e = VDbCreate(kExecDb, 0x4000000);
    // The statement call takes no database argument, so the one to work on is set as the default
    // here.
    if (e == VDB_ERROR_NONE) e = VDbTblDefaultDbPush(kExecDb, nullptr, nullptr);
    if (e != VDB_ERROR_NONE) return *pErr = "the database engine does not start: " + ErrorText(e), false;
    e = VDbExtLoadFromMemory(kExecDb, loaded.data(), u32(loaded.size()), VDB_LOADTYPE_REPLACE);
    if (e != VDB_ERROR_NONE) return *pErr = "the image does not load: " + ErrorText(e), false;

    ExecContext ctx;
    ctx.args = &args;
    VDbReturn_t ret{};
    const std::string text = DecodePlaceholders(statement);
    e = VDbCompilePerformOpArgs(&ret, text.c_str(), ExecContext::Func, &ctx);
    bool ok = true;
    // The context's own message comes first because it names the argument at fault, while the
    // engine's code is more general. Unused arguments are an error too: three given and two asked
    // for reports 1 left over.
    if (!ctx.err.empty())
        ok = (*pErr = ctx.err, false);
    else if (e != VDB_ERROR_NONE && !IsSoft(e))
        ok = (*pErr = "statement failed: " + ErrorText(e), false);
    else if (ctx.next < args.size())
        ok = (*pErr = std::to_string(args.size() - ctx.next) + " argument(s) left over", false);
    // A statement that made a cursor ("declare" or "create", with or without
    // "use") prints its rows.
    if (ok && ctx.bCursor && ctx.cursor.QueryRef)
        ok = FetchCursorRows(ctx.cursor, pRows, pErr);
    else if (ok && e == VDB_ERROR_NONE && !ctx.outputs.empty()) {
        // Destinations are printed only after a full success; with a soft result they could still
        // hold their initial zeros.
        std::string line;
        for (const Output& o : ctx.outputs)
            line += (line.empty() ? "" : " ") + FormatOutput(o);
        *pRows += line + "\n";
    }
    // Done after a failed fetch as well, and before the save and the engine's shutdown.
    if (ctx.bCursor && ctx.cursor.QueryRef) VDbSQLDestroyCursor(&ctx.cursor);
    if (!ok || !pSaved) return ok;

    // A copy of the memory back end with only the open replaced; &target reaches SaveOpen as
    // pLocation.
    VDbIOCallback_t io = vdbiomemCallback;
    io.fOpen = SaveOpen;
    SaveTarget target{pSaved, {}};
    e = VDbSave(kExecDb, &target, &io);
    if (e != VDB_ERROR_NONE) return *pErr = "the image does not save: " + ErrorText(e), false;
    return true;
}

} // namespace vdbtool
