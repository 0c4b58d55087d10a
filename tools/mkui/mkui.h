// mkui: the UI project file "UI_PROJ2.DAT" with its group files (movies
// assembled by kytasm) and the font file "FONTS.DAT", from text
// descriptions (README.md), and dumps of both that build the same bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "types.h"

namespace mkui {

using Bytes = std::vector<u8>;

// FNV-1 of a path tail as the host hashes it: lower case, '/' as '\'.
u32 Hash(const std::string& tail);
// The three keys of a movie path (a name and at most two folders, no '.').
bool MovieKeys(const std::string& path, u32 keys[3], std::string* why);

struct Movie {
    u32 keys[3] = {0, 0, 0};
    u16 group = 0, res = 0, refs = 0, preload = 0;
    std::string path, kasm; // empty for a movie given by its keys
};
struct Group {
    std::string name;
    u16 refs = 0, preload = 0;
};
struct Project {
    std::vector<Group> groups;
    std::vector<Movie> movies;
};

bool ParseProject(const std::string& text, Project* out, std::string* why);
// The project record (resource 0 of "UI_PROJ2.DAT").
Bytes ProjectRecord(const Project& p);
// "UI_PROJ2.DAT" and each group file whose movies all come from .kasm texts
// (paths relative to dir), by file name.
bool BuildProject(const Project& p, const std::string& dir, std::map<std::string, Bytes>* files,
                  std::string* why);
// A project file read back (movies by their keys).
bool ReadProject(const Bytes& file, Project* out, std::string* why);
std::string DescribeProject(const Project& p);

struct Font {
    std::string name;
    u8 size = 0;
    Bytes data; // the font in the engine's format
};
bool ParseFonts(const std::string& text, const std::string& dir, std::vector<Font>* out, std::string* why);
bool BuildFonts(const std::vector<Font>& fonts, Bytes* out, std::string* why);
bool ReadFonts(const Bytes& file, std::vector<Font>* out, std::string* why);
std::string DescribeFonts(const std::vector<Font>& fonts);

// Dumps a project or font file (told apart by their resources).
bool Dump(const Bytes& file, std::string* text, std::string* why);

} // namespace mkui
