// A small big-endian writer of physics archives for the reader's tests:
// each object type as its record bytes, in file version 1 or 2.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "types.h"

namespace archivetest {

// The methods append to bytes and nothing is patched afterwards, so the order of calls is the file
// layout, and a count or name length must be known before the data it covers. Multi-byte values
// pass through U8 high byte first, which keeps the host's byte order out of the result.
struct Writer {
    explicit Writer(u32 version = 2) : version(version) {}
    std::vector<u8> bytes;
    u32 version;

    size_t Size() const { return bytes.size(); }
    void U8(u8 v) { bytes.push_back(v); }
    void U16(u16 v) {
        U8(u8(v >> 8));
        U8(u8(v));
    }
    void U32(u32 v) {
        U16(u16(v >> 16));
        U16(u16(v));
    }
    // The bit pattern is copied unchanged and then written like an integer, so 1.0f goes out as 3F
    // 80 00 00.
    void F32(float f) {
        u32 w;
        std::memcpy(&w, &f, 4);
        U32(w);
    }
    void Ver(u32 v = 1) { U32(v); }
    void Vec3(float x, float y, float z) {
        Ver();
        F32(x);
        F32(y);
        F32(z);
    }
    void Quat(float x, float y, float z, float w) {
        Ver();
        F32(x);
        F32(y);
        F32(z);
        F32(w);
    }
    // Identity rotation with a translation.
    void Mat(float tx = 0, float ty = 0, float tz = 0) {
        // The matrix has a version word and so does each of its four rows: 4 + 4 * 16 = 68 bytes.
        Ver();
        Vec3(1, 0, 0);
        Vec3(0, 1, 0);
        Vec3(0, 0, 1);
        Vec3(tx, ty, tz);
    }
    // Adds a zero word in file version 1 and nothing otherwise, so record code can call it without
    // testing the version itself.
    void Iptr() {
        if (version == 1) U32(0);
    }
    void Chars(const char* s) { bytes.insert(bytes.end(), s, s + std::strlen(s)); }

    void FileHeader() {
        Chars("BNRY");
        U32(version);
        Chars("BIGE");
    }
    // Takes 16 bytes plus the name, with no terminator or padding: "vol" gives 19. The name must
    // hold no NUL, because size() counts past one while Chars stops there.
    void Header(u32 type, const std::string& name = "") {
        Ver();
        U32(type);
        Ver();
        U32(u32(name.size()));
        Chars(name.c_str());
    }
    void End() { Header(0x40009); }

