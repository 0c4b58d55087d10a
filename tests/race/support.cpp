#include "support.h"
#include "../game/sampledb.h"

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
    ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
}

void SampleDb::TearDown() {
    StopSampleDb();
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
