// Fixtures of the model tests: resources made by the mkmodel writer and a
// chunk-type table as the game sets it up.
#pragma once

#include "TMModel.h"
#include "gcmphost.h"
#include "mkmodel.h"
#include "modelfixtures.h"

#include <gtest/gtest.h>
#include <string>

inline mkmodel::Bytes MakeModel(const std::string& text) {
    mkmodel::Model m;
    mkmodel::Bytes out;
    std::string why;
    EXPECT_TRUE(mkmodel::Parse(text, &m, &why)) << why;
    EXPECT_TRUE(mkmodel::Build(m, &out, &why)) << why;
    return out;
}

inline TMHeader_t* Hdr(mkmodel::Bytes& b) {
    return reinterpret_cast<TMHeader_t*>(b.data());
}

// The 16 types of the model module and the three of the graphics flow module.
class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(GCmpHostInit());
        TMModelInit(19);
        TMModelResAddChunkType(TMChunkId("Loca"), nullptr, 0);
        TMModelResAddChunkType(TMChunkId("Anim"), nullptr, 0);
        TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
    }
    void TearDown() override { TMModelShutdown(); }
    static bool Relocate(mkmodel::Bytes& b) { return TMModelResRelocate(Hdr(b), u32(b.size())); }
    static void* Chunk(mkmodel::Bytes& b, const char (&id)[5]) {
        return TMModelResGetChunk(Hdr(b), TMChunkId(id), nullptr);
    }
};
