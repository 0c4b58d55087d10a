// The soak: many races in a row in one started game, as a player runs them
// from the menus, each quit back before the next. After each race both game
// heaps are walked; once every race's memory is given back they must show
// the free total and largest free block they showed after the first race.
// The host heap (the C library's, which the host layers use) must not grow
// past its figure after the first race either. Both heaps are backed before
// the first race, so the peak resident size shows growth outside them.
#include "headless.h"

#include <algorithm>
#include <cstring>
#include <cinttypes>
#include <malloc.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"
#include "platforminit.h"

namespace headless {
namespace {

using Zo::Allocator::GeneralAllocator;
using Zo::Allocator::SmallBlockAllocator;

// One heap's figures: its general allocator's free bytes (free chunks, the
// fast bins' chunks and the top) and largest free chunk, the small-block
// pools' free bytes (a pool's empty page counted whole, as a free page: a
// pool keeps the pages it grew until the page pool needs them, so a race
// that first needs a pool's second page leaves it there, empty), and the
// core blocks it holds. Its resident size (the
// pages of its cores the host has backed, which races may raise: a page
// stays resident once written) is shown, never compared.
struct HeapFigures {
    u64 freeBytes = 0;
    u32 largest = 0;
    u64 poolFree = 0;
    u32 cores = 0;
    u64 residentKB = 0;
    const char* fault = nullptr; // the first inconsistency a check found
    bool operator==(const HeapFigures& o) const {
        return freeBytes == o.freeBytes && largest == o.largest && poolFree == o.poolFree && cores == o.cores;
    }
};

struct ChunkWalk {
    HeapFigures* h;
    std::vector<std::pair<uptr, uptr>> spans; // the cores, from the chunks tiling them
};

bool CountChunk(const GeneralAllocator::ChunkInfo& c, void* context) {
    auto* w = static_cast<ChunkWalk*>(context);
    HeapFigures* h = w->h;
    const uptr start = reinterpret_cast<uptr>(c.mpChunk);
    if (!w->spans.empty() && w->spans.back().second == start)
        w->spans.back().second += c.mnSize;
    else
        w->spans.push_back({start, start + c.mnSize});
    if (!c.mbInUse || c.mbFastBin) h->freeBytes += c.mnSize;
    // A fast-bin chunk is not joined to its neighbours until the allocator
    // consolidates, so it counts as free but never as a block on its own.
    if (!c.mbInUse && !c.mbFastBin) h->largest = std::max(h->largest, c.mnSize);
    return true;
}

void CountPoolFree(const void*, u32 size, void* context) {
    static_cast<HeapFigures*>(context)->poolFree += size;
}

// Resident kB of the pages the spans touch.
u64 ResidentKB(const std::vector<std::pair<uptr, uptr>>& spans) {
    const uptr page = uptr(sysconf(_SC_PAGESIZE));
    u64 pages = 0;
    std::vector<unsigned char> in;
    for (const auto& [start, end] : spans) {
        const uptr lo = start & ~(page - 1), hi = (end + page - 1) & ~(page - 1);
        in.assign((hi - lo) / page, 0);
        if (mincore(reinterpret_cast<void*>(lo), hi - lo, in.data()) != 0) continue;
        for (unsigned char b : in)
            pages += b & 1;
    }
    return pages * page / 1024;
}

// Backs every page of a heap's cores without changing a byte. The heaps
// are fixed blocks (the console's memory, all of it physical): once backed
// before the first race, the peak resident size measures what lies outside
// them, and a race that first reaches a page of a heap no longer shows as a
// step. False where the host cannot populate pages (the figures then
// include the heaps' first touches).
bool BackCores(Zo::KQ::GenSOAAlloc& heap) {
    const GeneralAllocator* general = heap.GetGeneralAllocator();
    if (!general) return false;
    HeapFigures unused;
    ChunkWalk walk{&unused, {}};
    general->WalkChunks(CountChunk, &walk);
    const uptr page = uptr(sysconf(_SC_PAGESIZE));
    bool backed = true;
    for (const auto& [start, end] : walk.spans) {
        const uptr lo = start & ~(page - 1), hi = (end + page - 1) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
        backed = madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE) == 0 && backed;
#else
        (void)lo, (void)hi;
        backed = false;
#endif
    }
    return backed;
}

HeapFigures Walk(Zo::KQ::GenSOAAlloc& heap) {
    HeapFigures h;
    const GeneralAllocator* general = heap.GetGeneralAllocator();
    if (!general) return h;
    h.fault = general->CheckHeap();
    ChunkWalk walk{&h, {}};
    general->WalkChunks(CountChunk, &walk);
    h.residentKB = ResidentKB(walk.spans);
    h.cores = general->GetCoreBlockCount();
    if (const SmallBlockAllocator* pools = heap.GetSmallBlockAllocator()) {
        if (!h.fault) h.fault = pools->CheckPools();
        pools->WalkFree(CountPoolFree, &h, true);
    }
    return h;
}

// Peak resident size of the process so far, kB.
long PeakResidentKB() {
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The races in turn: the event types (normal and reverse) of a quick race,
// then the attract demo and a race weekend's practice; the twelve tracks;
// the field from 12 racers down to 1 (only races take it: a showdown runs
// the full field, the other events' player configuration decides theirs).
// The kinds come round every 14 races, the tracks every 12 and the fields
// every 11, so the pairings keep changing.
struct Kind {
    const char* session;
    const char* event;
    bool reverse;
};
const Kind kKinds[] = {
    {"race", "race", false},           {"race", "race", true},         {"race", "bestlap", false},
    {"race", "bestlap", true},         {"race", "teambestlap", false}, {"race", "teambestlap", true},
    {"race", "collection", false},     {"race", "collection", true},   {"race", "timedcollection", false},
    {"race", "timedcollection", true}, {"race", "showdown", false},    {"race", "showdown", true},
    {"demo", "race", false},           {"practice", "race", false},
};
constexpr s32 kKindCount = s32(sizeof(kKinds) / sizeof(kKinds[0]));
// A showdown's guard: an hour of fields.
constexpr u32 kShowdownFrames = 60u * 60u * 60u;

Options RaceOptions(const Options& soak, s32 i) {
    Options o = soak;
    const Kind& k = kKinds[i % kKindCount];
    o.soak = 0;
    o.track = i % 12;
    // A showdown ends when a car has spun five more cars out than it was
    // spun out itself, which takes the full field.
    o.cars = std::strcmp(k.event, "showdown") == 0 ? 12 : 12 - i % 11;
    o.laps = 1;
    // A showdown ends on the score or once a car has run the laps; its guard
    // stays an hour of fields.
    if (std::strcmp(k.event, "showdown") == 0 && soak.tickLimit == 0) o.tickLimit = kShowdownFrames;
    o.seed = soak.seed + u32(i);
    o.session = k.session;
    o.event = k.event;
    o.reverse = k.reverse;
    return o;
}

std::string KindName(const Options& o) {
    if (o.session != "race") return o.session;
    return o.event + (o.reverse ? "-reverse" : "");
}

void PrintHeap(std::FILE* out, const char* name, const HeapFigures& h) {
    std::fprintf(out, " %s free %" PRIu64 " largest %u pools-free %" PRIu64 " cores %u resident-kb %" PRIu64,
                 name, h.freeBytes, h.largest, h.poolFree, h.cores, h.residentKB);
}

// What differs from the first race's figures, or empty. Without blocks
// (after a demo) the largest free block may differ, and the pools may hold
// less than after the first demo: what the front end keeps of a demo until
// the next race depends on its field (a demo of two racers leaves one small
// block fewer); the race after it is held to the races' figures.
std::string Compare(const char* name, const HeapFigures& first, const HeapFigures& now, bool blocks) {
    std::string why;
    if (now.fault) why += std::string(name) + " damaged (" + now.fault + "); ";
    HeapFigures same = now;
    if (!blocks) {
        same.largest = first.largest;
        if (now.poolFree > first.poolFree) same.poolFree = first.poolFree;
    }
    if (now.freeBytes < first.freeBytes)
        why += std::string(name) + " leaks " + std::to_string(first.freeBytes - now.freeBytes) + " bytes; ";
    else if (!(same == first))
        why += std::string(name) + " does not return to the first race's figures; ";
    return why;
}

// Bytes of the C library's heap in use: the host layers' live blocks, the
// large ones it maps on their own (among them MEM1's core) included, plus
// the few freed blocks each thread's cache keeps (they count as in use).
// Under the address sanitizer, whose allocator stands in, it reads 0.
size_t HostHeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// How far the host heap's bytes in use may rise over its figure after the
// first race. Its live blocks return exactly (a demo's front end keeps one
// small block until the next race); the threads' caches of freed blocks
// fill a little as races go, a few kB over a hundred races and bounded. A
// log or cache that grows with every race passes this within a few dozen
// races.
constexpr size_t kHostHeapSlack = 64 * 1024;

} // namespace

int Soak(const Options& options, std::FILE* out, std::FILE* err) {
    if (!GameOpen(options, err)) return 1;
    const bool backed = BackCores(_heapLoMem) & BackCores(_heapHiMem);
    std::fprintf(out, "soak heaps %s before the first race\n", backed ? "backed" : "not backed");
    // The figures each heap showed after the first race, and after the
    // first demo: the harness runs the demo beside the front end's screens
    // (the front end starts it without leaving them), which hold their
    // memory until the next race takes the interface in game and place it
    // among the demo's, so after a demo the totals must return but the
    // largest free block may not.
    HeapFigures first[2][2];
    bool seen[2] = {false, false};
    size_t firstHostInUse = 0;
    int status = 0;
    s32 faults = 0;
    for (s32 i = 0; i < options.soak; i++) {
        const Options o = RaceOptions(options, i);
        RaceFigures f;
        const int raced = GameRace(o, err, &f);
        const HeapFigures now[2] = {Walk(_heapLoMem), Walk(_heapHiMem)};
        std::fprintf(out, "soak race %d track %d event %s racers %d ticks %u wall %.3f", i + 1, o.track,
                     KindName(o).c_str(), f.racers, f.raceTicks, f.wallSeconds);
        PrintHeap(out, "mem1", now[0]);
        PrintHeap(out, "mem2", now[1]);
        const size_t hostInUse = HostHeapInUse();
        std::fprintf(out, " host-heap-in-use %zu peak-rss-kb %ld\n", hostInUse, PeakResidentKB());
        std::fflush(out);
        std::string why;
        // A race runs every racer to the flag; the other events end on
        // their own terms (a showdown at the first car to five or past the
        // laps).
        const bool toTheFlag = o.session == "race" && o.event == "race";
        if (raced != 0) why += "the race failed; ";
        if (f.nanTicks > 0) why += std::to_string(f.nanTicks) + " car ticks held a NaN; ";
        if (raced == 0 && !f.menu) why += "the race did not end; ";
        if (raced == 0 && toTheFlag && f.finishers < f.racers)
            why += std::to_string(f.racers - f.finishers) + " cars never finished; ";
        if (i == 0)
            firstHostInUse = hostInUse;
        else if (hostInUse > firstHostInUse + kHostHeapSlack)
            why += "the host heap grew " + std::to_string(hostInUse - firstHostInUse) +
                   " bytes since the first race; ";
        const s32 kind = o.session == "demo" ? 1 : 0;
        if (!seen[kind]) {
            seen[kind] = true;
            first[kind][0] = now[0];
            first[kind][1] = now[1];
            if (now[0].fault) why += std::string("mem1 damaged (") + now[0].fault + "); ";
            if (now[1].fault) why += std::string("mem2 damaged (") + now[1].fault + "); ";
        } else {
            why += Compare("mem1", first[kind][0], now[0], kind == 0) +
                   Compare("mem2", first[kind][1], now[1], kind == 0);
        }
        if (!why.empty()) {
            why.resize(why.size() - 2);
            std::fprintf(err, "race_headless: soak race %d: %s\n", i + 1, why.c_str());
            status = 1;
            faults++;
        }
        // A game that did not get back to the front end runs no further race.
        if (raced > 1) break;
    }
    std::fprintf(out, "soak races %d faults %d peak-rss-kb %ld\n", options.soak, faults, PeakResidentKB());
    return GameClose(out, err, status);
}

} // namespace headless
