// Decodes one generated corpus (a little over 20 MB: text, source-like
// text, structured binary records, already-compressed data) with each
// engine codec and with its open-source peer: LZH1 and zlib's inflate (both
// verify a checksum), HUFF and zlib's raw Huffman-only inflate (neither
// carries a checksum), LZM1 (in its byte and bit variants) and LZ4, RLE1
// alone. Where deflate stores a block (data that does not compress), the raw
// peer only copies it: HUFF has no stored form, so it decodes every byte. The corpus is cut into 256 KB
// pieces compressed one by one, as resource files store their resources; a second run takes it as one stream.
// Prints MB/s of output (by CPU time), the compression ratio (compressed / original) and the ratios to the
// peer.
#include "../benchtable.h"
#include "GCmp.h"
#include "gcmphost.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<u8>;
constexpr size_t kPartSize = 5u << 20; // four parts: 20 MiB
constexpr size_t kPieceSize = 256u << 10;

Bytes TextPart(std::mt19937& rng, size_t size) {
    static const char* const words[] = {
        "the",      "race",      "car",   "driver", "track",  "lap",    "boost",   "pit",    "stop",
        "team",     "and",       "of",    "to",     "a",      "in",     "is",      "wins",   "fast",
        "slow",     "green",     "flag",  "turn",   "wall",   "fuel",   "tires",   "engine", "leader",
        "behind",   "ahead",     "draft", "crowd",  "cheers", "spins",  "out",     "on",     "final",
        "corner",   "slingshot", "past",  "rival",  "season", "points", "caution", "yellow", "checkered",
        "champion", "garage",    "crew",  "chief",  "radio"};
    const size_t n = sizeof(words) / sizeof(words[0]);
    std::string s;
    while (s.size() < size) {
        // Zipf-like: low indexes far more often.
        const size_t w = size_t(double(n) * std::pow(std::uniform_real_distribution<double>(0, 1)(rng), 3.0));
        s += words[std::min(w, n - 1)];
        const u32 r = rng() % 40;
        if (r == 0) {
            s.append(".\n");
        } else if (r == 1) {
            s.append(", ");
        } else {
            s.push_back(' ');
            if (r == 2) s.append(std::to_string(rng() % 500)).push_back(' ');
        }
    }
    s.erase(size);
    return Bytes(s.begin(), s.end());
}

// Source-like text made from a fixed seed (the repository's own files would
// change the corpus with every commit): declarations, calls and comments
// over a small vocabulary, indented in blocks.
Bytes SourcePart(std::mt19937& rng, size_t size) {
    static const char* const names[] = {"pTable", "nCount", "rowNum", "pNode", "err",     "size",   "flags",
                                        "pData",  "i",      "offset", "pHeap", "nLength", "result", "index"};
    static const char* const types[] = {"u32", "s32", "u8*", "const char*", "VDbTable_t*", "bool", "f32"};
    static const char* const calls[] = {
        "MemAllocMem",         "ResLoad",       "VDbTblRowGrow", "GCmpDecompress",
        "SysSetLastErrorFunc", "DSAddListNode", "FileRead"};
    auto pick = [&rng](const char* const* list, size_t n) { return std::string(list[rng() % n]); };
    std::string s;
    int depth = 0;
    while (s.size() < size) {
        const std::string indent(size_t(depth) * 4, ' ');
        switch (rng() % 6) {
        case 0:
            s +=
                indent + pick(types, 7) + " " + pick(names, 14) + " = " + std::to_string(rng() % 256) + ";\n";
            break;
        case 1:
            s += indent + "if (" + pick(names, 14) + " != " + pick(names, 14) + ") {\n";
            depth = std::min(depth + 1, 4);
            break;
        case 2:
            s += indent + pick(calls, 7) + "(" + pick(names, 14) + ", " + pick(names, 14) + ");\n";
            break;
        case 3:
            s += indent + "// " + pick(names, 14) + " holds the " + pick(names, 14) + " of the block.\n";
            break;
        case 4:
            if (depth > 0) {
                --depth;
                s += std::string(size_t(depth) * 4, ' ') + "}\n";
            }
            break;
        default:
            s += indent + "return " + pick(names, 14) + ";\n";
            break;
        }
    }
    s.erase(size);
    return Bytes(s.begin(), s.end());
}

// 48-byte big-endian records, as the game's tables hold: ids, kinds, fixed
// point positions along a track, flags and a short name.
Bytes RecordPart(std::mt19937& rng, size_t size) {
    Bytes part;
    auto put32 = [&part](u32 v) {
        for (int s = 24; s >= 0; s -= 8)
            part.push_back(u8(v >> s));
    };
    for (u32 i = 0; part.size() < size; i++) {
        put32(i);
        put32(FourCC('K', 'C', 'R', 'T'));
        put32(rng() % 13);
        for (int k = 0; k < 3; k++)
            put32(u32(s32(1000.0 * std::sin(i * 0.01 + k)) * 16));
        put32(rng() % 4 == 0 ? 0x80000000u : 0);
        put32(u32(rng() % 1000));
        const std::string name = "car_" + std::to_string(i % 97);
        for (size_t c = 0; c < 16; c++)
            part.push_back(c < name.size() ? u8(name[c]) : 0);
    }
    part.erase(part.begin() + size, part.end());
    return part;
}

