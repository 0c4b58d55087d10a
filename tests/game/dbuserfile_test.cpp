// The profile image: what it holds, its size, the change check and loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "VDbIO.h"
#include "db/dbuserfile.h"
#include "support.h"

namespace {

using gametest::GameDb;

// Each test gets a freshly initialised profile on top of the sample database; images are written
// to and read from memory through vdbiomemCallback.
class UserFile : public GameDb {
  protected:
    void SetUp() override {
        GameDb::SetUp();
        DbUserFileInit();
    }
    static vdbtool::Bytes Save() {
        // The size is asked first and the buffer is not grown later, so the database must not
        // change between this call and the save.
        const u32 size = DbUserFileGetSize();
        vdbtool::Bytes image(size);
        VDbIOMemSpecT spec = {image.data(), 0, size, 0};
        EXPECT_EQ(DbUserFileSave(&spec, &vdbiomemCallback), VDB_ERROR_NONE);
        return image;
    }
    // Takes the image by value, so the spec points at a private copy, and returns the error so
    // that tests can expect refusals.
    static VDbErrorE Load(vdbtool::Bytes image) {
        VDbIOMemSpecT spec = {image.data(), 0, u32(image.size()), 0};
        return DbUserFileLoad(&spec, &vdbiomemCallback);
    }
    static std::set<u32> SaveTables() {
        u32 refs[DBUSERFILE_MAX_TABLES];
        const u32 n = _DbUserFileGetSaveTables(refs, DBUSERFILE_MAX_TABLES, 0);
        return std::set<u32>(refs, refs + n);
    }
};

TEST_F(UserFile, InitialState) {
    const DbUserFileData_t* d = DbUserFileGetFile();
    EXPECT_EQ(d->ePort, MEMC_PORT_INVALID);
    EXPECT_EQ(d->bSaved, 1);
    EXPECT_EQ(d->bRemoved, 0);
    EXPECT_EQ(d->uSlot, 0xFFFF);
    EXPECT_EQ(d->uChecksum, 0u);
    EXPECT_FALSE(DbUserFileValidSlot());
    EXPECT_TRUE(DbUserFileValidLocation());
}

TEST_F(UserFile, ImageHoldsExactlyTheSaveTables) {
    const u32 size = DbUserFileGetSize();
    // Asking twice shows that measuring leaves nothing behind that changes the next size.
    EXPECT_EQ(DbUserFileGetSize(), size);
    const vdbtool::Bytes image = Save();
    EXPECT_EQ(image.size(), size);
    EXPECT_TRUE(vdbtool::VerifyImage(image).empty());
    vdbtool::Database db;
    std::string err;
    ASSERT_TRUE(vdbtool::ReadImage(image, &db, &err)) << err;
    std::set<u32> inImage;
    for (const vdbtool::Table& t : db.tables)
        inImage.insert(t.ref);
    EXPECT_EQ(inImage, SaveTables());
    EXPECT_EQ(inImage.count(DbUtilRefFromCode("RVRD")), 0u);
    // Tables persistent in the shipped database are persistent again afterwards.
    u8 persistent = 0;
    ASSERT_EQ(VDbTblInfoGetPersistent(DB_GAME, DbUtilRefFromCode("RVRD"), &persistent), VDB_ERROR_NONE);
    EXPECT_EQ(persistent, 1);
}

TEST_F(UserFile, ChangeCheckFollowsTheTablesInIt) {
    DbUserFileData_t* d = DbUserFileGetFile();
    // With 1 as second argument the CRC is also stored in uChecksum; with 0 it is just returned,
    // which is why DbUserFileSaved still reports a change after the later call with 0.
    const u32 crc = DbUserFileCalculateCRC(d, 1);
    EXPECT_EQ(d->uChecksum, crc);
    EXPECT_TRUE(DbUserFileSaved());
    // SYSC is a save table outside the change check (CRCI 0).
    DbUserFileSetAutoSave(0);
    EXPECT_EQ(DbUserFileAutoSaveEnabled(), 0);
    EXPECT_EQ(DbUserFileCalculateCRC(d, 0), crc);
    EXPECT_TRUE(DbUserFileSaved());
    Exec("delete from 'RDLU' where 'DIRD' = 12\n");
    EXPECT_NE(DbUserFileCalculateCRC(d, 0), crc);
    EXPECT_FALSE(DbUserFileSaved());
    DbUserFileCalculateCRC(d, 1);
    EXPECT_TRUE(DbUserFileSaved());
}

TEST_F(UserFile, LoadTakesOnlyTheSaveTables) {
    Exec("delete from 'RDLU' where 'DIRD' = 12\n");
    const vdbtool::Bytes profile = Save();
    // The same tables in an image that also carries a changed driver table.
    Exec("update 'RVRD' set 'ARDA' = 1\n");
    // Two passes over the same tables: the counting back end adds up the bytes, then the memory
    // back end writes into a buffer of that size.
    u32 size = 0;
    ASSERT_EQ(VDbSave(DB_GAME, &size, &vdb_SizeCalcCallback), VDB_ERROR_NONE);
    vdbtool::Bytes all(size);
    VDbIOMemSpecT spec = {all.data(), 0, size, 0};
    ASSERT_EQ(VDbSave(DB_GAME, &spec, &vdbiomemCallback), VDB_ERROR_NONE);
    Exec("update 'RVRD' set 'ARDA' = 2\n");
    // This raises RDLU to 16 rows, so the 15 found after the load show that its rows were
    // replaced, not merged, while the 2 in RVRD shows that the image's 1 was skipped.
    Exec("insert into 'RDLU' set 'DIRD' = 12\n");
    ASSERT_EQ(Load(all), VDB_ERROR_NONE);
    EXPECT_EQ(Count(DbUtilRefFromCode("RDLU")), 15u);
    EXPECT_EQ(Int("select 'ARDA' into \x80 from 'RVRD' where 'DIRD' = \x82\n", 0) & 0xFF, 2);
    ASSERT_EQ(Load(profile), VDB_ERROR_NONE);
    EXPECT_EQ(Count(DbUtilRefFromCode("RDLU")), 15u);
}

TEST_F(UserFile, BadImagesAreRefusedWholly) {
    const vdbtool::Bytes profile = Save();
    // With both tables empty, a single row let in by any of the four refused loads would show in
    // the final counts.
    Exec("delete from 'RDLU'\n");
    Exec("delete from 'RERT'\n");
    // Lacking a save table.
    vdbtool::Database db;
    std::string err;
    ASSERT_TRUE(vdbtool::ReadImage(profile, &db, &err)) << err;
    const u32 before = u32(db.tables.size());
    db.tables.erase(
        std::remove_if(db.tables.begin(), db.tables.end(),
                       [](const vdbtool::Table& t) { return t.ref == DbUtilRefFromCode("SYSC"); }),
        db.tables.end());
    ASSERT_EQ(db.tables.size() + 1, before);
    vdbtool::Bytes lacking;
    // Rebuilding gives a well-formed image, so the refusal comes from the missing table and not
    // from damage.
    ASSERT_TRUE(vdbtool::BuildImage(db, &lacking, &err)) << err;
    EXPECT_EQ(Load(lacking), VDB_ERROR_TABLENOTEXISTS);
    // Truncated, and damaged in its last table.
    EXPECT_NE(Load(vdbtool::Bytes(profile.begin(), profile.begin() + profile.size() / 2)), VDB_ERROR_NONE);
    vdbtool::Bytes damaged = profile;
    // Flipping bits with a nonzero mask always changes the byte. The damage lies late in the
    // image, yet the tables before it must not be loaded either.
    damaged[damaged.size() - 40] ^= 0x55;
    EXPECT_NE(Load(damaged), VDB_ERROR_NONE);
    EXPECT_NE(Load(vdbtool::Bytes(3, 0)), VDB_ERROR_NONE);
    EXPECT_EQ(Count(DbUtilRefFromCode("RDLU")), 0u);
    EXPECT_EQ(Count(DbUtilRefFromCode("RERT")), 0u);
}

TEST_F(UserFile, CountingBackEnd) {
    alignas(16) u8 io[VDB_IO_DATA_SIZE] = {};
    EXPECT_LE(vdb_SizeCalcCallback.internalDataSize, VDB_IO_DATA_SIZE);
    EXPECT_EQ(vdb_SizeCalcCallback.internalDataSize, sizeof(void*));
    u32 n = 0;
    // The zeroed state holds no counter pointer yet, so a write before a successful open is
    // refused.
    EXPECT_EQ(vdb_SizeCalcCallback.fWrite(io, &n, 4, &n), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(vdb_SizeCalcCallback.fOpen(io, 0, nullptr, 0), VDB_ERROR_IO_FAILED);
    u32 counter = 77;
    ASSERT_EQ(vdb_SizeCalcCallback.fOpen(io, 0, &counter, 0), VDB_ERROR_NONE);
    EXPECT_EQ(counter, 0u);
    u32 written = 0;
    // Ten bytes are claimed from a four-byte variable: the back end counts the length and does not
    // read the source.
    EXPECT_EQ(vdb_SizeCalcCallback.fWrite(io, &n, 10, &written), VDB_ERROR_NONE);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(counter, 10u);
    EXPECT_EQ(vdb_SizeCalcCallback.fRead(io, &n, 4, &written), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(vdb_SizeCalcCallback.fPadding(100), 0u);
    EXPECT_EQ(vdb_SizeCalcCallback.fSeek, nullptr);
    EXPECT_EQ(vdb_SizeCalcCallback.fClose(io), VDB_ERROR_NONE);
}

// Crafted control tables: the list stops at 330 names, and a name column
// wider than the 8-byte buffer is not walked.
TEST_F(UserFile, CraftedSaveTableLists) {
    std::string text = "table 'BATS' rows 400\n  column 'MANT' string 56\n  column 'CRCI' int 32\n";
    // 340 rows name one table, and repeats are kept in the list, so it fills up to its limit while
    // the image still holds that table once. The name LBTA is ATBL stored in reverse.
    for (int i = 0; i < 340; ++i)
        text += "  row \"LBTA\" 1\n";
    text += "table 'ATBL' rows 4\n  column 'VALU' int 32\n  row 1\n"
            "table 'OTHR' rows 4\n  column 'VALU' int 32\n  row 2\n";
    LoadText(text);
    u32 refs[DBUSERFILE_MAX_TABLES + 8];
    EXPECT_EQ(_DbUserFileGetSaveTables(refs, DBUSERFILE_MAX_TABLES, 0), DBUSERFILE_MAX_TABLES);
    const vdbtool::Bytes image = Save();
    vdbtool::Database db;
    std::string err;
    ASSERT_TRUE(vdbtool::ReadImage(image, &db, &err)) << err;
    ASSERT_EQ(db.tables.size(), 1u);
    EXPECT_EQ(db.tables[0].ref, DbUtilRefFromCode("ATBL"));

    // A width of 64 bits is 8 characters, which with the terminator need 9 bytes; 56 bits need
    // exactly 8. The list is then empty, and even the intact image from above is refused.
    LoadText("table 'BATS' rows 4\n  column 'MANT' string 64\n  column 'CRCI' int 32\n  row \"LBTA\" 1\n"
             "table 'ATBL' rows 4\n  column 'VALU' int 32\n  row 1\n");
    EXPECT_EQ(_DbUserFileGetSaveTables(refs, DBUSERFILE_MAX_TABLES, 0), 0u);
    EXPECT_EQ(Load(image), VDB_ERROR_TABLENOTEXISTS);
}

TEST_F(UserFile, SlotAndRemoval) {
    DbUserFileDeviceStatusCallback(1, 1); // no slot chosen
    EXPECT_TRUE(DbUserFileValidLocation());
    DbUserFileData_t* d = DbUserFileGetFile();
    d->uSlot = 0;
    d->ePort = MEMC_PORT_FLASH;
    DbUserFileDeviceStatusCallback(2, 0);
    EXPECT_TRUE(DbUserFileValidLocation());
    // With slot 0 chosen the pair (0, 1) marks the location as removed, where (2, 0) did not.
    // Clearing the removal leaves the slot itself chosen.
    DbUserFileDeviceStatusCallback(0, 1);
    EXPECT_FALSE(DbUserFileValidLocation());
    DbUserFileClearRemoval();
    EXPECT_TRUE(DbUserFileValidLocation());
    EXPECT_TRUE(DbUserFileValidSlot());
    DbUserFileClearSlot();
    EXPECT_FALSE(DbUserFileValidSlot());
}

} // namespace
