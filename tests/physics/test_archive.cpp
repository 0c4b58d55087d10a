// The physics archive reader: record framing and body sizes, forward refs,
// file versions 1 and 2, the first assembly forms, the record loop's stops,
// and a table of damaged archives, each refused whole with nothing left
// allocated.
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "qk/arena/bittable.h"
#include "qk/collision/aggregate.h"
#include "qk/collision/volume.h"
#include "qk/physics/assembly.h"
#include "qk/serialization/hlserializable.h"
#include "zo/physics/objectarray.h"

using namespace archivetest;
using qk::collision::Volume;
using qk::physics::Assembly;
using qk::physics::AssemblyDefinition;
using Zo::Physics::LoadError;
using Zo::Physics::LoadObjectArray;
using Zo::Physics::ObjectPtr;
using Zo::Physics::ReleaseObjectArray;

namespace {

// Counts live blocks; block number failAt (1-based) and later fail when set.
class TrackingAllocator : public qk::IResourceAllocator {
  public:
    // One resource can ask for a block in several memory types, so this walks the whole descriptor
    // table and skips entries of size zero. Each non-zero request bumps the running number that
    // failAt is compared with. A failure part way gives back the blocks this call already took, so
    // the caller sees either a full resource or an empty one.
    qk::Resource DoAllocate(const qk::ResourceDescriptor& d, const char*) override {
        qk::Resource r;
        for (u32 t = 0; t < qk::NUM_MEMORY_TYPES; ++t) {
            const qk::BaseResourceDescriptor& b = d.m_baseResourceDescriptors[t];
            if (!b.m_size) continue;
            ++served;
            // With failAt at 0 the test is off. Since served is raised first, failAt 1 refuses the
            // very first block, and later requests fail too because served keeps growing.
            if (failAt && served >= failAt) {
                DoFree(r);
                return qk::Resource();
            }
            const u32 align = b.m_alignment < 16 ? 16 : b.m_alignment;
            // aligned_alloc wants a size that is a multiple of the alignment, so the size is
            // rounded up: 20 bytes at alignment 16 become (20 + 15) / 16 * 16 = 32.
            void* p = std::aligned_alloc(align, (b.m_size + align - 1) / align * align);
            // A non-zero fill makes a field the loader forgot to write show up. Without it, the
            // checks for null pointers and zero flags could pass on memory that merely happened to
            // be zero.
            std::memset(p, 0xCD, b.m_size);
            live.insert(p);
            r.m_baseResources[t] = p;
        }
        return r;
    }
    // Null entries are skipped, so a partly filled resource can be passed in. Erasing from the set
    // gives 1 only for a block that is still out, so a second free, or a pointer that never came
    // from here, fails the test.
    void DoFree(const qk::Resource& r) override {
        for (void* p : r.m_baseResources) {
            if (!p) continue;
            EXPECT_EQ(live.erase(p), 1u);
            std::free(p);
        }
    }
    std::set<void*> live;
    u32 served = 0;
    u32 failAt = 0;
};

// Runs one load in its constructor and the matching release in its destructor, so a test only has
// to create one to get the leak check as well. The allocator is a member, and members outlive the
// destructor body, so it is still there when the release runs.
struct Loaded {
    // Fifty slots match the number of records at which the loader stops, which the test with
    // fifty-one volumes pins down.
    ObjectPtr objects[50];
    u32 count = 0;
    bool ok = false;
    LoadError error = {nullptr, 0};
    TrackingAllocator alloc;

