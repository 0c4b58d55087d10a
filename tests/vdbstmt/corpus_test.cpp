// Every statement text of the game compiles against the sample game database
// (data/db, with the game-mode tables of data/gmodedb), names only tables and
// columns it holds, and runs.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "stmt_db.h"

namespace {

using vdbstmt::Ref;

// The statements are read from a text file and tried in file order against tables built from the
// sample schema. Each one is first parsed alone, so the names in its parse state can be looked up
// in the schema, and is then compiled again and run. GameArgs supplies arguments in both passes.
// One cursor is shared by the whole run, so a fetch works on what an earlier declare left, and the
// order of the file matters.
struct Statement {
    int line;
    std::string text; // placeholder bytes in place, line feed at the end
    std::vector<u32> refs;
};

// Each line holds the statement, then optionally a tab and its references written as @ABCD. Empty
// lines and lines starting with # are skipped but still counted, so the stored number matches the
// file.
std::vector<Statement> LoadStatements(const std::string& file) {
    std::vector<Statement> out;
    std::istringstream in(file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        Statement s{n, "", {}};
        const size_t tab = line.find('\t');
        std::istringstream refs(tab == std::string::npos ? "" : line.substr(tab + 1));
        for (std::string r; refs >> r;)
            if (r.size() == 5 && r[0] == '@') s.refs.push_back(FourCC(r[1], r[2], r[3], r[4]));
        const std::string body = line.substr(0, tab);
        for (size_t i = 0; i < body.size(); ++i) {
            // The four characters \x82 become the single byte 0x82. The bound makes sure both
            // digits are there, and stepping by 3 plus the loop's own step passes all four.
            if (body.compare(i, 2, "\\x") == 0 && i + 3 < body.size()) {
                s.text += char(std::stoi(body.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                s.text += body[i];
            }
        }
        s.text += '\n';
        out.push_back(s);
    }
    return out;
}

// Arguments as the game would pass them: fresh zeroed variables, zero
// values, the statement's references and the current cursor.
struct GameArgs {
    const Statement* stmt = nullptr;
    // Counts the references handed out, so the test can tell whether a statement used all that its
    // line lists.
    size_t nextRef = 0;
    VDbExprCursor_t* cursor = nullptr;
    // Keeps each destination alive as long as the arguments. The buffers are separate allocations,
    // so they stay put when the vector grows.
    std::vector<std::unique_ptr<u8[]>> vars;
    char empty[1] = {0};

    // Answers one request for an argument. Returning false refuses it, which happens when the
    // references run out or the kind is not handled here.
    static bool Func(void* ctx, VDbStmtArgKindE kind, u32 byte, VDbStmtArg_u* out) {
        GameArgs* a = static_cast<GameArgs*>(ctx);
        switch (kind) {
        case VDB_STMTARG_INTO:
            a->vars.emplace_back(new u8[1024]());
            out->p = a->vars.back().get();
            return true;
        case VDB_STMTARG_VALUE:
            // The placeholder byte selects the union member: 0x82 gets integer 0, 0x86 gets 0.0,
            // and 0x88 or above gets the empty string.
            if (byte >= 0x88)
                out->p = a->empty;
            else if (byte >= 0x86)
                out->f = 0.0;
            else
                out->i = 0;
            return true;
        case VDB_STMTARG_CURSOR:
            out->p = a->cursor;
            return true;
        case VDB_STMTARG_REF32:
            if (a->nextRef == a->stmt->refs.size()) return false;
            out->u = a->stmt->refs[a->nextRef++];
            return true;
        case VDB_STMTARG_ORDER:
            out->u = VDB_SORTORDER_ASCEND;
            return true;
        default:
            return false;
        }
    }
};

class GameStatements : public vdbstmt::StmtDb {
  protected:
    // A table of 0 or VDB_LIST_END stands for the from table, so the join list must have its first
    // entry. A column is found when its resolved index lies below the column count.
    bool ColumnExists(const V3DB_ParseInfo_t& p, u32 table, u32 col) {
        if (table == 0 || table == VDB_LIST_END) table = p.joins[0].tableRef;
        VDbTable_t* t = Table(table);
        return t && _VDbTblResolveColRef(t, col) < t->colCount;
    }

    // The names a parsed statement uses that the schema lacks.
    std::string Missing(const V3DB_ParseInfo_t& p) {
        std::string missing;
        auto note = [&](u32 table, u32 col) {
            char buf[32];
            // Two references of eight hex digits with a space and a dot need 18 characters and a
            // terminator, well within the buffer.
            snprintf(buf, sizeof(buf), " %08X.%08X", table, col);
            missing += buf;
        };
        // The last entry is the end mark. Writing i + 1 < n also copes with an empty list, where n
        // - 1 would wrap around as unsigned.
        for (u32 i = 0; i + 1 < p.nJoins; ++i)
            if (!Table(p.joins[i].tableRef)) note(p.joins[i].tableRef, 0);
        // Only an insert needs its destination to exist already; a select into creates the table
        // it names.
        if (p.sqlObject.destTbl != VDB_LIST_END && p.eStatement == TOKEN_INSERT &&
            !Table(p.sqlObject.destTbl)) {
            note(p.sqlObject.destTbl, 0);
        }
        for (u32 i = 0; i + 1 < p.nCols; ++i) {
            const VDbColLiteral_t& c = p.columns[i];
            // count(*) stores a column position instead of a name, so there is nothing to look up.
            const bool bCountStar = p.sqlObject.eCommand == V3DB_SQL_AGGREGATE && c.uData.uintData == 0;
            if (!bCountStar && !ColumnExists(p, c.tableRef, c.colRef)) note(c.tableRef, c.colRef);
        }
        // Expressions have no end entry, so this loop runs over the full count.
        for (u32 i = 0; i < p.nExpressions; ++i) {
            for (const VDbExprValue_t* v : {&p.Expressions[i].leftVal, &p.Expressions[i].rightVal}) {
                const VDbTableColRef_t& r = v->d.tableColRef;
                if (v->type == VDB_COLTYPE_TABLECOLREF && !ColumnExists(p, r.tableRef, r.colRef))
                    note(r.tableRef, r.colRef);
            }
        }
        for (u32 i = 0; i + 1 < p.nSortKeys; ++i)
            if (!ColumnExists(p, p.sortKeys[i].tableRef, p.sortKeys[i].colRef))
                note(p.sortKeys[i].tableRef, p.sortKeys[i].colRef);
        return missing;
    }
};

TEST_F(GameStatements, EveryStatementCompilesAndRuns) {
    const std::string schema = vdbstmt::ReadFile(std::string(VDBSTMT_SAMPLE_DIR) + "/db/torvik.vdb") + "\n" +
                               vdbstmt::ReadFile(std::string(VDBSTMT_SAMPLE_DIR) + "/gmodedb/00_credits.vdb");
    // The joining line feed alone makes one character, so a larger size proves some schema text
    // was read.
    ASSERT_GT(schema.size(), 1u);
    MakeTables(schema);
    // One row of zeros in every table, so the zero arguments find rows.
    vdbtool::Database desc;
    std::string bad;
    ASSERT_TRUE(vdbtool::ParseText(schema, &desc, &bad)) << bad;
    for (const vdbtool::Table& t : desc.tables)
        if (LiveRows(t.ref) < t.capacity) Row(t.ref, std::vector<u32>(t.columns.size(), 0));

    const std::vector<Statement> stmts =
        LoadStatements(vdbstmt::ReadFile(vdbstmt::DataPath("statements.txt")));
    // Without this, an empty or badly read file would let the loop pass with nothing tested.
    ASSERT_GT(stmts.size(), 300u);
    VDbExprCursor_t cursor{};
    cursor.TableRef = VDB_LIST_END;
    for (const Statement& s : stmts) {
        SCOPED_TRACE("statements.txt:" + std::to_string(s.line));
        const bool bDeclare = s.text.rfind("declare", 0) == 0;
        // Compiled alone, every name it uses must be in the schema.
        {
            GameArgs args;
            args.stmt = &s;
            args.cursor = &cursor;
            V3DB_ParseInfo_t* p = _V3DBParseInfoTake(s.text.c_str());
            ASSERT_NE(p, nullptr);
            p->args.pFunc = GameArgs::Func;
            p->args.pCtx = &args;
            EXPECT_EQ(_V3DBParse_Statement(p), VDB_ERROR_NONE);
            EXPECT_EQ(args.nextRef, s.refs.size());
            EXPECT_EQ(Missing(*p), "");
            _V3DBParseInfoRelease(p);
        }
        if (bDeclare) {
            // A declare sets the shared cursor up anew, so what it holds is destroyed first. The
            // call must succeed even before any declare has run.
            ASSERT_EQ(VDbSQLDestroyCursor(&cursor), VDB_ERROR_NONE);
        }
        // A fresh set of arguments, so the references start again from the first for the second
        // pass.
        GameArgs args;
        args.stmt = &s;
        args.cursor = &cursor;
        VDbReturn_t ret;
        const VDbErrorE e = VDbCompilePerformOpArgs(&ret, s.text.c_str(), GameArgs::Func, &args);
        // Finding no row, or reaching the end of the rows, is a normal result with so little data;
        // other errors fail the test.
        EXPECT_TRUE(e == VDB_ERROR_NONE || e == VDB_ERROR_NOROWRESOLVE || e == VDB_ERROR_SEEKEOF) << e;
        EXPECT_EQ(ParseStatesInUse(), 0u);
    }
    EXPECT_EQ(VDbSQLDestroyCursor(&cursor), VDB_ERROR_NONE);
}

} // namespace