// Already-compressed data: more text, deflated at the highest level.
Bytes CompressedPart(std::mt19937& rng, size_t size) {
    Bytes part;
    while (part.size() < size) {
        const Bytes text = TextPart(rng, 4 * size);
        Bytes z(compressBound(uLong(text.size())));
        uLongf zn = z.size();
        compress2(z.data(), &zn, text.data(), uLong(text.size()), 9);
        part.insert(part.end(), z.begin(), z.begin() + zn);
    }
    part.erase(part.begin() + size, part.end());
    return part;
}

const char* const kPartNames[] = {"text", "source", "records", "compressed", "all"};
constexpr int kWhole = 4;

const Bytes& Corpus() {
    static const Bytes corpus = [] {
        std::mt19937 rng(2024);
        Bytes c;
        for (const Bytes& p : {TextPart(rng, kPartSize), SourcePart(rng, kPartSize),
                               RecordPart(rng, kPartSize), CompressedPart(rng, kPartSize)})
            c.insert(c.end(), p.begin(), p.end());
        return c;
    }();
    return corpus;
}

// The bytes of one part, or of the whole corpus.
std::pair<const u8*, size_t> Part(int part) {
    if (part == kWhole) return {Corpus().data(), Corpus().size()};
    return {Corpus().data() + size_t(part) * kPartSize, kPartSize};
}

enum Peer { kZlib, kZlibHuffman, kLz4 };

struct Packed {
    std::vector<Bytes> pieces;
    std::vector<size_t> sizes;
    size_t total = 0;
};

Bytes PackOurs(u32 id, const u8* data, size_t n) {
    Bytes out(n + n / 2 + 4096);
    GCmpBlock_t src{}, dst{};
    src.pData = const_cast<u8*>(data);
    src.Size = u32(n);
    dst.pData = out.data();
    dst.Size = u32(out.size());
    if (GCmpCompress(id, &src, &dst) != 0) std::abort();
    out.resize(dst.Size);
    return out;
}

Bytes PackPeer(Peer peer, const u8* data, size_t n) {
    if (peer == kLz4) {
        Bytes out(LZ4_compressBound(int(n)));
        const int packed = LZ4_compress_default(reinterpret_cast<const char*>(data),
                                                reinterpret_cast<char*>(out.data()), int(n), int(out.size()));
        out.resize(size_t(packed));
        return out;
    }
    Bytes out(compressBound(uLong(n)));
    z_stream zs{};
    // The Huffman-only peer writes raw deflate (negative window bits): no
    // header, no Adler-32, as HUFF carries none.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, peer == kZlib ? 15 : -15, 8,
                 peer == kZlib ? Z_DEFAULT_STRATEGY : Z_HUFFMAN_ONLY);
    zs.next_in = const_cast<u8*>(data);
    zs.avail_in = uInt(n);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// LZM1's decoder also reads the bit variant, which our encoder does not
// write: the same items (literal runs and matches of the byte stream) are
// rewritten as bits, so the decoder does the same work in that form.
Bytes LzmBitVariant(const Bytes& bytes) {
    return GCmpHostLzmToBits(bytes.data(), u32(bytes.size()), 0);
}

// Codec keys: our ids, kLzmBits, or 100 + a peer.
constexpr int kLzmBits = 50;
u32 CodecOf(int key) {
    return key == kLzmBits ? GCMP_LZM : u32(key);
}

const Packed& Pack(int key, size_t piece, int part) {
    static std::map<std::tuple<int, size_t, int>, Packed> cache;
    Packed& p = cache[{key, piece, part}];
    if (!p.pieces.empty()) return p;
    const auto [data, size] = Part(part);
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        p.pieces.push_back(key == kLzmBits ? LzmBitVariant(PackOurs(GCMP_LZM, data + at, n))
                           : key < 100     ? PackOurs(u32(key), data + at, n)
                                           : PackPeer(Peer(key - 100), data + at, n));
        p.sizes.push_back(n);
        p.total += p.pieces.back().size();
    }
    return p;
}

// Raw deflate in one call, as uncompress does for the zlib format; the
// stream is set up once and reset per piece, so neither side pays for
// allocation in the loop.
bool RawInflate(const Bytes& in, size_t size, u8* out) {
    static z_stream zs = [] {
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK) std::abort();
        return z;
    }();
    if (inflateReset(&zs) != Z_OK) return false;
    zs.next_in = const_cast<u8*>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = out;
    zs.avail_out = uInt(size);
    return inflate(&zs, Z_FINISH) == Z_STREAM_END && zs.total_out == size;
}

