#include "support.h"

#include "Maths.h"
#include "Matrix.h"
#include "Sort.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "db/dbutil.h"
#include "terflib.h"

namespace racetest {

void HostUp() {
    ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
    static bool s_bUp = false;
    if (!s_bUp) {
        SortInit();
        MathInit();
        MatInit(2);
        MatNewStack(0, 16);
        MatSetStack(0);
        s_bUp = true;
    }
}

Log TakeLog() {
    Log l = RaceDoubleLog();
    RaceDoubleLog().clear();
    return l;
}

void SampleDb::SetUp() {
    HostUp();
    static MemHeapDef_t heap = {"DB", 0x80000000, 0, 0xE1000, 8, 10};
    VDbExtInit(&heap);
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    parms.uMaxMem = 0xE1000;
    ASSERT_EQ(VDbInit(&parms), VDB_ERROR_NONE);
    ASSERT_EQ(VDbSQLInit(5, 1270, 400, 30, 150), VDB_ERROR_NONE);
    ASSERT_EQ(VDbCreate(DB_GAME, 921600), VDB_ERROR_NONE);
    ASSERT_EQ(DbUtilLoadPrimaryDB(), VDB_ERROR_NONE);
    ASSERT_EQ(VDbTblDefaultDbPush(DB_GAME, nullptr, nullptr), VDB_ERROR_NONE);
}

void SampleDb::TearDown() {
    VDbDestroy(DB_GAME);
    VDbSQLShutdown();
    VDbShutdown();
    VDbExtShutdown();
}

void SampleDb::Exec(const char* statement) {
    ASSERT_EQ(VDbCompilePerformOp(nullptr, statement), VDB_ERROR_NONE) << statement;
}

s32 SampleDb::Int(const char* statement) {
    s32 value = -99;
    VDbCompilePerformOp(nullptr, statement, &value);
    return value;
}

} // namespace racetest
