// The archive text: every fixture builds in both file versions, dumps and
// builds back to the same bytes, and loads through the reader with the
// same objects either way.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "qk/collision/aggregate.h"
#include "qk/collision/volume.h"
#include "qkarchivetext.h"
#include "zo/physics/objectarray.h"
#include "malloc_resource_allocator.h"

namespace {

// Reads the whole file from the fixture folder. A file that can't be opened gives an empty string
// and no error of its own, which is why the round trip test checks for empty text first.
std::string Fixture(const char* name) {
    std::ifstream in(std::string(QKARCHIVE_FIXTURES) + "/" + name + ".txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The path is text to bytes, bytes to dumped text, and that text to bytes again. Comparing bytes
// rather than text lets the fixture differ from the dump in layout. The first bytes then go
// through the reader.
TEST(QkArchiveText, FixturesRoundTripInBothVersions) {
    qk::collision::Volume::InitializeVTable();
    for (const char* name : {"boxpart", "jointdrive", "culling", "mixedmap", "track", "boxtrack"}) {
        const std::string text = Fixture(name);
        ASSERT_FALSE(text.empty()) << name;
        // Indexed by the version number, so slot 0 stays unused.
        u32 counts[3] = {};
        size_t sizes[3] = {};
        for (u32 version : {1u, 2u}) {
            std::vector<u8> bytes, again;
            std::string error, dumped;
            ASSERT_TRUE(qkarchive::BuildArchive(text, bytes, error, version, QKARCHIVE_FIXTURES))
                << name << ": " << error;
            ASSERT_TRUE(qkarchive::DumpArchive(bytes, dumped, error)) << name << ": " << error;
            // Neither a version nor the fixture folder is passed, so the dump itself has to carry
            // what is needed to get the same bytes back.
            ASSERT_TRUE(qkarchive::BuildArchive(dumped, again, error)) << name << ": " << error;
            EXPECT_EQ(again, bytes) << name << " v" << version;

            MallocResourceAllocator alloc;
            Zo::Physics::ObjectPtr objects[50];
            Zo::Physics::LoadError why;
            EXPECT_TRUE(Zo::Physics::LoadObjectArray(bytes.data(), u32(bytes.size()), alloc, objects,
                                                     counts[version], &why))
                << name << ": " << (why.reason ? why.reason : "");
            // Needs the count the load reported and the allocator it used.
            Zo::Physics::ReleaseObjectArray(objects, counts[version], alloc);
            sizes[version] = bytes.size();
        }
        // Version 2 may match version 1 in size but must not be larger.
        EXPECT_GE(sizes[1], sizes[2]) << name;
    }
}

// The aggregate fixtures load into the objects they describe: the
// aggregate volume holds the mapped array or the cooked mesh, in both
// versions.
TEST(QkArchiveText, AggregateFixturesLoadTheirObjects) {
    qk::collision::Volume::InitializeVTable();
    struct Case {
        const char* name;
        u32 aggregateType;
        u32 numVolumes;
    };
    for (const Case& c : {Case{"mixedmap", Zo::Physics::QKCOBJECTTYPE_SIMPLEMAPPEDARRAY, 4},
                          Case{"track", Zo::Physics::QKCOBJECTTYPE_CLUSTEREDMESH, 12}}) {
        for (u32 version : {1u, 2u}) {
            std::vector<u8> bytes;
            std::string error;
            ASSERT_TRUE(qkarchive::BuildArchive(Fixture(c.name), bytes, error, version, QKARCHIVE_FIXTURES))
                << error;
            MallocResourceAllocator alloc;
            Zo::Physics::ObjectPtr objects[50];
            u32 count = 0;
            Zo::Physics::LoadError why;
            ASSERT_TRUE(
                Zo::Physics::LoadObjectArray(bytes.data(), u32(bytes.size()), alloc, objects, count, &why))
                << c.name << ": " << (why.reason ? why.reason : "");
            // Guards the reads of objects[0] and objects[1] below.
            ASSERT_GE(count, 2u);
            EXPECT_EQ(objects[0].m_type, c.aggregateType) << c.name;
            const auto* agg = static_cast<const qk::collision::Aggregate*>(objects[0].m_pointer);
            ASSERT_NE(agg, nullptr);
            EXPECT_EQ(agg->m_numVolumes, c.numVolumes) << c.name << " v" << version;
            // The cast checks nothing at run time, so the type is asserted on the next line before
            // vol is used.
            const auto* vol = static_cast<const qk::collision::Volume*>(objects[1].m_pointer);
            ASSERT_EQ(objects[1].m_type, Zo::Physics::QKCOBJECTTYPE_VOLUME);
            // Compares addresses: the volume must refer to the very aggregate loaded as object 0,
            // not to an equal copy.
            EXPECT_EQ(vol->aggregateData.agg, agg) << c.name;
            Zo::Physics::ReleaseObjectArray(objects, count, alloc);
        }
    }
    std::vector<u8> bytes;
    std::string error;
    // A mesh file that doesn't exist must fail the build, with its name in the message.
    EXPECT_FALSE(qkarchive::BuildArchive("version 2\nrecord 0x80006 1 1 \"m\"\nmesh nosuch.obj 1\n", bytes,
                                         error, 0, QKARCHIVE_FIXTURES));
    EXPECT_NE(error.find("nosuch.obj"), std::string::npos) << error;
}

// The first line starting with key, replaced.
std::string Patched(std::string text, const std::string& key, const std::string& line) {
    const size_t at =
        text[0] == key[0] && text.compare(0, key.size(), key) == 0 ? 0 : text.find("\n" + key) + 1;
    EXPECT_NE(at, std::string::npos + 1) << key;
    // The newline is left in place, so the following lines keep their position. The text came in
    // by value, and the caller's copy is unchanged.
    return text.replace(at, text.find('\n', at) - at, line);
}

// A k-d tree mapped array of two spheres under a chain of branch nodes,
// each with an empty left leaf; the last one's right leaf holds both.
std::string KDChain(u32 depth, u32 badIndexAt = ~0u) {
    std::string t = "version 2\nrecord 0x80004 1 1 \"kd\"\nwrapper 1\n";
    // The depth is written here and in the counts line, and it is also the number of nodes, so a
    // long chain is consistent in itself and differs from a short one in length alone.
    t += "descriptor 1 2 " + std::to_string(depth) + " 1 1 -2 -1 -1 1 2 1 1\n";
    t += "id 1\nobject 1\nMappedArray 1\naggregate 1 0 2\nm_AABB 1 1 -2 -1 -1 1 2 1 1\nvolumes 1\n";
    for (int i = 0; i < 2; ++i)
        t += "groupID 0\nsurfaceID 0\nm_flags 1\nradius 1\ntransform 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 "
             "0\nvTable 1\n";
    t += "kdtree 1\ncounts " + std::to_string(depth) + " 2\nnodes 1\n";
    for (u32 i = 0; i < depth; ++i) {
        const bool last = i + 1 == depth;
        const u32 next = i == badIndexAt ? depth + 5 : i + 1;
        t += "node " + std::to_string(i ? i - 1 : 0) + " 0 1 0 0 " +
             (last ? std::string("2 0") : "4294967295 " + std::to_string(next)) + " 0 0\n";
    }
    return t + "m_bbox 1 1 -2 -1 -1 1 2 1 1\nrecord 0x40009 1 1 \"\"\n";
}

// Damaged k-d trees and meshes are refused whole, with their reason, and
// leave nothing allocated.
TEST(QkArchiveText, DamagedAggregatesAreRefusedWhole) {
    qk::collision::Volume::InitializeVTable();
    std::vector<u8> bytes;
    std::string error, track;
    // Building and dumping first gives the text of the cooked mesh, whose cluster and unit values
    // can then be altered one at a time.
    ASSERT_TRUE(qkarchive::BuildArchive(Fixture("track"), bytes, error, 2, QKARCHIVE_FIXTURES)) << error;
    ASSERT_TRUE(qkarchive::DumpArchive(bytes, track, error)) << error;
    struct Case {
        const char* name;
        std::string text;
        const char* reason; // null: loads
    };
    // The first line starting with key, with its word k replaced.
    auto withWord = [&](const std::string& key, size_t k, const std::string& word) {
        // The key itself is word 0, so withWord("cluster ", 3, "4000") changes the third value
        // after it. The space at the end of the key keeps longer words with the same beginning
        // from matching. A k past the last word changes nothing.
        const size_t at = track.find("\n" + key) + 1;
        std::istringstream in(track.substr(at, track.find('\n', at) - at));
        std::string line, w;
        for (size_t i = 0; in >> w; ++i)
            line += (i ? " " : "") + (i == k ? word : w);
        return Patched(track, key, line);
    };
    // Depths 31 and 40 stand on either side of what the reader accepts. The undamaged track is
    // there to show that the refusals below it come from the changed word and not from the dump.
    const Case cases[] = {
        {"kd depth 31", KDChain(31), nullptr},
        {"kd depth 40", KDChain(40), "k-d tree"},
        {"node index out of range", KDChain(3, 1), "k-d tree"},
        {"track as cooked", track, nullptr},
        {"cluster outside the block", withWord("cluster ", 3, "4000"), "mesh"},
        {"vertex index past vertexCount", withWord("units ", 2, "200"), "mesh"},
    };
    for (const Case& c : cases) {
        // The builder must accept the damaged text, so that the refusal tested is the reader's.
        ASSERT_TRUE(qkarchive::BuildArchive(c.text, bytes, error)) << c.name << ": " << error;
        MallocResourceAllocator alloc;
        Zo::Physics::ObjectPtr objects[50];
        u32 count = 0;
        Zo::Physics::LoadError why;
        const bool ok =
            Zo::Physics::LoadObjectArray(bytes.data(), u32(bytes.size()), alloc, objects, count, &why);
        // A refused load must report 0 objects, so there is nothing to release in the other
        // branch.
        if (!c.reason) {
            EXPECT_TRUE(ok) << c.name << ": " << (why.reason ? why.reason : "");
            Zo::Physics::ReleaseObjectArray(objects, count, alloc);
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(count, 0u) << c.name;
            // Must stop here on null, since a std::string can't be built from a null pointer.
            ASSERT_NE(why.reason, nullptr) << c.name;
            EXPECT_NE(std::string(why.reason).find(c.reason), std::string::npos)
                << c.name << ": " << why.reason;
        }
        // Holds on both paths: after a load because the objects were released, after a refusal
        // because the reader gave back what it had taken.
        EXPECT_EQ(alloc.live, 0) << c.name;
    }
}

// What the text refuses, by line.
TEST(QkArchiveText, BadTextAndArchivesSayWhere) {
    std::vector<u8> bytes;
    std::string error;
    EXPECT_FALSE(qkarchive::BuildArchive("version 3\n", bytes, error));
    // The bad value is on the fourth line, after version, record and wrapper, and the message has
    // to give that number.
    EXPECT_FALSE(qkarchive::BuildArchive("version 2\nrecord 0x80001 1 1 \"v\"\nwrapper 1\ndescriptor x\n",
                                         bytes, error));
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
    // Here the message has to name the record type that was refused.
    EXPECT_FALSE(qkarchive::BuildArchive("version 2\nrecord 0x80003 1 1 \"v\"\n", bytes, error));
    EXPECT_NE(error.find("0x80003"), std::string::npos) << error;

    archivetest::Writer w;
    w.FileHeader();
    w.Volume(1, 4);
    // Cutting the last two bytes leaves the final value incomplete, so the dump must report that
    // instead of reading past the end.
    w.bytes.erase(w.bytes.end() - 2, w.bytes.end());
    std::string text;
    EXPECT_FALSE(qkarchive::DumpArchive(w.bytes, text, error));
    EXPECT_NE(error.find("ends inside a value"), std::string::npos) << error;
}

} // namespace
