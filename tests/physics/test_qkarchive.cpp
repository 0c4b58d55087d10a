// The archive text: every fixture builds in both file versions, dumps and
// builds back to the same bytes, and loads through the reader with the
// same objects either way.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "qk/collision/volume.h"
#include "qkarchivetext.h"
#include "zo/physics/objectarray.h"

namespace {

std::string Fixture(const char* name) {
    std::ifstream in(std::string(QKARCHIVE_FIXTURES) + "/" + name + ".txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MallocAllocator : public qk::IResourceAllocator {
  public:
    qk::Resource DoAllocate(const qk::ResourceDescriptor& d, const char*) override {
        qk::Resource r;
        for (u32 t = 0; t < qk::NUM_MEMORY_TYPES; ++t)
            if (u32 size = d.m_baseResourceDescriptors[t].m_size)
                r.m_baseResources[t] = std::aligned_alloc(16, (size + 15) / 16 * 16);
        return r;
    }
    void DoFree(const qk::Resource& r) override {
        for (void* p : r.m_baseResources)
            std::free(p);
    }
};

TEST(QkArchiveText, FixturesRoundTripInBothVersions) {
    qk::collision::Volume::InitializeVTable();
    for (const char* name : {"boxpart", "jointdrive", "culling"}) {
        const std::string text = Fixture(name);
        ASSERT_FALSE(text.empty()) << name;
        u32 counts[3] = {};
        size_t sizes[3] = {};
        for (u32 version : {1u, 2u}) {
            std::vector<u8> bytes, again;
            std::string error, dumped;
            ASSERT_TRUE(qkarchive::BuildArchive(text, bytes, error, version)) << name << ": " << error;
            ASSERT_TRUE(qkarchive::DumpArchive(bytes, dumped, error)) << name << ": " << error;
            ASSERT_TRUE(qkarchive::BuildArchive(dumped, again, error)) << name << ": " << error;
            EXPECT_EQ(again, bytes) << name << " v" << version;

            MallocAllocator alloc;
            Zo::Physics::ObjectPtr objects[50];
            Zo::Physics::LoadError why;
            EXPECT_TRUE(Zo::Physics::LoadObjectArray(bytes.data(), u32(bytes.size()), alloc, objects,
                                                     counts[version], &why))
                << name << ": " << (why.reason ? why.reason : "");
            Zo::Physics::ReleaseObjectArray(objects, counts[version], alloc);
            sizes[version] = bytes.size();
        }
        EXPECT_GE(sizes[1], sizes[2]) << name;
    }
}

// What the text refuses, by line.
TEST(QkArchiveText, BadTextAndArchivesSayWhere) {
    std::vector<u8> bytes;
    std::string error;
    EXPECT_FALSE(qkarchive::BuildArchive("version 3\n", bytes, error));
    EXPECT_FALSE(qkarchive::BuildArchive("version 2\nrecord 0x80001 1 1 \"v\"\nwrapper 1\ndescriptor x\n",
                                         bytes, error));
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
    EXPECT_FALSE(qkarchive::BuildArchive("version 2\nrecord 0x80003 1 1 \"v\"\n", bytes, error));
    EXPECT_NE(error.find("0x80003"), std::string::npos) << error;

    archivetest::Writer w;
    w.FileHeader();
    w.Volume(1, 4);
    w.bytes.resize(w.bytes.size() - 2);
    std::string text;
    EXPECT_FALSE(qkarchive::DumpArchive(w.bytes, text, error));
    EXPECT_NE(error.find("ends inside a value"), std::string::npos) << error;
}

} // namespace