    explicit Loaded(const std::vector<u8>& bytes, u32 failAt = 0) {
        qk::collision::Volume::InitializeVTable();
        // Must be set before the load, since the load makes all the requests that the limit is
        // meant to count.
        alloc.failAt = failAt;
        ok = LoadObjectArray(bytes.data(), u32(bytes.size()), alloc, objects, count, &error);
    }
    ~Loaded() {
        // After a refused load the tests expect count to be 0, so there is nothing to release here
        // and the empty set then shows that the loader itself gave back what it had taken.
        ReleaseObjectArray(objects, count, alloc);
        EXPECT_TRUE(alloc.live.empty());
    }
    // The cast is unchecked. The index is the record's place among the listed objects, so the
    // caller has to know which type was written there.
    template <typename T> T* As(u32 i) const { return static_cast<T*>(objects[i].m_pointer); }
};

// Two parts over a sphere and a box, a joint and a drive between them, a
// culling table, and an assembly made from them, referring forward.
std::vector<u8> TwoPartArchive(u32 version, u32 asmPartVer = 2, u32 asmObjVer = 2) {
    Writer w(version);
    w.FileHeader();
    DefinitionSpec d;
    d.cull = 50;
    d.volumes = {10, 11};
    d.joints = {{0, 1}};
    d.drives = {{1, 0}};
    AssemblySpec a;
    a.cull = 50;
    a.partVer = asmPartVer;
    a.objVer = asmObjVer;
    // Part ids start at 3000 here, so 3000 is part 0 and 3001 is part 1. The drive below names
    // them the other way round, which lets the checks tell parent from child.
    a.jointRefs = {{3000, 3001}};
    a.driveRefs = {{3001, 3000}};
    AssemblyRecord(w, d, a); // before its definition
    Definition(w, d);
    w.Volume(10, 1);
    w.Volume(11, 4);
    // Read as rows of four bits, 0x8421 is the diagonal: bits 0, 5, 10 and 15 are set, so each
    // part is marked only against itself.
    w.BitTable(50, 4, 4, {0x8421}, 1);
    w.End();
    return w.bytes;
}

// ---------------------------------------------------------------- framing

TEST(Archive, BodySizes) {
    const struct {
        u32 type;
        size_t body;
    } volumes[] = {{1, 104}, {2, 108}, {4, 116}};
    for (const auto& c : volumes) {
        Writer w;
        w.Volume(1, c.type);
        // Takes off the 16 header bytes and the three bytes of the record's name. The capsule body
        // is one word longer than the sphere's (108 against 104) and the box body three words
        // longer (116).
        EXPECT_EQ(w.Size() - (16 + 3), c.body) << c.type;
    }
    Writer b;
    b.BitTable(1, 2, 3, {0x3F}, 1);
    EXPECT_EQ(b.Size() - (16 + 4), 40u);
    Writer h;
    h.Header(0x40009, "seven!!");
    // The name adds exactly its seven characters, so neither a terminator nor padding is stored
    // and what follows may start at an odd offset.
    EXPECT_EQ(h.Size(), 16u + 7);
}

TEST(Archive, HeaderAndEndGiveAnEmptyList) {
    for (u32 version : {1u, 2u}) {
        Writer w(version);
        w.FileHeader();
        w.End();
        Loaded l(w.bytes);
        EXPECT_TRUE(l.ok);
        EXPECT_EQ(l.count, 0u);
    }
}

TEST(Archive, SkipRecordsAreNotCountedAndVolumesRead) {
    // A skip record stands before each volume, once with a name and once without. If either took a
    // slot, the capsule and cylinder would not be found at indices 0 and 1.
    Writer w;
    w.FileHeader();
    w.Header(0x40008, "skip");
    w.Volume(1, 2);
    w.Header(0x40008);
    w.Volume(2, 5, 3);
    w.End();
    Loaded l(w.bytes);
    ASSERT_TRUE(l.ok) << l.error.reason;
    ASSERT_EQ(l.count, 2u);
    const Volume* cap = l.As<Volume>(0);
    EXPECT_EQ(cap->GetType(), qk::collision::VOLUMETYPECAPSULE);
    EXPECT_EQ(cap->capsuleData.hh, 1.5f);
    EXPECT_EQ(cap->radius, 0.5f);
    EXPECT_EQ(cap->surfaceID, 7u);
    EXPECT_EQ(cap->transform.wAxis.z, 3.0f);
    const Volume* cyl = l.As<Volume>(1);
    EXPECT_EQ(cyl->GetType(), qk::collision::VOLUMETYPECYLINDER);
    EXPECT_EQ(cyl->cylinderData.innerRadius, 0.25f);
    EXPECT_EQ(cyl->groupID, 3u);
}

// A file that simply ends after a whole record keeps what it read.
TEST(Archive, EndOfDataAfterAWholeRecordLoads) {
    // End is left out on purpose, so the data stops exactly at a record boundary. Stopping inside
    // a record is an error instead, as the truncated cases further down show.
    Writer w;
    w.FileHeader();
    w.Volume(1, 1);
    Loaded l(w.bytes);
    EXPECT_TRUE(l.ok);
    EXPECT_EQ(l.count, 1u);
}

TEST(Archive, UnknownTypeStopsAndTheFiftyFirstRecordIsUnread) {
    Writer w;
    w.FileHeader();
    w.Volume(1, 1);
    // A header with a type the loader does not know ends the loop without an error. The volume
    // written after it is therefore never listed, and the count stays at 1.
    w.Header(0x80003);
    w.Volume(2, 1);
    Loaded l(w.bytes);
    EXPECT_TRUE(l.ok);
    EXPECT_EQ(l.count, 1u);

    Writer m;
    m.FileHeader();
    // Ids run from 1 because id 0 is refused. Fifty-one volumes give one more record than the list
    // can hold, and the load still succeeds with the first fifty.
    for (u32 i = 1; i <= 51; ++i)
        m.Volume(i, 1);
    m.End();
    Loaded f(m.bytes);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.count, 50u);
}

