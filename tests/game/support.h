// The game database of the sample disc, loaded as the database module loads
// it, for the tests of the game-data modules; helpers to run statements.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "V3Db.h"
#include "V3DbStmt.h"
#include "db/dbutil.h"
#include "doubles.h"
#include "vdbimage.h"

namespace gametest {

std::string DiscDir();
std::string DataDir();

// Engine services up once per process (heaps, files, resources, sort, matrices).
void HostUp(const std::string& discRoot);

// The database engine with the game database 'bdmg' loaded from the disc
// root's "torvik.db" and made the default, and the doubles reset.
class GameDb : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Replaces the game database with tables from a vdb text description.
    void LoadText(const std::string& text);

    // One-value look-ups and changes through statements.
    static s32 Int(const char* statement, s32 arg);
    static u32 Count(u32 table);
    static void Exec(const char* statement);
    // (DIRC, DILP, IAMT, NTSC) of every race entry, by car.
    struct Entry {
        s32 car, player, mate, skin;
    };
    static std::vector<Entry> Entries();
};

// The parsed sample data set.
const vdbtool::Database& SampleGame();

} // namespace gametest
