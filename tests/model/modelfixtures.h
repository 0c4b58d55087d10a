// Model descriptions shared by the model tests and the fuzz seeds.
#pragma once

// A small model with every chunk the relocation routines handle: a skinned
// batch over two clusters, swap groups, instances and regions.
inline const char* kFullModel = R"(model fileid 0x4d4f444c
chunk Info
name full
chunk Lite
optic 0 0 10 0 0 -1
light 1 sun 1 1 1 1 0 0 0 1 1 0 0 0 0 0 -1 0 0 100 1 45 0.5
chunk Matl
material body shader car/paint textures body decal constants 0xff0000ff 0x3f800000
material glass
chunk Text
mmap
material body
texture RGB565 4 4
texels fill 0xff0000ff
end
chunk Skel
bone root 0 0 0 -1 0 0 0 0
bone arm 0 0 1 0 1 100 200 300
chunk Extn
extent -1 -1 -1 1 1 1 1 1 0 0 0 1 1.5
extent -2 -2 -2 1 2 2 2 1 0 0 0 1 3.5
chunk Geom
channel attr 9 stride 12 cnt 1 type 4 desc 2 data f32 0 0 0 1 0 0 1 1 0 0 1 0
channel attr 11 stride 4 cnt 1 type 5 desc 2 data hex ff0000ff00ff00ff0000ffffffffffff
channel attr 9 stride 6 cnt 1 type 3 desc 3 data s16 0 0 0 100 0 0 0 100 0
batch material 0 extent 0 channels 0 2
tris 0 1 2 0 2 3
batch material 1 extent -1 channels 2 1 flags 1
matrix 0 0
matrix 1 1
strip 0 1/1 2
patch 1 2 0 0 1 2 3
chunk Swap
node lights
state off orig 9 refs 0
state on refs 1 0
chunk Clst
cluster 0 0 4096
cluster 1 0 2048
chunk Txfm
xform Rim 0 0 1 1 0 0
xform RIM 0.5 0.5 2 2 -1 4
chunk Inst
node 0 2
node 2 3
def 1 0 0
def 2 1 0
def 3 0 1
ids 0 2
bone inst 1 2 3 -1 0 0 0 0
chunk Rint
lod 0 0 0 1 1 1 1 1 0 0 0 1 1
refs 0 0 0 1 1
refs 3 2 0
region 0 0 0 1 1 1 1 1 0 0 0 1 1 junctions 0 1
chunk Fade
fade 10 20
fade 30 40
chunk DInf
geominfo body 0
geominfo glass 1
fadegroup near
chunk MAnm
anim
frame 0 4096 1 2048
frame
chunk Tinf
texinfo body 0 1
chunk Loca
locator start 1 2 3 0 0 0
)";

// A pixel-space cube (x, y in [8, 24], front at z -0.75) whose texture is red
// on the left half and green on the right (RGB565 tiles of 4 x 4 texels).
inline const char* kCubeModel =
    "model\nchunk Info\nname cube\n"
    "chunk Text\nmmap\nmaterial crate\ntexture RGB565 8 8\ntexels hex "
    "f800f800f800f800f800f800f800f800f800f800f800f800f800f800f800f800"
    "07e007e007e007e007e007e007e007e007e007e007e007e007e007e007e007e0"
    "f800f800f800f800f800f800f800f800f800f800f800f800f800f800f800f800"
    "07e007e007e007e007e007e007e007e007e007e007e007e007e007e007e007e0\nend\n"
    "chunk Matl\nmaterial crate shader common/flat textures crate\n"
    "chunk Extn\nextent 8 8 -0.75 1 24 24 -0.25 1 16 16 -0.5 1 12\n"
    "chunk Geom\n"
    "channel attr 9 stride 12 cnt 1 type 4 desc 2 data f32 8 8 -0.75 24 8 -0.75 24 24 -0.75 8 24 -0.75 "
    "8 8 -0.25 24 8 -0.25 24 24 -0.25 8 24 -0.25\n"
    "channel attr 13 stride 8 cnt 1 type 4 desc 2 data f32 0 0 1 0 1 1 0 1 0 0 1 0 1 1 0 1\n"
    "batch material 0 extent -1 channels 0 2\n"
    "quads 0 1 2 3 5 4 7 6 4 0 3 7 1 5 6 2 3 2 6 7 4 5 1 0\n";