// ---------------------------------------------------------------- objects

void ExpectTwoPartObjects(const Loaded& l, bool v1Parts, bool v1Object) {
    // A fatal assertion returns only from this helper, not from the calling test. It has to come
    // before the casts, which would otherwise read slots that a failed load never filled.
    ASSERT_TRUE(l.ok) << l.error.reason << " at " << l.error.offset;
    ASSERT_EQ(l.count, 5u);
    Assembly* a = l.As<Assembly>(0);
    AssemblyDefinition* d = l.As<AssemblyDefinition>(1);
    Volume* sphere = l.As<Volume>(2);
    Volume* box = l.As<Volume>(3);
    qk::BitTable* cull = l.As<qk::BitTable>(4);

    EXPECT_EQ(d->m_numParts, 2u);
    EXPECT_EQ(d->m_cullingTable, cull);
    EXPECT_EQ(d->m_partDef[0].m_volume, sphere);
    EXPECT_EQ(d->m_partDef[1].m_volume, box);
    EXPECT_EQ(d->m_partDef[0].m_inertia.mSpherical, 0.75f);
    EXPECT_EQ(d->m_partDef[0].m_inertia.mInvMass, 0.5f);
    EXPECT_EQ(d->m_partDef[1].m_material.m_mud, 0.8f);
    EXPECT_EQ(d->m_hashedPartNames[1], 0xABC1u);
    EXPECT_EQ(d->m_jointParts[0].m_childIndex, 1);
    EXPECT_EQ(d->m_jointLimits[0].mSwingf, qk::physics::SWING_HINGE);
    EXPECT_EQ(d->m_driveDynamics[0].mAngular.mType, qk::physics::HARD_DRIVE);
    EXPECT_EQ(d->m_driveFrames[0].mPosB.y, -1.0f);
    EXPECT_EQ(box->boxData.hz, 3.0f);

    EXPECT_EQ(a->m_definition, d);
    EXPECT_EQ(a->m_cullingTable, cull);
    EXPECT_EQ(a->m_worldIndex, 5u);
    EXPECT_EQ(a->m_groupID, 9u);
    EXPECT_EQ(a->GetNumParts(), 2u);
    EXPECT_EQ(a->Part(0)->m_volume, sphere);
    // The part points into the definition's own array and holds no copy, so the definition has to
    // outlive the assembly.
    EXPECT_EQ(a->Part(0)->m_inertia, &d->m_partDef[0].m_inertia);
    EXPECT_EQ(a->Part(0)->m_inverseBodyLTM, &d->m_partDef[0].m_inverseBodyLTM);
    EXPECT_EQ(a->Part(1)->m_material, &d->m_partDef[1].m_material);
    // The allocator fills blocks with 0xCD, so null here means the loader wrote it. The same goes
    // for the joint and drive pointers below.
    EXPECT_EQ(a->Part(1)->m_body, nullptr);
    EXPECT_EQ(a->Part(1)->m_partTM.wAxis.x, 1.0f);
    EXPECT_EQ(a->Part(1)->m_worldIndex, 41u);
    EXPECT_EQ(a->Part(1)->m_internalFlags, 1u);
    // The first part form loads with user flags of zero, while the second carries 0x77. The
    // assembly's own two flag words follow the same rule with v1Object.
    EXPECT_EQ(a->Part(1)->m_userFlags, v1Parts ? 0u : 0x77u);
    EXPECT_EQ(a->Part(0)->m_userData, nullptr);
    EXPECT_EQ(a->JointedPair(0)->m_parent, a->Part(0));
    EXPECT_EQ(a->JointedPair(0)->m_child, a->Part(1));
    EXPECT_EQ(a->JointedPair(0)->m_frames, &d->m_jointFrames[0]);
    EXPECT_EQ(a->JointedPair(0)->m_limits, &d->m_jointLimits[0]);
    EXPECT_EQ(a->JointedPair(0)->m_joint, nullptr);
    EXPECT_EQ(a->DrivenPair(0)->m_parent, a->Part(1));
    // Drive frames and dynamics are held by value in the pair, unlike the joint's, which are
    // pointers into the definition.
    EXPECT_EQ(a->DrivenPair(0)->m_frames.mPosA.y, 2.0f);
    EXPECT_EQ(a->DrivenPair(0)->m_dynamics.mLinear.mSpring, 11.0f);
    EXPECT_EQ(a->DrivenPair(0)->m_drive, nullptr);
    EXPECT_EQ(a->m_flags, v1Object ? 0u : 0x12u);
    EXPECT_EQ(a->m_userFlags, v1Object ? 0u : 0x34u);

    EXPECT_EQ(cull->m_rows, 4u);
    // Row 3, column 3 is bit 3 * 4 + 3 = 15, the top bit of 0x8421. Its neighbour at column 2 is
    // bit 14, which is clear.
    EXPECT_NE(cull->GetBit(3, 3), 0u);
    EXPECT_EQ(cull->GetBit(3, 2), 0u);
}

