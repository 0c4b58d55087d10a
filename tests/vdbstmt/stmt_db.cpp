/*
 * Starts an engine for each test, fills its database and looks into it without using the statement
 * compiler. SetUp creates kDb and makes it the default; TearDown shuts things down in reverse
 * order. MakeTables turns a text description into an image and loads it, after which Row and
 * LiveRows find their tables by reference.
 */
#include "stmt_db.h"

#include <fstream>
#include <sstream>

#include "VDbExt.h"
#include "VDbIO.h"

namespace vdbstmt {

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
    vdbtool::Database desc;
    std::string err;
    ASSERT_TRUE(vdbtool::ParseText(schema, &desc, &err)) << err;
    ASSERT_TRUE(vdbtool::BuildImage(desc, &image, &err)) << err;
    ASSERT_EQ(VDbExtLoadFromMemory(kDb, image.data(), u32(image.size()), VDB_LOADTYPE_REPLACE),
              VDB_ERROR_NONE);
}

VDbTable_t* StmtDb::Table(u32 ref) {
    return _VDbTblFindTable(_VDbFindDatabase(kDb, 0), ref);
}

void StmtDb::Row(u32 table, const std::vector<u32>& values) {
    VDbTable_t* t = Table(table);
    ASSERT_NE(t, nullptr);
    std::vector<VDbColLiteral_t> lits;
    // Shared empty content for text and binary columns, whose entry in values is ignored.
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
    // The insert gets no count, so this VDB_LIST_END entry marks where the columns stop.
    lits.push_back({{}, 0, VDB_LIST_END, 0});
    VDbReturn_t ret{};
    ASSERT_EQ(_VDbTblInsertRow(t, lits.data(), &ret), VDB_ERROR_NONE);
}

u32 StmtDb::LiveRows(u32 table) {
    VDbTable_t* t = Table(table);
    // nextRow still includes deleted rows: 7 with 4 deleted gives 3. A missing table counts as 0.
    return t ? u32(t->nextRow - t->deleteCount) : 0;
}

} // namespace vdbstmt