// One piece decoded by our codec or the peer; true when it gives size bytes.
bool DecodeOne(int key, const Bytes& in, size_t size, u8* out) {
    if (key < 100) {
        GCmpBlock_t src{}, dst{};
        src.pData = const_cast<u8*>(in.data());
        src.Size = u32(in.size());
        dst.pData = out;
        dst.Size = u32(size);
        return GCmpDecompress(CodecOf(key), &src, &dst) == 0 && dst.Size == size;
    }
    if (key == 100 + kLz4)
        return LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out),
                                   int(in.size()), int(size)) == int(size);
    if (key == 100 + kZlibHuffman) return RawInflate(in, size, out);
    uLongf n = uLongf(size);
    return uncompress(out, &n, in.data(), uLong(in.size())) == Z_OK && n == size;
}

void Decode(benchmark::State& state, int key) {
    if (!GCmpHostInit()) {
        state.SkipWithError("no compression module");
        return;
    }
    const size_t piece = size_t(state.range(0));
    const int part = int(state.range(1));
    const Packed& p = Pack(key, piece, part);
    Bytes out(piece);
    // Every piece decodes to its original bytes before anything is timed.
    const u8* original = Part(part).first;
    for (size_t i = 0, at = 0; i < p.pieces.size(); at += p.sizes[i], i++) {
        if (!DecodeOne(key, p.pieces[i], p.sizes[i], out.data()) ||
            std::memcmp(out.data(), original + at, p.sizes[i]) != 0) {
            state.SkipWithError("decoded bytes differ from the original");
            return;
        }
    }
    for (auto _ : state) {
        for (size_t i = 0; i < p.pieces.size(); i++) {
            if (!DecodeOne(key, p.pieces[i], p.sizes[i], out.data())) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Part(part).second));
    state.counters["ratio"] = double(p.total) / double(Part(part).second);
}

struct Entry {
    const char* name;
    int key;
    const char* peer; // name of the peer it is held against
};
const Entry kEntries[] = {
    {"LZH1", GCMP_LZH, "zlib"},
    {"zlib", 100 + kZlib, nullptr},
    {"HUFF", GCMP_HUFFMAN, "raw-huffman"},
    {"raw-huffman", 100 + kZlibHuffman, nullptr},
    {"LZM1", GCMP_LZM, "LZ4"},
    {"LZM1-bits", kLzmBits, "LZ4"},
    {"LZ4", 100 + kLz4, nullptr},
    {"RLE1", GCMP_RLE, nullptr},
};

} // namespace

int main(int argc, char** argv) {
    // The whole corpus in 256 KiB pieces and as one stream, then each part.
    const std::vector<std::pair<size_t, int>> runs = {{kPieceSize, kWhole}, {4 * kPartSize, kWhole},
                                                      {kPieceSize, 0},      {kPieceSize, 1},
                                                      {kPieceSize, 2},      {kPieceSize, 3}};
    for (const auto& [piece, part] : runs)
        for (const Entry& e : kEntries)
            benchmark::RegisterBenchmark((std::string("decode/") + e.name).c_str(), Decode, e.key)
                ->Args({int64_t(piece), part})
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
    benchmark::Initialize(&argc, argv);
    std::printf("corpus: %.2f MB (text, source, records, compressed data, %.2f MB each)\n",
                Corpus().size() / 1e6, kPartSize / 1e6);
    BenchTable table;
    benchmark::RunSpecifiedBenchmarks(&table);

    std::printf("\n%-13s %-11s %-14s %9s %7s   %-13s %10s %10s\n", "codec", "data", "pieces", "MB/s", "ratio",
                "peer", "speed/peer", "ratio/peer");
    for (const auto& [piece, part] : runs) {
        std::string arg = std::to_string(piece) + "/" + std::to_string(part);
        arg.insert(arg.begin(), '/');
        // MB/s of output and compressed / original, or null when not run.
        // Both sides decode on one thread, so CPU time is their work; on a
        // shared machine the wall clock also counts time spent waiting.
        auto find = [&](const char* name) { return table.Find(std::string("decode/") + name + arg); };
        auto mbps = [&](const BenchTable::Entry* r) {
            return double(Part(part).second) / 1e6 / r->cpuSeconds;
        };
        for (const Entry& e : kEntries) {
            const BenchTable::Entry* r = find(e.name);
            if (!r) continue;
            std::printf("%-13s %-11s %-14s %9.1f %7.3f", e.name, kPartNames[part],
                        piece == kPieceSize ? "256 KiB each" : "one stream", mbps(r),
                        r->counters.at("ratio"));
            if (const BenchTable::Entry* peer = e.peer ? find(e.peer) : nullptr)
                std::printf("   %-13s %10.2f %10.3f", e.peer, mbps(r) / mbps(peer),
                            r->counters.at("ratio") / peer->counters.at("ratio"));
            std::printf("\n");
        }
    }
    benchmark::Shutdown();
    return 0;
}