TEST(Archive, VersionsOneAndTwoGiveTheSameObjects) {
    const std::vector<u8> v1 = TwoPartArchive(1), v2 = TwoPartArchive(2);
    // Version 1 is 44 bytes longer, eleven four-byte words that version 2 leaves out, and yet both
    // must load to the same objects.
    EXPECT_EQ(v1.size(), v2.size() + 4 * (8 + 3));
    Loaded l1(v1), l2(v2);
    ExpectTwoPartObjects(l1, false, false);
    ExpectTwoPartObjects(l2, false, false);
}

TEST(Archive, FirstAssemblyForms) {
    // The file version stays at 2 while the part and assembly versions drop to 1, so the class
    // versions are shown to be handled apart from the file's.
    Loaded l(TwoPartArchive(2, 1, 1));
    ExpectTwoPartObjects(l, true, true);

    // A version-1 descriptor reserves 48 parts.
    Writer w;
    w.FileHeader();
    DefinitionSpec d;
    d.volumes = {10};
    AssemblySpec a;
    a.descVer = 1;
    AssemblyRecord(w, d, a);
    Definition(w, d);
    w.Volume(10, 1);
    w.End();
    Loaded m(w.bytes);
    ASSERT_TRUE(m.ok) << m.error.reason;
    const Assembly* as = m.As<Assembly>(0);
    EXPECT_EQ(as->GetNumParts(), 1u);
    // Only one part is stored, but the drive list still starts at least 48 parts after the part
    // list: the block is laid out by the descriptor's capacity and not by the real count. The
    // joint list lies between them, hence the comparison instead of equality.
    EXPECT_GE(reinterpret_cast<const u8*>(as->m_driveList),
              reinterpret_cast<const u8*>(as->m_partList) + 48 * sizeof(qk::physics::Part));
}

TEST(Archive, NullRefsAndEmptyClassArrays) {
    Writer w;
    w.FileHeader();
    DefinitionSpec d;
    d.volumes = {0}; // ref 0
    Definition(w, d);
    w.End();
    Loaded l(w.bytes);
    ASSERT_TRUE(l.ok) << l.error.reason;
    const AssemblyDefinition* def = l.As<AssemblyDefinition>(0);
    // Ref 0 means no object and loads as null, in contrast to an object id of 0, which is refused.
    EXPECT_EQ(def->m_partDef[0].m_volume, nullptr);
    EXPECT_EQ(def->m_cullingTable, nullptr);
    EXPECT_EQ(def->m_numJoints, 0u);
}

