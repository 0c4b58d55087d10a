// A running database engine with the statement compiler, and tables loaded
// from an image built from their vdb text description (tools/vdb).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "V3DbInt.h"
#include "V3DbStmtInt.h"
#include "stmt_support.h"
#include "vdbimage.h"

namespace vdbstmt {

constexpr u32 kDb = Ref("bdmg");

std::string ReadFile(const std::string& path);

// Folder of the statement tests' data files.
std::string DataPath(const char* name);

class StmtDb : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the tables of a vdb text description into the database.
    void MakeTables(const std::string& schema);
    VDbTable_t* Table(u32 ref);
    // Inserts one row through the storage layer: values by column position.
    void Row(u32 table, const std::vector<u32>& values);
    u32 LiveRows(u32 table);
    vdbtool::Bytes image; // the last image loaded
    static u32 ParseStatesInUse() { return __V3DB_Compiler_SQLStack.ParseInfoStack._idxCurObj; }
};

} // namespace vdbstmt
