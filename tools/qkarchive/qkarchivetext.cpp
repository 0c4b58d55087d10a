// The schema walker behind build and dump.
#include "qkarchivetext.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qkmeshlib.h"

namespace qkarchive {

namespace {

// One value kind per letter: u u32, s i32, h u16, b u8, f f32.
struct Walker {
    virtual ~Walker() {}
    // Walks one line: key, then values of the pattern; returns them as u32
    // bit patterns (floats by their bits). False on error.
    virtual bool Line(const char* key, const char* pattern, u32* values) = 0;
    // Consumes the name as well, but hands back only the type and the two version words, which is
    // what Walk needs.
    virtual bool Name(u32& hver, u32& type, u32& nver) = 0; // record line
    // When building, this also skips empty lines, so the line at next can be looked at right after
    // a false result.
    virtual bool AtEnd() = 0;
    // An internal pointer's word: present in version 1 only.
    virtual bool Iptr() = 0;
    // A mesh record's body taken from a cooked mesh (`mesh FILE ID`): true
    // when written; false with the error set when that fails, or with none
    // when the body is given value by value.
    virtual bool Mesh(std::string&) { return false; }
    // Walk sets this from the version line before the first record, since Iptr and Mesh act on it.
    u32 fileVersion = 2;
    std::string error;
};

// ---------------------------------------------------------------- dump (bytes -> text)

struct Dumper : Walker {
    // Only a reference: the bytes must outlive the dumper.
    const std::vector<u8>& b;
    // Never goes past the size of b, so b.size() - pos cannot wrap.
    size_t pos = 0;
    std::string out;
    explicit Dumper(const std::vector<u8>& bytes) : b(bytes) {}

