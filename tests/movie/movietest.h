// Fixtures of the movie tests: movies written by mkmovie into a chunk
// stream in memory, decoded by the raw back end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MovieRcmp.h"
#include "fake_audio.h"
#include "mkmovie.h"

constexpr u32 kW = 32, kH = 16;

// The picture of movie frame t (1-based) in the fixtures.
inline mkmovie::Picture Pic(u32 t) {
    mkmovie::Picture p;
    std::string why;
    EXPECT_TRUE(mkmovie::PatternPicture("blocks", {s64(t)}, kW, kH, &p, &why)) << why;
    return p;
}

inline mkmovie::Chunk Header(u32 w = kW, u32 h = kH) {
    return {{'M', 'V', 'h', 'd'}, mkmovie::HeaderPayload(w, h, 30000, 1001, "RAW ")};
}

// Frames 1..n; key frames at the listed numbers (frame 1 always).
inline std::vector<mkmovie::Chunk> Frames(u32 n, std::vector<u32> keys = {}) {
    std::vector<mkmovie::Chunk> out;
    for (u32 t = 1; t <= n; t++) {
        bool key = t == 1 || std::find(keys.begin(), keys.end(), t) != keys.end();
        out.push_back({{'M', 'V', '0', key ? 'K' : 'F'},
                       key ? mkmovie::RawKey(Pic(t)) : mkmovie::RawInter(Pic(t - 1), Pic(t))});
    }
    return out;
}

inline std::vector<mkmovie::Chunk> Movie(u32 n, std::vector<u32> keys = {}) {
    std::vector<mkmovie::Chunk> m{Header()};
    for (auto& c : Frames(n, keys))
        m.push_back(c);
    return m;
}

// A chunk stream of two taps (tap 2 takes "SC.." chunks) over the bytes.
struct MovieStream {
    explicit MovieStream(const std::vector<mkmovie::Chunk>& chunks);
    explicit MovieStream(const mkmovie::Bytes& bytes);
    ~MovieStream();
    STREAMHANDLE video = nullptr;
    STREAMHANDLE audio = nullptr;
    mkmovie::Bytes file;
    std::vector<u64> ring;
};

// The Y plane of a decoded frame.
std::vector<u8> LumaOf(void* frame);

std::string MovieDiscRoot();

class MovieTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A stream over the movie and a player on it.
    void Start(const std::vector<mkmovie::Chunk>& chunks);
    void* Get(u32 goal) { return MovieRcmpGetFrame(&info, goal); }
    void Release(void* f) { MovieRcmpReleaseFrame(&info, f); }
    MovieRcmpInfo_t info{};
    std::unique_ptr<MovieStream> stream;
};