// An aggregate volume stored before its mapped array points at it once the
// array is read; a mapped array of mixed volumes loads in both versions.
TEST(Archive, AggregateVolumeBeforeItsMappedArray) {
    for (u32 version : {1u, 2u}) {
        Writer w(version);
        w.FileHeader();
        // Type 6 is the aggregate volume and its last argument is the ref, here id 2, which no
        // record has defined yet at this point.
        w.Volume(1, 6, 0, 2);
        w.MappedArray(2, {1, 2, 4, 5});
        w.End();
        Loaded l(w.bytes);
        ASSERT_TRUE(l.ok) << l.error.reason << " at " << l.error.offset;
        ASSERT_EQ(l.count, 2u);
        auto* map = l.As<qk::collision::SimpleMappedArray>(1);
        EXPECT_EQ(l.As<Volume>(0)->aggregateData.agg, map);
        EXPECT_EQ(map->m_numVolumes, 4u);
        EXPECT_EQ(map->m_vTable, &qk::collision::SimpleMappedArray::sm_vTable);
        EXPECT_EQ(map->m_volumes[2].GetType(), qk::collision::VOLUMETYPEBOX);
        EXPECT_EQ(map->m_volumes[3].cylinderData.innerRadius, 0.25f);
    }
    // A volume's aggregate ref must name an aggregate.
    Writer w;
    w.FileHeader();
    w.Volume(1, 6, 0, 2);
    // Id 2 does exist this time, but it is a sphere. The ref can be found, so only the type check
    // can refuse it.
    w.Volume(2, 1);
    Loaded l(w.bytes);
    EXPECT_FALSE(l.ok);
    ASSERT_NE(l.error.reason, nullptr);
    EXPECT_NE(std::string(l.error.reason).find("wrong type"), std::string::npos);
    // More volumes than the descriptor holds.
    Writer m;
    m.FileHeader();
    m.MappedArray(2, {1, 1});
    // Words are stored big-endian, so the low byte is the last of its four, hence the final + 3.
    // That puts the patch at byte 42 and leaves two volumes against room for one.
    m.bytes[12 + 16 + 3 + 8 + 3] = 1; // the descriptor's count, low byte
    Loaded n(m.bytes);
    EXPECT_FALSE(n.ok);
}

// ---------------------------------------------------------------- damaged archives