    // Reads n bytes, high byte first, into the low end of v. When fewer are left, pos stays where
    // it was.
    bool Take(u32 n, u32& v) {
        if (b.size() - pos < n) {
            // pos counts from the version word; the file has "BNRY" before
            // it and "BIGE" after it.
            error = "archive ends inside a value at byte " + std::to_string(pos < 4 ? pos + 4 : pos + 8);
            return false;
        }
        v = 0;
        for (u32 i = 0; i < n; ++i)
            v = (v << 8) | b[pos++];
        return true;
    }
    // Builder::Line writes with the same widths; a new kind letter has to be added to both.
    static u32 Width(char c) { return c == 'h' ? 2 : c == 'b' ? 1 : 4; }
    // Prints the key and the values on one line, and leaves the values in place for the schema to
    // branch on. The line is added to out only once all its values were read.
    bool Line(const char* key, const char* pattern, u32* values) override {
        std::string line = key;
        for (u32 i = 0; pattern[i]; ++i) {
            if (!Take(Width(pattern[i]), values[i])) return false;
            char buf[32];
            if (pattern[i] == 'f') {
                float f;
                std::memcpy(&f, &values[i], 4);
                // Nine digits are enough for any float, and fewer often do: 0.1 stops at six. A
                // NaN never compares equal to itself, so values that are not finite are printed by
                // their bits, as f:0x7f800000 for infinity, a form that Number reads back.
                if (std::isfinite(f)) {
                    // The shortest text that reads back as the same float.
                    for (int digits = 6; digits <= 9; ++digits) {
                        std::snprintf(buf, sizeof buf, " %.*g", digits, double(f));
                        if (std::strtof(buf, nullptr) == f) break;
                    }
                } else
                    std::snprintf(buf, sizeof buf, " f:0x%08" PRIx32, values[i]);
            } else if (pattern[i] == 's') {
                std::snprintf(buf, sizeof buf, " %" PRId32, s32(values[i]));
            } else {
                std::snprintf(buf, sizeof buf, " %" PRIu32, values[i]);
            }
            line += buf;
        }
        out += line + "\n";
        return true;
    }
    // The archive stores header version, type, name version and length; the text puts the type
    // first. Builder::Name swaps them back.
    bool Name(u32& hver, u32& type, u32& nver) override {
        u32 size;
        if (!Take(4, hver) || !Take(4, type) || !Take(4, nver) || !Take(4, size)) return false;
        if (b.size() - pos < size) {
            error = "record name runs past the end at byte " + std::to_string(pos + 8);
            return false;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "record 0x%" PRIx32 " %" PRIu32 " %" PRIu32 " \"", type, hver, nver);
        out += buf;
        for (u32 i = 0; i < size; ++i) {
            const u8 c = b[pos++];
            // Escapes spaces, quotes, backslashes and bytes that are not printable ASCII, so "a b"
            // becomes a\x20b and a quote inside a name cannot end it early.
            if (c < 0x21 || c > 0x7E || c == '"' || c == '\\') {
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
        out += "\"\n";
        return true;
    }
    bool AtEnd() override { return pos == b.size(); }
    bool Iptr() override {
        u32 v;
        return fileVersion != 1 || Line("iptr", "u", &v);
    }
};

// ---------------------------------------------------------------- build (text -> bytes)

struct Builder : Walker {
    // One entry for each line of the text, with an empty string for a blank one, so that an index
    // still leads to the line number.
    std::vector<std::string> lines;
    // Index of the line to read next. After a line is taken this equals its number counted from 1,
    // which is what Bad prints.
    size_t next = 0;
    std::vector<u8> out;
    std::string baseDir;

    Builder(const std::string& text, const std::string& dir) : baseDir(dir) {
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l)) {
            const size_t hash = l.find('#');
            // A '#' starts a comment, except on a line with a quote, where it may be part of a
            // record name. Name stops at the closing quote, so a comment behind it does no harm
            // there.
            if (hash != std::string::npos && l.find('"') == std::string::npos) l.resize(hash);
            // Lines of nothing but blanks are stored as empty, because the skipping loops test
            // only for empty().
            if (l.find_first_not_of(" \t\r") == std::string::npos) {
                lines.push_back("");
                continue;
            }
            lines.push_back(l);
        }
    }
    // Writes the low n bytes of v, high byte first: two bytes of 0x1234 go out as 12 34, the
    // reverse of Dumper::Take.
    void Put(u32 n, u32 v) {
        for (u32 i = n; i-- > 0;)
            out.push_back(u8(v >> (8 * i)));
    }
    // The next non-empty line split into words.
    bool Words(std::vector<std::string>& words) {
        while (next < lines.size() && lines[next].empty())
            ++next;
        if (next == lines.size()) {
            error = "text ends where a value was expected";
            return false;
        }
        std::istringstream in(lines[next++]);
        std::string w;
        words.clear();
        while (in >> w)
            words.push_back(w);
        return true;
    }
    // Returns false so that a caller can set the message and fail in one statement.
    bool Bad(const std::string& why) {
        error = "line " + std::to_string(next) + ": " + why;
        return false;
    }
    // Turns a word into the bit pattern that Put writes. Integers are read in base 0, so 16 and
    // 0x10 are the same and 010 is 8.
    bool Number(const std::string& w, char kind, u32& v) {
        char* end = nullptr;
        if (kind == 'f') {
            if (w.rfind("f:", 0) == 0) {
                v = u32(std::strtoul(w.c_str() + 2, &end, 16));
            } else {
                const float f = std::strtof(w.c_str(), &end);
                std::memcpy(&v, &f, 4);
            }
        } else if (kind == 's') {
            const long long x = std::strtoll(w.c_str(), &end, 0);
            // strtoll stops at the ends of the 64-bit range on overflow, so a number too long for
            // it is caught here as well.
            if (x < INT32_MIN || x > INT32_MAX) return Bad("value out of range: " + w);
            v = u32(s32(x));
        } else {
            const unsigned long long x = std::strtoull(w.c_str(), &end, 0);
            const u64 max = kind == 'b' ? 0xFF : kind == 'h' ? 0xFFFF : 0xFFFFFFFFu;
            // The minus sign needs its own test: strtoull accepts "-1" and wraps it to the largest
            // value.
            if (w[0] == '-' || x > max) return Bad("value out of range: " + w);
            v = u32(x);
        }
        // The whole word must have been used, which refuses "12x" as well as "abc".
        if (!end || *end) return Bad("not a number: " + w);
        return true;
    }
    // The key and the number of values must match exactly, so a description out of step with the
    // schema stops at the first wrong line. Bytes are added value by value; after a failure the
    // partial output is dropped, since BuildArchive copies it only on success.
    bool Line(const char* key, const char* pattern, u32* values) override {
        std::vector<std::string> w;
        if (!Words(w)) return false;
        const size_t n = std::strlen(pattern);
        if (w.empty() || w[0] != key) return Bad(std::string("expected \"") + key + "\"");
        if (w.size() != n + 1)
            return Bad(std::string("\"") + key + "\" takes " + std::to_string(n) + " values");
        for (size_t i = 0; i < n; ++i) {
            if (!Number(w[i + 1], pattern[i], values[i])) return false;
            Put(pattern[i] == 'h' ? 2 : pattern[i] == 'b' ? 1 : 4, values[i]);
        }
        return true;
    }
    bool Name(u32& hver, u32& type, u32& nver) override {
        while (next < lines.size() && lines[next].empty())
            ++next;
        if (next == lines.size()) return Bad("expected a record");
        const std::string& l = lines[next++];
        char q[2];
        unsigned long long t, h, nv;
        int used = 0;
        // The type is read as hex with or without 0x, the versions as decimal. The last conversion
        // takes the opening quote, and used then holds the index of the name's first character; %n
        // does not count towards the 4.
        if (std::sscanf(l.c_str(), " record %llx %llu %llu %1[\"]%n", &t, &h, &nv, q, &used) != 4)
            return Bad("expected: record TYPE HVER NVER \"NAME\"");
        std::string name;
        size_t i = size_t(used);
        for (; i < l.size() && l[i] != '"'; ++i) {
            // Only \x with two characters after it is an escape; any other backslash stands for
            // itself. Adding 3 here and 1 in the loop header steps over all four characters.
            if (l[i] == '\\' && i + 3 < l.size() && l[i + 1] == 'x') {
                name += char(std::strtoul(l.substr(i + 2, 2).c_str(), nullptr, 16));
                i += 3;
            } else {
                name += l[i];
            }
        }
        if (i == l.size()) return Bad("unterminated name");
        type = u32(t), hver = u32(h), nver = u32(nv);
        // The archive order, which differs from that of the text line: header version, type, name
        // version, name length.
        Put(4, hver), Put(4, type), Put(4, nver), Put(4, u32(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        return true;
    }
    // Moves next past empty lines even when it returns false. Mesh and Iptr depend on that when
    // they look at the coming line without taking it.
    bool AtEnd() override {
        while (next < lines.size() && lines[next].empty())
            ++next;
        return next == lines.size();
    }
    // `mesh FILE ID [OBJECTVERSION]`: FILE is an OBJ soup, cooked as qkmesh
    // cooks it by default, or an archive qkmesh wrote; the record's body is
    // written in this file's version.
    bool Mesh(std::string& err) override {
        // True only if "mesh " is the first thing on the line. Otherwise nothing is consumed and
        // no error is set, which tells Walk to take the body value by value.
        if (AtEnd() || lines[next].find_first_not_of(" \t") != lines[next].find("mesh ")) return false;
        std::vector<std::string> w;
        Words(w);
        u32 id = 0, objectVersion = 2;
        if (w.size() < 3 || w.size() > 4 || !Number(w[2], 'u', id) ||
            (w.size() == 4 && !Number(w[3], 'u', objectVersion)) || objectVersion > 2) {
            // Number may have set a more exact message already, which is kept.
            if (error.empty()) Bad("expected: mesh FILE ID [OBJECTVERSION 0-2]");
            // The comma expression copies the message to the caller and then returns false; the
            // failures below do the same.
            return err = error, false;
        }
        // An absolute path is used as it is; any other starts from baseDir, the folder handed to
        // BuildArchive.
        const std::string path = w[1][0] == '/' || baseDir.empty() ? w[1] : baseDir + "/" + w[1];
        std::ifstream in(path, std::ios::binary);
        std::string data;
        if (in) {
            in.seekg(0, std::ios::end);
            const std::streamoff size = in.tellg();
            if (size >= 0 && size <= (std::streamoff(1) << 30)) {
                data.resize(size_t(size));
                in.seekg(0);
                in.read(&data[0], size);
            }
            // A size that is unknown or above 1 GB is turned into a failed stream, so the single
            // test below reports it together with a file that did not open.
            if (!in || size < 0 || size > (std::streamoff(1) << 30))
                data.clear(), in.setstate(std::ios::failbit);
        }
        if (!in) return Bad("cannot read mesh file " + path), err = error, false;
        qkmesh::CookedMesh cooked;
        std::string why;
        // The ending must be lower case and have something before it. Any other file is read as an
        // archive.
        const bool isObj = path.size() > 4 && path.compare(path.size() - 4, 4, ".obj") == 0;
        if (isObj) {
            qkmesh::Soup soup;
            qkmesh::CookOptions options;
            options.fileVersion = fileVersion;
            options.objectVersion = objectVersion;
            if (!qkmesh::ParseObj(data, soup, why) || !qkmesh::Cook(soup, options, cooked, why))
                return Bad(path + ": " + why), err = error, false;
        } else if (!qkmesh::ReadArchive(std::vector<u8>(data.begin(), data.end()), cooked, why)) {
            return Bad(path + ": " + why), err = error, false;
        }
        qkarchive::Writer record(fileVersion);
        // The text's record line has already written a header with its own name, so this one is
        // thrown away. The empty name makes it exactly four words, the 16 bytes skipped below; a
        // name here would shift the body.
        WriteClusteredMesh(record, *cooked.mesh, id, objectVersion, "");
        const std::vector<u8>& bytes = record.Data();
        out.insert(out.end(), bytes.begin() + 16, bytes.end()); // past the record header
        return true;
    }
    // The text may carry the word or not, whatever the version built: a
    // version-1 word missing from the text is written as 0.
    bool Iptr() override {
        u32 value = 0;
        // Looks at the line without taking it, so a missing iptr line leaves the next value for
        // the schema.
        if (!AtEnd() && lines[next].find_first_not_of(" \t") == lines[next].find("iptr")) {
            std::vector<std::string> w;
            Words(w);
            // The test above matches the start of a word only, so the whole word is compared here.
            if (w.size() != 2 || w[0] != "iptr" || !Number(w[1], 'u', value)) return Bad("expected: iptr N");
        }
        // For version 2 a word given in the text is consumed and dropped, which lets one
        // description build both versions.
        if (fileVersion == 1) Put(4, value);
        return true;
    }
};

// ---------------------------------------------------------------- schemas

#define LINE(key, pattern)                                                                                   \
    do {                                                                                                     \
        if (!w.Line(key, pattern, v)) return false;                                                          \
    } while (0)

// A version word and three floats, as Writer::Vec3 writes them. kMat below is one word followed by
// four such groups, 17 values in all.
const char* kVec = "ufff";
const char* kQuat = "uffff";
const char* kMat = "uufffufffufffufff";

bool Iptr(Walker& w, u32*) {
    return w.Iptr();
}

// Each LINE stores its values from v[0] on and overwrites those of the line before, so a schema
// must copy or test what it needs at once.
bool VolumeLayout(Walker& w, u32* v) {
    LINE("groupID", "u");
    LINE("surfaceID", "u");
    LINE("m_flags", "u");
    LINE("radius", "f");
    LINE("transform", kMat);
    LINE("vTable", "u");
    // v[0] is still the vTable word just walked. It selects the lines that follow; type 1 has
    // none.
    switch (v[0]) {
    case 2:
        LINE("capsuleData.hh", "f");
        break;
    case 3:
        LINE("triangleData.edgeCos", "fff");
        break;
    case 4:
        LINE("boxData", "fff");
        break;
    case 5:
        LINE("cylinderData", "ff");
        break;
    case 6:
        LINE("aggregate", "u");
        break;
    case 1:
        break;
    // Without a layout the length of the volume is unknown, so the walk cannot go on to what
    // follows.
    default:
        w.error = "volume type " + std::to_string(v[0]) + " has no layout";
        return false;
    }
    return true;
}

bool Dynamics(Walker& w, u32* v) {
    LINE("mLinear", "ufffu");
    LINE("mAngular", "ufffu");
    return true;
}

// Shared by Definition and Assembly, which store a drive's two frames alike.
bool DriveFrames(Walker& w, u32* v) {
    LINE("mQuatA", kQuat);
    LINE("mPosA", kVec);
    LINE("mQuatB", kQuat);
    LINE("mPosB", kVec);
    return true;
}

bool Volume(Walker& w, u32* v) {
    LINE("descriptor", "u");
    LINE("id", "u");
    LINE("object", "u");
    return VolumeLayout(w, v);
}

bool BitTable(Walker& w, u32* v) {
    LINE("descriptor", "uuu");
    LINE("id", "u");
    LINE("object", "uuuu");
    // The count has to be saved before the loop, whose lines overwrite v. It is not checked
    // against the input: each step consumes a value, so a count that is too large ends in an error
    // when the input runs out.
    const u32 words = v[3];
    for (u32 i = 0; i < words; ++i)
        LINE("word", "u");
    return true;
}

bool Definition(Walker& w, u32* v) {
    LINE("descriptor", "uuuu");
    LINE("id", "u");
    LINE("object", "uuuu");
    // Numbers of parts, joints and drives, from the object line after its version word. They steer
    // the loops down to the end of the record.
    const u32 np = v[1], nj = v[2], nd = v[3];
    // These eight words take 32 bytes in a version 1 file and none in version 2.
    for (int i = 0; i < 8; ++i)
        if (!Iptr(w, v)) return false;
    LINE("m_cullingTable", "u");
    LINE("m_partDef", "u");
    for (u32 i = 0; i < np; ++i) {
        LINE("part.m_volume", "u");
        LINE("part.m_inverseBodyLTM", kMat);
        LINE("part.m_inertia", "uufffffffff");
        LINE("part.m_material", "ufff");
        LINE("part.m_hasInverseBodyLTM", "u");
        LINE("part.m_isStaticBody", "u");
        LINE("part.ids", "uuu");
    }
    for (u32 i = 0; i < np; ++i)
        LINE("hashedPartName", "u");
    LINE("m_jointParts", "u");
    for (u32 i = 0; i < nj; ++i)
        LINE("pair", "ss");
    LINE("m_jointLimits", "u");
    for (u32 i = 0; i < nj; ++i)
        LINE("limits", "ufffufffffffffuu");
    LINE("m_jointFrames", "u");
    for (u32 i = 0; i < nj; ++i) {
        LINE("mQuatA", kQuat);
        LINE("mPosA", kVec);
        LINE("mQuatB", kQuat);
        LINE("mPosB", kVec);
        LINE("mQuatL", kQuat);
    }
    LINE("m_driveParts", "u");
    for (u32 i = 0; i < nd; ++i)
        LINE("pair", "ss");
    LINE("m_driveDynamics", "u");
    for (u32 i = 0; i < nd; ++i)
        if (!Dynamics(w, v)) return false;
    LINE("m_driveFrames", "u");
    for (u32 i = 0; i < nd; ++i)
        if (!DriveFrames(w, v)) return false;
    // Two ids for each joint and two for each drive: 3 joints and 1 drive give 8 lines.
    for (u32 i = 0; i < 2 * nj + 2 * nd; ++i)
        LINE("id", "u");
    return true;
}

bool Assembly(Walker& w, u32* v) {
    // The descriptor's version is walked on a line of its own because it decides whether two or
    // three words follow.
    LINE("descriptorVer", "u");
    if (v[0] == 1)
        LINE("descriptor", "uu");
    else
        LINE("descriptor", "uuu");
    LINE("id", "u");
    LINE("object", "uuuuuu");
    // objVer is needed again at the very end of the record, long after v has been reused.
    const u32 objVer = v[0], np = v[3], nj = v[4], nd = v[5];
    LINE("m_definition", "u");
    for (int i = 0; i < 3; ++i)
        if (!Iptr(w, v)) return false;
    LINE("m_partList", "u");
    // The part list has its own version, separate from the object's. At version 1 a part ends in a
    // single byte, otherwise in two 16-bit values.
    const u32 partVer = v[0];
    for (u32 i = 0; i < np; ++i) {
        LINE("part.refs", "uuuuu");
        LINE("part.m_partTM", kMat);
        LINE("part.m_worldIndex", "u");
        if (partVer == 1)
            LINE("part.staticBody", "b");
        else
            LINE("part.flags", "hh");
    }
    LINE("m_jointList", "u");
    for (u32 i = 0; i < nj; ++i)
        LINE("jointedPair", "uuuu");
    LINE("m_driveList", "u");
    for (u32 i = 0; i < nd; ++i) {
        LINE("drivenPair", "uu");
        LINE("m_frames", "u");
        if (!DriveFrames(w, v)) return false;
        LINE("m_dynamics", "u");
        if (!Dynamics(w, v)) return false;
    }
    // One id for each part, joint and drive, in a single run.
    for (u32 i = 0; i < np + nj + nd; ++i)
        LINE("id", "u");
    LINE("m_cullingTable", "u");
    // Depends on the object's version, not on that of the part list.
    if (objVer != 1) LINE("flags", "hh");
    return true;
}

const char* kBox = "uufffufff"; // ver, then two vec3

// An aggregate's base and its volumes, shared by both mapped arrays.
bool MappedArrayBody(Walker& w, u32* v) {
    LINE("MappedArray", "u");
    LINE("aggregate", "uuu");
    // The third word of the aggregate line is the number of volumes that follow the box.
    const u32 n = v[2];
    LINE("m_AABB", kBox);
    if (!Iptr(w, v)) return false;
    LINE("volumes", "u");
    for (u32 i = 0; i < n; ++i)
        if (!VolumeLayout(w, v)) return false;
    return true;
}

bool SimpleMappedArray(Walker& w, u32* v) {
    LINE("descriptor", "uu");
    LINE("id", "u");
    LINE("object", "u");
    return MappedArrayBody(w, v);
}

// Shared by the k-d tree mapped array and the clustered mesh; WriteKDTree writes the same order.
bool KDTreeBody(Walker& w, u32* v) {
    LINE("kdtree", "u");
    if (!Iptr(w, v)) return false;
    LINE("counts", "uu");
    // Only the first count, the branch nodes, has data behind it; the second one, the entries,
    // leads to no lines here.
    const u32 nodes = v[0];
    LINE("nodes", "u");
    for (u32 i = 0; i < nodes; ++i)
        LINE("node", "uuuuuuuff");
    LINE("m_bbox", kBox);
    return true;
}

bool KDTreeMappedArray(Walker& w, u32* v) {
    LINE("descriptor", "uuuuufffufff");
    LINE("id", "u");
    LINE("object", "u");
    if (!MappedArrayBody(w, v)) return false;
    // This pointer word stands between the volumes and the tree; the tree has another of its own
    // inside KDTreeBody.
    if (!Iptr(w, v)) return false;
    return KDTreeBody(w, v);
}

// Walks the body that WriteClusteredMesh writes, value for value, so the two must change together.
// For a mesh cooked from a file this schema is not run.
bool ClusteredMesh(Walker& w, u32* v) {
    LINE("descriptor", "uuuuu");
    LINE("box", kBox);
    LINE("id", "u");
    LINE("object", "u");
    // The object's version, not the file's; it decides below where the normals of a cluster stand.
    const u32 V = v[0];
    LINE("aggregate", "uuuu");
    LINE("m_AABB", kBox);
    LINE("counts", "uuuu");
    // The clusters in use. The maximum is the second word of the same line and leads to no lines.
    const u32 clusters = v[0];
    LINE("granularity", "f");
    LINE("mSizeOfThis", "u");
    LINE("params", "hhhbbb");
    if (!Iptr(w, v)) return false;
    if (!KDTreeBody(w, v)) return false;
    if (!Iptr(w, v)) return false;
    for (u32 i = 0; i < clusters; ++i)
        LINE("clusterOffset", "u");
    for (u32 i = 0; i < clusters; ++i) {
        LINE("cluster", "hhhhhbbb");
        // Positions in the cluster header: 1 is the size of the unit data in bytes, 5 the
        // compression mode, 6 and 7 the vertex and normal counts.
        const u32 unitBytes = v[1], mode = v[5], vertices = v[6], normals = v[7];
        if (mode == 1) {
            LINE("offsetBase", "uuu");
            for (u32 k = 0; k < vertices; ++k)
                LINE("vertex", "hhh");
        } else if (mode == 2) {
            for (u32 k = 0; k < vertices; ++k)
                LINE("vertex", "uuu");
        } else {
            LINE("vertices", "u");
            for (u32 k = 0; k < vertices; ++k)
                LINE("vertex", "fff");
            if (V == 1)
                for (u32 k = 0; k < normals; ++k)
                    LINE("normal", "fff");
        }
        // Normals with a version word of their own. Uncompressed clusters of version 1 had theirs
        // right behind the vertices.
        if (mode != 0 || V >= 2) {
            LINE("normals", "u");
            for (u32 k = 0; k < normals; ++k)
                LINE("normal", "fff");
        }
        static const char kBytes[] = "bbbbbbbbbbbbbbbb";
        // Unit data is shown 16 bytes to a line with a shorter last line: 40 bytes give lines of
        // 16, 16 and 8. Starting the pattern 16 - n letters in leaves exactly n of them.
        for (u32 k = 0; k < unitBytes; k += 16) {
            const u32 n = unitBytes - k < 16 ? unitBytes - k : 16;
            if (!w.Line("units", kBytes + 16 - n, v)) return false;
        }
    }
    return true;
}

#undef LINE

// Drives both directions: the version, then records until the input ends, each passed to the
// schema for its type. The walker decides whether a line is read or written. The caller must pass
// an empty error, because the test after Mesh takes any text in it as a failure.
bool Walk(Walker& w, std::string& error, u32 versionOverride = 0) {
    // Shared by all schemas; the longest pattern, kMat, fills 17 of the slots.
    u32 v[32];
    if (!w.Line("version", "u", v)) return error = w.error, false;
    if (versionOverride) {
        // The word just written becomes the version asked for.
        Builder& b = static_cast<Builder&>(w);
        b.out.resize(b.out.size() - 4);
        b.Put(4, versionOverride);
        v[0] = versionOverride;
    }
    // Must be set before the first record, as the pointer words depend on it.
    w.fileVersion = v[0];
    if (v[0] != 1 && v[0] != 2) return error = "archive version must be 1 or 2", false;
    while (!w.AtEnd()) {
        u32 hver, type, nver;
        if (!w.Name(hver, type, nver)) return error = w.error, false;
        // These types have a header and no body. Writer::End writes 0x40009, yet the walk goes on
        // after it until the input ends.
        if (type == 0x40008 || type == 0x40009) continue;
        bool (*schema)(Walker&, u32*) = nullptr;
        switch (type) {
        case 0x80001:
            schema = Volume;
            break;
        case 0x40007:
            schema = Definition;
            break;
        case 0x40006:
            schema = Assembly;
            break;
        case 0x1000F:
            schema = BitTable;
            break;
        case 0x80002:
            schema = SimpleMappedArray;
            break;
        case 0x80004:
            schema = KDTreeMappedArray;
            break;
        case 0x80006:
            schema = ClusteredMesh;
            // A mesh line stands for the wrapper word too, since WriteClusteredMesh writes that
            // word, so the call at the foot of the loop is skipped.
            if (w.Mesh(error)) continue;
            if (!error.empty()) return false;
            break;
        // Records do not store the length of their body, so one without a schema cannot be stepped
        // over.
        default: {
            char buf[80];
            std::snprintf(buf, sizeof buf, "record type 0x%" PRIx32 " has no schema here", type);
            error = buf;
            return false;
        }
        }
        if (!w.Line("wrapper", "u", v) || !schema(w, v)) return error = w.error, false;
    }
    return true;
}

} // namespace

// A version of 0 keeps the one in the text. On failure out is left as it was, since it is cleared
// only after a complete walk.
bool BuildArchive(const std::string& text, std::vector<u8>& out, std::string& error, u32 version,
                  const std::string& baseDir) {
    Builder b(text, baseDir);
    if (!Walk(b, error, version)) return false;
    // The walker wrote the version word, then the records; the file puts
    // "BNRY" before the word and "BIGE" after it.
    const std::vector<u8>& w = b.out;
    static const u8 kMagic[4] = {'B', 'N', 'R', 'Y'}, kTag[4] = {'B', 'I', 'G', 'E'};
    out.clear();
    out.reserve(w.size() + 8);
    for (size_t i = 0; i < w.size(); ++i) {
        if (i == 0)
            for (u8 c : kMagic)
                out.push_back(c);
        if (i == 4)
            for (u8 c : kTag)
                out.push_back(c);
        out.push_back(w[i]);
    }
    // With a version line and no records the loop never reaches index 4, so the second tag is
    // added here. The result is 12 bytes, the least that DumpArchive accepts.
    if (w.size() == 4)
        for (u8 c : kTag)
            out.push_back(c);
    return true;
}

bool DumpArchive(const std::vector<u8>& bytes, std::string& out, std::string& error) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "BNRY", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "BIGE", 4) != 0) {
        error = "not a physics archive (\"BNRY\" and \"BIGE\" expected)";
        return false;
    }
    // The walker sees the version word, then the records.
    std::vector<u8> body;
    body.reserve(bytes.size());
    // Drops bytes 0 to 3 and 8 to 11, the two tags. What stood at byte 12 is now at 4, which is
    // why the dumper adds 8 to positions in its messages.
    for (size_t i = 4; i < bytes.size(); ++i)
        if (i < 8 || i >= 12) body.push_back(bytes[i]);
    Dumper d(body);
    if (!Walk(d, error)) return false;
    out = d.out;
    return true;
}

} // namespace qkarchive
