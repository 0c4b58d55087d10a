// mkmodel: model resources from a text description, and the description
// back from a resource. The text format is described in README.md beside
// this file; build, dump, build gives the same bytes.
#pragma once

#include "mktex.h"
#include "types.h"

#include <string>
#include <utility>
#include <vector>

namespace mkmodel {

using Bytes = std::vector<u8>;
using Pair16 = std::pair<u16, u16>;

struct Optic {
    f32 v[6] = {}; // position, direction
};
struct Light {
    u32 type = 0;
    std::string name;
    f32 v[21] = {}; // colour 4, shadow 4, decay 4, direction 3, position 3, intensity, cone, spread
};
struct MaterialDef {
    std::string name;
    std::string shader; // empty: none
    std::vector<std::string> textures;
    std::vector<u32> constants;
};
struct Bone {
    std::string name;
    f32 pos[3] = {};
    s16 parent = -1;
    u8 push = 0;
    s16 angles[3] = {};
    f32 scale[3] = {1, 1, 1};
};
struct Skeleton {
    std::vector<Bone> bones;
    bool scaled = false;
};
struct Channel {
    u8 attr = 9, stride = 12, cnt = 1, type = 4, frac = 0, desc = 2;
    u16 vectors = 0; // nVectors as stored
    Bytes data;      // the array, big-endian
};
struct Batch {
    s16 material = 0, extent = -1;
    u16 channel = 0;
    u8 nChannels = 0, flags = 0, fmtDesc = 0, targets = 0;
    u16 matrixChannel = 0;
    u16 tris = 0, verts = 0;
    Bytes dl; // the display list, padded to 32 bytes
};
struct Patch {
    u8 animSet = 0, crowd = 0;
    u16 channel = 0;
    u16 uv[4] = {};
};
struct Geometry {
    u32 flags = 0;
    std::vector<Channel> channels;
    std::vector<Batch> batches;
    bool hasPatches = false;
    std::vector<Patch> patches;
};
struct Volume {
    f32 v[13] = {}; // box min 4, max 4, sphere centre 4, radius
};
struct SwapState {
    std::string name;
    u32 orig = 0; // nOrigGeomRefs as stored
    std::vector<u16> refs;
};
struct SwapNode {
    std::string name;
    std::vector<SwapState> states;
};
struct Cluster {
    u8 node = 0, rot = 0;
    u16 weight = 4096;
};
struct Xform {
    std::string name;
    f32 offset[2] = {}, scale[2] = {1, 1};
    s16 bias = 0;
    u8 aniso = 0;
};
struct InstDef {
    u32 override = 0, next = 0, clip = 0;
    s16 matrixRef = 0, refGeom = 0;
};
struct Instances {
    std::vector<Pair16> nodes; // begin, end
    std::vector<InstDef> defs;
    bool hasIds = false;
    std::vector<s16> ids;
    bool hasSkeleton = false;
    Skeleton skeleton;
};
struct Lod {
    Volume volume; // box and sphere
    std::vector<Pair16> refs[4];
};
struct InstRegion {
    Volume volume;
    std::vector<Pair16> junctions;
};
struct GeomInfo {
    std::string name;
    u32 group = 0;
};
struct TexInfo {
    std::string name;
    u8 u = 0, v = 0;
};
struct Locator {
    std::string name;
    f32 pos[3] = {}, rot[3] = {};
};

// Curve animation ("Anim", "Acam"): blocks of named channels, each a curve
// list of Hermite (type 0) or Bezier (type 1) segments.
struct CurveSeg {
    u8 isStatic = 0, step = 0;
    f32 value = 0;
    f32 time[2] = {};  // Hermite: start; Bezier: start and end
    f32 coeff[8] = {}; // Hermite: A B C D; Bezier: A B C D A2 B2 C2 D2
};
struct CurveChannel {
    std::string name;
    u16 type = 0;
    bool loop = false;
    f32 start = 0, end = 0;
    std::vector<CurveSeg> segs;
};
struct CurveBlock {
    std::string joint;
    s32 tex = -1;
    std::vector<CurveChannel> channels;
};
bool IsCurveChunk(const std::string& id);

// One chunk; `id` says which members hold it. Ids without a layout here
// carry their bytes in `raw`.
struct Chunk {
    std::string id;
    u8 version = 0, subType = 0, flags = 0;
    bool empty = false; // stored with length 0
    std::string info;
    std::vector<Optic> optics;
    std::vector<Light> lights;
    std::vector<MaterialDef> materials;
    mktex::Resource text;
    Skeleton skeleton;
    Geometry geometry;
    std::vector<Volume> extents;
    std::vector<SwapNode> swap;
    std::vector<Cluster> clusters;
    std::vector<Xform> xforms;
    Instances instances;
    std::vector<Lod> lods;
    std::vector<InstRegion> regions;
    std::vector<Pair16> fades;
    std::vector<GeomInfo> geomInfos;
    std::vector<std::string> fadeGroups;
    std::vector<std::vector<std::vector<Pair16>>> morphs; // animations, frames, (target, weight)
    std::vector<TexInfo> texInfos;
    std::vector<Locator> locators;
    std::vector<CurveBlock> curves;
    Bytes raw;
};
struct Model {
    u32 fileId = 0;
    u8 exportVersion = 0, formatVersion = 0, platform = 0;
    std::vector<Chunk> chunks;
};

// The version each chunk type is registered with; 0xFF for ids without a
// layout here (their chunks are raw bytes, version 0 unless given).
u8 DefaultVersion(const std::string& id);

bool Parse(const std::string& text, Model* out, std::string* why);
bool Build(const Model& m, Bytes* out, std::string* why);
// An unrelocated resource -> model (every offset and count checked).
bool Read(const Bytes& file, Model* out, std::string* why);
std::string Describe(const Model& m);

// Display lists of the host core from primitive lists: `lines` are
// "tris|strip|quads|fan V..." and "matrix K SLOT" statements, a vertex being
// INDEX or INDEX/SLOT for skinned batches. Vertex layout from the batch's
// channels of `g`.
bool EncodeDisplayList(const Geometry& g, Batch* b, const std::vector<std::string>& lines, std::string* why);
// The statements that encode to the batch's list; false when it has none.
bool DecodeDisplayList(const Geometry& g, const Batch& b, std::vector<std::string>* lines);

// A sky dome (Y-up feet, radius 100000): a horizon-to-zenith gradient
// texture over a hemisphere in four quadrant batches, each one instance
// under one region, swap node 0 drawing them all; darker for night.
bool BuildDome(bool night, Model* out, std::string* why);

} // namespace mkmodel
