// A running database engine with the statement compiler, and tables made
// from the schema line format of schema.vdb.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "V3DbInt.h"
#include "V3DbStmtInt.h"
#include "stmt_support.h"

namespace vdbstmt {

constexpr u32 kDb = Ref("bdmg");

struct SchemaTable {
    u32 ref;
    u16 rows;
    std::vector<VDbColDef_t> cols;
};

// Parses the schema text; false (with the line in *pError) on a bad line.
bool ParseSchema(const std::string& text, std::vector<SchemaTable>* pTables, std::string* pError);

std::string ReadFile(const std::string& path);

// Folder of the statement tests' data files.
std::string DataPath(const char* name);

class StmtDb : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the tables of a schema text in the database.
    void MakeTables(const std::string& schema);
    VDbTable_t* Table(u32 ref);
    // Inserts one row through the storage layer: values by column position.
    void Row(u32 table, const std::vector<u32>& values);
    u32 LiveRows(u32 table);
    static u32 ParseStatesInUse() { return __V3DB_Compiler_SQLStack.ParseInfoStack._idxCurObj; }
};

} // namespace vdbstmt
