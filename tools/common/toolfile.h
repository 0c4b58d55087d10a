// Input files of the tools: a path that is a folder, missing or unreadable
// gets a reason naming it, never an exception.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace toolfile {

// Reads the whole regular file at path into *data (a byte container); false
// with the reason in *why.
template <typename Container> bool Read(const std::string& path, Container* data, std::string* why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (why) *why = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        if (why) *why = path + " is a folder, not a file";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why) *why = path + " is not a regular file";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (why) *why = path + ": " + std::strerror(errno);
        return false;
    }
    data->clear();
    char buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof(buffer), f);
        data->insert(data->end(), buffer, buffer + n);
        if (n < sizeof(buffer)) break;
    }
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    if (failed) {
        if (why) *why = path + ": " + std::strerror(error);
        return false;
    }
    return true;
}

} // namespace toolfile