TEST(Archive, DamagedArchivesAreRefusedWhole) {
    Volume::InitializeVTable();
    const std::vector<u8> good = TwoPartArchive(2);
    auto patched = [&](size_t at, u32 value) {
        // Each call patches a fresh copy, so the cases do not pile damage on one another. The
        // value goes in high byte first to match the archive's byte order.
        std::vector<u8> b = good;
        b[at] = u8(value >> 24), b[at + 1] = u8(value >> 16), b[at + 2] = u8(value >> 8),
        b[at + 3] = u8(value);
        return b;
    };
    // Offsets inside the good archive.
    const size_t asmStart = 12, asmBody = asmStart + 16 + 3;
    const size_t asmId = asmBody + 4 + 4 + 12;             // wrapper, desc ver, three counts
    const size_t asmCounts = asmId + 4 + 4;                // object ver
    const size_t asmDefRef = asmCounts + 20;               // after five words
    const size_t partList = asmDefRef + 4;                 // its ver; no iptr words in version 2
    // With partList at 83, this comes to 83 + 4 + 96 = 183: past the list's version word and the
    // 96 bytes of the first part.
    const size_t part1 = partList + 4 + (20 + 68 + 4 + 4); // second part's volume ref
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        // Only a piece of the expected message, searched for inside the loader's reason, so the
        // full wording may change as long as this piece stays.
        const char* reason;
    };
    std::vector<Case> cases;
    {
        std::vector<u8> b = good;
        // The header is three words: the magic at byte 0, the version at 4 and the byte order mark
        // at 8. Each of these three cases spoils one of them.
        b[0] = 'X';
        cases.push_back({"bad magic", b, "BNRY"});
        b = good;
        b[8] = 'L';
        cases.push_back({"no BIGE", b, "BIGE"});
        cases.push_back({"version 3", patched(4, 3), "version"});
    }
    // Truncation inside each kind of value: header, u32, ver, vec/mat, byte
    // arrays (u16 flags), and the end record cut.
    for (size_t cut : {size_t(14), asmId + 2, asmCounts - 2, partList + 30, good.size() - 3})
        cases.push_back({"truncated", std::vector<u8>(good.begin(), good.begin() + cut), "truncated"});
    cases.push_back({"id 0", patched(asmId, 0), "id 0"});
    cases.push_back({"id 16385", patched(asmId, 16385), "out of range"});
    cases.push_back({"ref id 16385", patched(asmDefRef, 16385), "out of range"});
    // No record carries id 77. Since forward refs are legal, the loader cannot reject this one on
    // sight and only knows it is bad once the records have been read.
    cases.push_back({"unresolved ref", patched(asmDefRef, 77), "unresolved"});
    // Id 10 is the sphere, a real object standing where a definition is wanted.
    cases.push_back({"ref of the wrong type", patched(asmDefRef, 10), "wrong type"});
    cases.push_back({"part ref to a volume as its body", patched(part1 + 12, 11), "wrong type"});
    // The good archive has two parts, one joint and one drive, so a count of 3 is above whatever
    // the descriptor reserved.
    cases.push_back({"counts above the descriptor", patched(asmCounts + 8, 3), "descriptor"});
    cases.push_back({"class version too high", patched(partList, 3), "version"});
    {
        Writer w;
        w.FileHeader();
        w.Volume(1, 0);
        cases.push_back({"volume type 0", w.bytes, "volume type"});
        Writer dup;
        dup.FileHeader();
        dup.Volume(4, 1);
        // The first volume has loaded by the time the second is refused, so this case also shows
        // that earlier objects are given back.
        dup.Volume(4, 1);
        cases.push_back({"duplicate id", dup.bytes, "duplicate"});
        Writer x;
        x.FileHeader();
        x.Volume(1, 7);
        cases.push_back({"volume type 7", x.bytes, "volume type"});
        Writer n;
        n.FileHeader();
        // The header is written word by word because Header would store the name's true length.
        // The name would start at byte 28, and 28 + 0xFFFFFFFF in 32 bits wraps round to 27, so
        // the size must not be judged by a wrapped sum.
        n.Ver();
        n.U32(0x80001);
        n.Ver();
        n.U32(0xFFFFFFFF);
        cases.push_back({"name size 0xFFFFFFFF", n.bytes, "name"});
        Writer t;
        t.FileHeader();
        // Two rows of three columns need six bits, which fit in one word, but two words are
        // supplied.
        t.BitTable(1, 2, 3, {0x3F, 0}, 2);
        cases.push_back({"bit table of the wrong size", t.bytes, "bit table"});
        Writer h;
        h.FileHeader();
        h.Header(0x1000F);
        h.Ver(), h.Ver(), h.U32(0xFFFFFFFF), h.U32(0xFFFFFFFF);
        cases.push_back({"bit table larger than the file", h.bytes, "truncated"});
    }
    {
        Writer w;
        w.FileHeader();
        DefinitionSpec d;
        d.volumes = {0, 0};
        // The two parts have indices 0 and 1, so a child index of 2 is the first one past the end.
        d.joints = {{0, 2}};
        Definition(w, d);
        cases.push_back({"part pair index past the parts", w.bytes, "part pair"});
        Writer v;
        v.FileHeader();
        DefinitionSpec e;
        e.volumes = {0};
        // The descriptor claims 268,435,456 parts while the record stores one.
        e.descParts = 0x10000000;
        Definition(v, e);
        cases.push_back({"definition counts beyond the data", v.bytes, "truncated"});
    }
    {
        // A version-1 assembly body with 49 parts.
        Writer w;
        w.FileHeader();
        DefinitionSpec d;
        // One part more than the 48 a version-1 descriptor reserves. The definition is never
        // written, but the expected reason is the descriptor, so the count has to be refused
        // before the missing ref matters.
        d.volumes.assign(49, 0);
        AssemblySpec a;
        a.descVer = 1;
        AssemblyRecord(w, d, a);
        cases.push_back({"v1 assembly with 49 parts", w.bytes, "descriptor"});
    }
    {
        // Two assemblies: the second's pair names the first's part.
        Writer w;
        w.FileHeader();
        DefinitionSpec d;
        d.volumes = {0, 0};
        d.joints = {{0, 1}};
        Definition(w, d);
        AssemblySpec a;
        a.jointRefs = {{3000, 3001}};
        AssemblyRecord(w, d, a);
        AssemblySpec b;
        b.id = 201;
        b.partBase = 4000;
        // The second assembly's parts are 4000 and 4001, so 3000 belongs to the first. It is a
        // part all the same, and the pair is still refused, because a pair may only join parts of
        // its own assembly.
        b.jointRefs = {{3000, 4001}};
        AssemblyRecord(w, d, b);
        w.End();
        cases.push_back({"pair naming another assembly's part", w.bytes, "wrong type"});
    }
    for (const Case& c : cases) {
        Loaded l(c.bytes);
        EXPECT_FALSE(l.ok) << c.name;
        EXPECT_EQ(l.count, 0u) << c.name;
        // Has to be fatal, since building a std::string from a null pointer on the next line is
        // undefined.
        ASSERT_NE(l.error.reason, nullptr) << c.name;
        EXPECT_NE(std::string(l.error.reason).find(c.reason), std::string::npos)
            << c.name << ": " << l.error.reason;
    }
}

