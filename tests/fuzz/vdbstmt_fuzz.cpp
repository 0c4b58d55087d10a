// Fuzzes the statement compiler and executor with statement text of any
// shape against a small schema. The input holds up to eight statements
// separated by ';', run in order over one fresh database so that fetches can
// follow declarations; every placeholder gets an argument of the kind it
// asks for (variables, values, two cursor records, known references).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "V3DbInt.h"
#include "V3DbStmt.h"
#include "VDbExt.h"

namespace {

// Each input gets a new database with two small fixed tables, and its statements run against them
// one after another. The compiler asks Args::Func for a value at each placeholder, and the answer
// depends only on the kind asked for, the placeholder byte and a running counter, so a given input
// always replays the same way. The counter, variables and cursors last for the whole input, which
// lets a later statement use a cursor that an earlier one opened. Cursors are destroyed before the
// statement layer, and that before the database.
constexpr u32 kDb = FourCC('b', 'd', 'm', 'g');
// Reference and index arguments cycle through this list: the two tables, their five column names,
// then three values that name nothing in the schema, to reach the lookup failures.
constexpr u32 kRefs[] = {FourCC('T', 'A', 'B', 'A'),
                         FourCC('T', 'A', 'B', 'B'),
                         FourCC('K', 'E', 'Y', 'S'),
                         FourCC('V', 'A', 'L', 'U'),
                         FourCC('N', 'A', 'M', 'E'),
                         FourCC('R', 'A', 'T', 'E'),
                         FourCC('B', 'L', 'O', 'B'),
                         0xFFFFFFFF,
                         0,
                         3};

struct Args {
    u32 n = 0;
    VDbExprCursor_t cursors[2] = {};
    // Room for the widest column of the schema and its terminator.
    alignas(16) u8 vars[16][256] = {};
    char text[8] = "abc";

    // Answers one placeholder. The counter moves on for refused kinds too, so k is the number of
    // requests made earlier in this input.
    static bool Func(void* ctx, VDbStmtArgKindE kind, u32 byte, VDbStmtArg_u* out) {
        Args* a = static_cast<Args*>(ctx);
        const u32 k = a->n++;
        switch (kind) {
        case VDB_STMTARG_INTO:
            // The seventeenth request shares the buffer of the first.
            out->p = a->vars[k % 16];
            return true;
        case VDB_STMTARG_VALUE:
            // The placeholder byte tells the value's type: text from 0x88 up, floating point for
            // 0x86 and 0x87, integer below. Integers run from -1 to 3, so k = 4 gives 3 and k = 5
            // gives -1.
            if (byte >= 0x88)
                out->p = a->text;
            else if (byte >= 0x86)
                out->f = f64(k) - 1.5;
            else
                out->i = s32(k % 5) - 1;
            return true;
        case VDB_STMTARG_CURSOR:
            out->p = &a->cursors[k % 2];
            return true;
        case VDB_STMTARG_REF32:
        case VDB_STMTARG_INDEX:
            out->u = kRefs[k % (sizeof(kRefs) / sizeof(kRefs[0]))];
            return true;
        case VDB_STMTARG_ORDER:
        case VDB_STMTARG_OPERATOR:
            // Puts k in both 16-bit halves, so 3 becomes 0x00030003 and either half reads as 3.
            out->u = k * 0x10001u;
            return true;
        default:
            return false; // no expression trees from outside
        }
    }
};

void MakeTable(VDbDatabase_t* db, u32 ref, std::vector<VDbColDef_t> cols, u32 rows) {
    // The column list ends with a marker entry, added here so that callers list real columns only.
    cols.push_back({VDB_COLTYPE_INT, 0, VDB_LIST_END, 0});
    VDbTable_t* t = nullptr;
    // The schema is fixed, so a failure here cannot come from the input and must stop the run.
    if (_VDbTblCreate(db, ref, cols.data(), 8, 0, &t) != VDB_ERROR_NONE) std::abort();
    // Static, so the pointers put in the rows stay valid after this function returns.
    static char name[] = "name";
    static u8 blob[4] = {1, 2, 3, 4};
    for (u32 r = 0; r < rows; ++r) {
        std::vector<VDbColLiteral_t> lits;
        for (u32 i = 0; i < t->colCount; ++i) {
            VDbColLiteral_t l{};
            if (t->ColDefList[i].eType == VDB_COLTYPE_STRING)
                l.uData.stringData = name;
            else if (t->ColDefList[i].eType == VDB_COLTYPE_BINARY)
                l.uData.binaryData = blob;
            else
                l.uData.uintData = r * 3 + i;
            l.colRef = t->ColDefList[i].ref;
            l._colIdx = i;
            lits.push_back(l);
        }
        lits.push_back({{}, 0, VDB_LIST_END, 0});
        VDbReturn_t ret;
        _VDbTblInsertRow(t, lits.data(), &ret);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemHeapDef_t heap{};
    VDbExtInit(&heap);
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    VDbInit(&parms);
    VDbSQLInit(5, 1270, 400, 30, 150);
    VDbCreate(kDb, 0);
    // The statement call takes no database argument, so the default has to be set first.
    VDbTblDefaultDbPush(kDb, nullptr, nullptr);
    VDbDatabase_t* db = _VDbFindDatabase(kDb, 0);
    MakeTable(db, kRefs[0],
              {{VDB_COLTYPE_INT, 0, kRefs[2], 32},
               {VDB_COLTYPE_UINT, 0, kRefs[3], 7},
               {VDB_COLTYPE_STRING, 0, kRefs[4], 128},
               {VDB_COLTYPE_FLOAT, 0, kRefs[5], 32}},
              5);
    // Both tables begin with the KEYS column, filled with 0, 3, 6 and so on, so their first three
    // rows have equal keys for statements that compare the tables.
    MakeTable(db, kRefs[1], {{VDB_COLTYPE_INT, 0, kRefs[2], 16}, {VDB_COLTYPE_BINARY, 0, kRefs[6], 32}}, 3);

    Args args;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    // With <=, an empty input still runs one empty statement, and so does the end of a text that
    // closes with ';'.
    for (int stmt = 0; stmt < 8 && start <= input.size(); ++stmt) {
        size_t end = input.find(';', start);
        if (end == std::string::npos) end = input.size();
        // Statements are zero-terminated text: a zero byte ends it early.
        const std::string text = input.substr(start, end - start);
        VDbReturn_t ret;
        VDbCompilePerformOpArgs(&ret, text.c_str(), Args::Func, &args);
        // Without a further ';' this goes past the size and ends the loop.
        start = end + 1;
    }
    // Both are destroyed even if no statement opened them; they start zeroed.
    for (VDbExprCursor_t& c : args.cursors)
        VDbSQLDestroyCursor(&c);
    VDbSQLShutdown();
    VDbShutdown();
    VDbExtShutdown();
    return 0;
}