    // Body: wrapper, descriptor ver, id, object ver, one volume.
    void Volume(u32 id, u32 type, u32 group = 0, u32 aggRef = 0) {
        Header(0x80001, "vol");
        Ver();
        Ver();
        U32(id);
        Ver();
        VolumeLayout(type, group, aggRef);
    }
    // Serves both a single volume and the children of a mapped array, so it writes no id or
    // version of its own. The part up to and including the type is 88 bytes.
    void VolumeLayout(u32 type, u32 group = 0, u32 aggRef = 0) {
        U32(group);
        U32(7);    // surface
        U32(1);    // flags
        F32(0.5f); // radius
        Mat(1, 2, 3);
        U32(type);
        // The data after the type varies in length and has no size field, so a reader has to know
        // the length from the type. A type not listed here ends at the type word.
        switch (type) {
        case 2:
            F32(1.5f);
            break;
        case 3:
            F32(0.1f), F32(0.2f), F32(0.3f);
            break;
        case 4:
            F32(1), F32(2), F32(3);
            break;
        case 5:
            F32(1), F32(0.25f);
            break;
        case 6:
            U32(aggRef);
            break;
        default:
            break;
        }
    }
    // A simple mapped array of the given volume types.
    void MappedArray(u32 id, const std::vector<u32>& types) {
        Header(0x80002, "map");
        Ver();
        Ver();
        // The count goes out twice, here in the descriptor part and again in the object; the two
        // must agree for a consistent record.
        U32(u32(types.size()));
        U32(id);
        Ver();
        Ver(); // MappedArray
        Ver(); // Aggregate
        U32(0);
        U32(u32(types.size()));
        Ver();
        Vec3(-1, -1, -1);
        Vec3(1, 1, 1);
        Iptr();
        Ver();
        for (u32 t : types)
            VolumeLayout(t);
    }
    // The dimensions are written before and after the id. arraySize is independent of
    // words.size(), so a caller can state a size that differs from the words that follow.
    void BitTable(u32 id, u32 rows, u32 cols, const std::vector<u32>& words, u32 arraySize) {
        Header(0x1000F, "cull");
        Ver();
        Ver();
        U32(rows);
        U32(cols);
        U32(id);
        Ver();
        U32(rows);
        U32(cols);
        U32(arraySize);
        for (u32 w : words)
            U32(w);
    }
};

// A definition: parts over given volume ids, joints and drives over part
// pairs; ids from base: part i's three sub-ids base + 1 + 3i.., then limits,
// frames, dynamics, drive frames.
struct DefinitionSpec {
    u32 id = 100;
    u32 cull = 0;
    std::vector<u32> volumes;
    std::vector<std::pair<s32, s32>> joints, drives;
    // Setting one changes just the count in the descriptor; the object still states the real list
    // size, which lets a test make the two disagree.
    u32 descParts = ~0u, descJoints = ~0u, descDrives = ~0u; // ~0: the body's counts
    // The id ranges are offsets from base and stay apart for up to 66 parts: part 65 ends at base
    // + 198, while part 66 would reach base + 200, the first limits id.
    u32 base = 1000;
    u32 PartId(u32 i, u32 k) const { return base + 1 + 3 * i + k; }
    u32 LimitsId(u32 j) const { return base + 200 + j; }
    u32 FramesId(u32 j) const { return base + 300 + j; }
    u32 DynId(u32 k) const { return base + 400 + k; }
    u32 DFramesId(u32 k) const { return base + 500 + k; }
};

inline void Definition(Writer& w, const DefinitionSpec& s) {
    const u32 np = u32(s.volumes.size()), nj = u32(s.joints.size()), nd = u32(s.drives.size());
    w.Header(0x40007, "def");
    w.Ver();
    w.Ver();
    w.U32(s.descParts == ~0u ? np : s.descParts);
    w.U32(s.descJoints == ~0u ? nj : s.descJoints);
    w.U32(s.descDrives == ~0u ? nd : s.descDrives);
    w.U32(s.id);
    w.Ver();
    w.U32(np);
    w.U32(nj);
    w.U32(nd);
    // These add 32 bytes in file version 1 and none in version 2.
    for (int i = 0; i < 8; ++i)
        w.Iptr();
    w.U32(s.cull);
    w.Ver();
    for (u32 i = 0; i < np; ++i) {
        w.U32(s.volumes[i]);
        w.Mat(0, 0.5f, 0);
        w.Ver();
        w.Vec3(2, 3, 4);
        w.F32(0.75f); // spherical
        w.F32(0.5f);  // inverse mass
        w.F32(100), w.F32(50), w.F32(0.1f), w.F32(0.2f);
        w.Ver();
        w.F32(0.9f), w.F32(0.8f), w.F32(0.1f);
        // Part 0 alone has this flag and part 1 alone is static, so a definition needs two parts
        // to cover both cases.
        w.U32(i == 0 ? 1 : 0); // has inverse body transform
        w.U32(i == 1 ? 1 : 0); // static
        for (u32 k = 0; k < 3; ++k)
            w.U32(s.PartId(i, k));
    }
    for (u32 i = 0; i < np; ++i)
        w.U32(0xABC0 + i);
    // The version word of a list is written even when the list is empty.
    w.Ver();
    for (auto& p : s.joints)
        w.U32(u32(p.first)), w.U32(u32(p.second));
    w.Ver();
    for (u32 j = 0; j < nj; ++j) {
        w.Vec3(0.1f, 0.2f, 0.3f);
        w.Vec3(1, 1, 1);
        for (int k = 0; k < 6; ++k)
            w.F32(float(k));
        w.U32(2), w.U32(1);
    }
    w.Ver();
    for (u32 j = 0; j < nj; ++j) {
        w.Quat(0, 0, 0, 1), w.Vec3(1, 0, 0), w.Quat(0, 0, 0, 1), w.Vec3(-1, 0, 0), w.Quat(0, 0, 0, 1);
    }
    w.Ver();
    for (auto& p : s.drives)
        w.U32(u32(p.first)), w.U32(u32(p.second));
    w.Ver();
    for (u32 k = 0; k < nd; ++k) {
        w.Ver(), w.F32(10), w.F32(1), w.F32(5), w.U32(1);
        w.Ver(), w.F32(20), w.F32(2), w.F32(6), w.U32(2);
    }
    w.Ver();
    for (u32 k = 0; k < nd; ++k)
        w.Quat(0, 0, 0, 1), w.Vec3(0, 1, 0), w.Quat(0, 0, 0, 1), w.Vec3(0, -1, 0);
    // The ids come grouped by kind after all the data, not beside each joint or drive.
    for (u32 j = 0; j < nj; ++j)
        w.U32(s.LimitsId(j));
    for (u32 j = 0; j < nj; ++j)
        w.U32(s.FramesId(j));
    for (u32 k = 0; k < nd; ++k)
        w.U32(s.DynId(k));
    for (u32 k = 0; k < nd; ++k)
        w.U32(s.DFramesId(k));
}

// An assembly made from a definition spec: part i uses the definition's
// part i sub-objects; part ids from partBase.
struct AssemblySpec {
    u32 id = 200;
    // Value 1 selects the shorter layout in each case: no part count in the descriptor, no two
    // trailing 16-bit words in the object, and one byte instead of two 16-bit words per part.
    u32 descVer = 2, objVer = 2, partVer = 2;
    u32 descParts = ~0u;
    // Joint ids start at partBase + 100 and drive ids at partBase + 200, so more than 100 parts or
    // joints would make ids collide.
    u32 partBase = 3000;
    u32 cull = 0;
    std::vector<std::pair<u32, u32>> jointRefs, driveRefs; // part ids
    std::vector<u32> bodyRefs;                             // per part, default 0
};

// Parts come from the definition, but joints and drives are counted from this spec's own lists.
// Pass the same DefinitionSpec that was given to Definition, or the sub-object ids will not match.
inline void AssemblyRecord(Writer& w, const DefinitionSpec& d, const AssemblySpec& s) {
    const u32 np = u32(d.volumes.size()), nj = u32(s.jointRefs.size()), nd = u32(s.driveRefs.size());
    w.Header(0x40006, "asm");
    w.Ver();
    w.Ver(s.descVer);
    if (s.descVer != 1) w.U32(s.descParts == ~0u ? np : s.descParts);
    w.U32(nj);
    w.U32(nd);
    w.U32(s.id);
    w.Ver(s.objVer);
    w.U32(5), w.U32(9), w.U32(np), w.U32(nj), w.U32(nd);
    w.U32(d.id);
    w.Iptr(), w.Iptr(), w.Iptr();
    w.Ver(s.partVer);
    for (u32 i = 0; i < np; ++i) {
        w.U32(d.volumes[i]);
        w.U32(d.PartId(i, 0));
        w.U32(d.PartId(i, 1));
        w.U32(i < s.bodyRefs.size() ? s.bodyRefs[i] : 0);
        w.U32(d.PartId(i, 2));
        w.Mat(float(i), 0, 0);
        w.U32(40 + i);
        if (s.partVer == 1)
            w.U8(i == 1 ? 3 : 0);
        else
            w.U16(i == 1 ? 1 : 0), w.U16(0x77);
    }
    w.Ver();
    // Joint j takes the definition's frames and limits by index, so jointRefs must follow the
    // order of the definition's joints. Frames come before limits here, the reverse of the
    // definition's id lists.
    for (u32 j = 0; j < nj; ++j)
        w.U32(s.jointRefs[j].first), w.U32(s.jointRefs[j].second), w.U32(d.FramesId(j)), w.U32(d.LimitsId(j));
    w.Ver();
    for (u32 k = 0; k < nd; ++k) {
        w.U32(s.driveRefs[k].first), w.U32(s.driveRefs[k].second);
        w.Ver();
        // Drive data is stored in place, not by id. The offsets of 2 and the values 11 and 21
        // differ from the definition's 1, 10 and 20, so a test can tell the two sources apart.
        w.Quat(0, 0, 0, 1), w.Vec3(0, 2, 0), w.Quat(0, 0, 0, 1), w.Vec3(0, -2, 0);
        w.Ver();
        w.Ver(), w.F32(11), w.F32(1), w.F32(5), w.U32(1);
        w.Ver(), w.F32(21), w.F32(2), w.F32(6), w.U32(2);
    }
    for (u32 i = 0; i < np; ++i)
        w.U32(s.partBase + i);
    for (u32 j = 0; j < nj; ++j)
        w.U32(s.partBase + 100 + j);
    for (u32 k = 0; k < nd; ++k)
        w.U32(s.partBase + 200 + k);
    w.U32(s.cull);
    if (s.objVer != 1) w.U16(0x12), w.U16(0x34);
}

} // namespace archivetest
