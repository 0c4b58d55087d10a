#include "stmt_db.h"

#include <fstream>
#include <sstream>

#include "VDbExt.h"

namespace vdbstmt {

namespace {

bool ParseCode(const std::string& word, u32* ref) {
    if (word.size() != 4) return false;
    *ref = FourCC(word[0], word[1], word[2], word[3]);
    return true;
}

bool ParseType(const std::string& t, VDbColDef_t* def) {
    struct Named {
        const char* name;
        VDbColTypeE type;
        u32 bits;
    } fixed[] = {{"i8", VDB_COLTYPE_INT, 8},    {"i16", VDB_COLTYPE_INT, 16},   {"i32", VDB_COLTYPE_INT, 32},
                 {"u8", VDB_COLTYPE_UINT, 8},   {"u16", VDB_COLTYPE_UINT, 16},  {"u32", VDB_COLTYPE_UINT, 32},
                 {"f32", VDB_COLTYPE_FLOAT, 32}};
    for (const Named& n : fixed) {
        if (t == n.name) {
            def->eType = n.type;
            def->size = n.bits;
            return true;
        }
    }
    for (auto [prefix, type] : {std::pair{"str", VDB_COLTYPE_STRING}, std::pair{"bin", VDB_COLTYPE_BINARY}}) {
        if (t.rfind(prefix, 0) != 0 || t.size() == 3) continue;
        const std::string digits = t.substr(3);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return false;
        def->eType = type;
        def->size = u32(std::stoul(digits)) * 8;
        return def->size > 0;
    }
    return false;
}

} // namespace

bool ParseSchema(const std::string& text, std::vector<SchemaTable>* pTables, std::string* pError) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string body = line.substr(0, line.find('#'));
        std::istringstream words(body);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty()) continue;
        const bool bIndented = body[0] == ' ' || body[0] == '\t';
        bool ok = false;
        if (!bIndented && w.size() == 3 && w[0] == "table") {
            SchemaTable t{};
            const std::string& rows = w[2];
            ok = ParseCode(w[1], &t.ref) && rows.find_first_not_of("0123456789") == std::string::npos &&
                 rows.size() <= 5 && std::stoul(rows) <= 0xFFFF;
            if (ok) {
                t.rows = u16(std::stoul(rows));
                pTables->push_back(t);
            }
        } else if (bIndented && w.size() == 2 && !pTables->empty()) {
            VDbColDef_t def{};
            ok = ParseCode(w[0], &def.ref) && ParseType(w[1], &def);
            if (ok) pTables->back().cols.push_back(def);
        }
        if (!ok) {
            *pError = line;
            return false;
        }
    }
    return true;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string DataPath(const char* name) {
    return std::string(VDBSTMT_DATA_DIR) + "/" + name;
}

void StmtDb::SetUp() {
    MemHeapDef_t heap{};
    VDbExtInit(&heap);
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    ASSERT_EQ(VDbInit(&parms), VDB_ERROR_NONE);
    ASSERT_EQ(VDbSQLInit(5, 1270, 400, 30, 150), VDB_ERROR_NONE);
    ASSERT_EQ(VDbCreate(kDb, 921600), VDB_ERROR_NONE);
    ASSERT_EQ(VDbTblDefaultDbPush(kDb, nullptr, nullptr), VDB_ERROR_NONE);
}

void StmtDb::TearDown() {
    VDbSQLShutdown();
    VDbShutdown();
    VDbExtShutdown();
}

void StmtDb::MakeTables(const std::string& schema) {
    std::vector<SchemaTable> tables;
    std::string bad;
    ASSERT_TRUE(ParseSchema(schema, &tables, &bad)) << bad;
    VDbDatabase_t* db = _VDbFindDatabase(kDb, 0);
    ASSERT_NE(db, nullptr);
    for (SchemaTable& t : tables) {
        t.cols.push_back({VDB_COLTYPE_INT, 0, VDB_LIST_END, 0});
        ASSERT_EQ(_VDbTblCreate(db, t.ref, t.cols.data(), t.rows, 0, nullptr), VDB_ERROR_NONE);
    }
}

VDbTable_t* StmtDb::Table(u32 ref) {
    return _VDbTblFindTable(_VDbFindDatabase(kDb, 0), ref);
}

void StmtDb::Row(u32 table, const std::vector<u32>& values) {
    VDbTable_t* t = Table(table);
    ASSERT_NE(t, nullptr);
    std::vector<VDbColLiteral_t> lits;
    static char zeros[4096];
    for (u32 i = 0; i < values.size(); ++i) {
        VDbColLiteral_t l{};
        if (_VDbColIsPointer(t->ColDefList[i].eType))
            l.uData.stringData = zeros; // text and binary columns: empty
        else
            l.uData.uintData = values[i];
        l.colRef = t->ColDefList[i].ref;
        l._colIdx = i;
        lits.push_back(l);
    }
    lits.push_back({{}, 0, VDB_LIST_END, 0});
    VDbReturn_t ret{};
    ASSERT_EQ(_VDbTblInsertRow(t, lits.data(), &ret), VDB_ERROR_NONE);
}

u32 StmtDb::LiveRows(u32 table) {
    VDbTable_t* t = Table(table);
    return t ? u32(t->nextRow - t->deleteCount) : 0;
}

} // namespace vdbstmt
