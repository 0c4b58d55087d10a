// The good resource files the resource fuzz target edits, made by terflib:
// one per codec, 23 resources each (empty ones among them), at alignments 4
// and 32, with and without name hashes. Shared with the seed writer.
#pragma once

#include "GCmp.h"
#include "terflib.h"

#include <cstdlib>
#include <string>
#include <vector>

using terf::Bytes;

inline Bytes ResourceFuzzSample(u32 size, u32 seed) {
    Bytes out(size);
    for (u32 i = 0; i < size; i++)
        out[i] = u8((i / (seed + 3)) * 31 + (i % 7 == 0 ? seed : 0));
    return out;
}

inline std::vector<Bytes> ResourceFuzzGoodFiles() {
    std::vector<Bytes> files;
    const ResHashTypeE hashes[] = {RES_HASHTYPE_NONE, RES_HASHTYPE_HSH1, RES_HASHTYPE_HSH2};
    for (u32 codec : {GCMP_NONE, GCMP_RLE, GCMP_HUFFMAN, GCMP_LZM, GCMP_LZH}) {
        std::vector<terf::Entry> entries;
        for (u32 i = 0; i < 23; i++) {
            terf::Entry e;
            std::string error;
            const u32 size = i % 5 == 1 ? 0 : 40 + i * 37 + (i == 3 ? 70000 : 0);
            if (!terf::MakeEntry("r" + std::to_string(i), ResourceFuzzSample(size, i),
                                 i % 4 ? codec : GCMP_NONE, &e, &error))
                std::abort();
            entries.push_back(e);
        }
        terf::PackOptions options;
        options.align = codec == GCMP_LZH ? 4 : 32;
        options.hash = hashes[codec % 3];
        Bytes out;
        std::string error;
        if (!terf::Build(entries, options, &out, &error)) std::abort();
        files.push_back(out);
    }
    return files;
}