TEST(Archive, AllocatorFailingAnyBlockRefusesAndLeavesNothing) {
    const std::vector<u8> good = TwoPartArchive(1);
    u32 blocks = 0;
    {
        Loaded l(good);
        ASSERT_TRUE(l.ok);
        // A clean run first counts how many blocks a full load asks for. The loop below then fails
        // each of them in turn, so every point at which memory can run out is tried.
        blocks = l.alloc.served;
    }
    // Five objects are listed, so this also shows that the loader takes further blocks. It keeps
    // the loop from passing without having tested anything.
    ASSERT_GT(blocks, 5u);
    for (u32 k = 1; k <= blocks; ++k) {
        Loaded l(good, k);
        EXPECT_FALSE(l.ok) << k;
        EXPECT_EQ(l.count, 0u);
        ASSERT_NE(l.error.reason, nullptr);
        EXPECT_NE(std::string(l.error.reason).find("out of memory"), std::string::npos) << l.error.reason;
    }
}

// ---------------------------------------------------------------- hand-over forms

struct Counted {
    // Static, so the count can still be read after the objects are freed. Release touches no
    // member of its object, which matters because the test only casts raw blocks and never
    // constructs one.
    static int released;
    void Release() { ++released; }
};
int Counted::released = 0;

TEST(HLSerializable, ThreeHandOverForms) {
    TrackingAllocator alloc;
    auto make = [&]() {
        qk::AllocatedResource<Counted> r;
        r.m_resourceDescriptor = qk::ResourceDescriptor(16, 16);
        r.m_resource = alloc.DoAllocate(r.m_resourceDescriptor, nullptr);
        r.m_ptr = static_cast<Counted*>(r.m_resource.GetBlock());
        r.m_allocator = &alloc;
        return r;
    };
    Counted* object = nullptr;
    const qk::AllocatedResource<Counted> a = make();
    EXPECT_TRUE(qk::serialization::HLSerializable<Counted>::ForObject(&object).SetResource(a));
    EXPECT_EQ(object, a.m_ptr);

    // This form hands over the whole record, block and allocator included, where the form above
    // passes on only the pointer.
    qk::AllocatedResource<Counted> copy = {};
    EXPECT_TRUE(qk::serialization::HLSerializable<Counted>::ForAllocated(&copy).SetResource(a));
    EXPECT_EQ(copy.m_ptr, a.m_ptr);
    EXPECT_EQ(copy.m_resource.GetBlock(), a.m_resource.GetBlock());
    // Neither form took charge of the block, so the test frees it once by hand.
    alloc.DoFree(a.m_resource);

    // The shared record replaces the one held before, whose last count
    // releases and frees its object.
    Counted::released = 0;
    qk::SharedResourceRefCountImpl<Counted>* shared = nullptr;
    auto holder = qk::serialization::HLSerializable<Counted>::ForShared(&shared, &alloc);
    ASSERT_TRUE(holder.SetResource(make()));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->m_count, 1u);
    // Kept only to compare addresses, since the next hand-over drops the last reference to it.
    qk::SharedResourceRefCountImpl<Counted>* first = shared;
    ASSERT_TRUE(holder.SetResource(make()));
    EXPECT_NE(shared, first);
    EXPECT_EQ(Counted::released, 1);
    // The holder's count is 1, so this drops it to zero, which releases the second object and
    // frees its memory. The empty set that follows shows that the shared records are gone too.
    shared->RemoveReference();
    EXPECT_EQ(Counted::released, 2);
    EXPECT_TRUE(alloc.live.empty());
}

} // namespace
