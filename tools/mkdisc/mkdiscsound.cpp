// The game's sound files: "nsound.dat" (event banks, the event system and
// its compatibility block, the effects bank 7 and the crash bank 2),
// "nmusic.dat" (the songs) and "DRIVER00.DAT".."DRIVER23.DAT" (each
// driver's voice-over bank and speech lines), synthesised from data/sound
// by sndsynth and packed by sndbank, sndstream, sndevent and terf.
#include "mkdisclib.h"
#include "pelm.h"
#include "sndbanklib.h"
#include "sndeventlib.h"
#include "sndstreamlib.h"
#include "sndsynthlib.h"
#include "syorp.h"
#include "terflib.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace mkdisc {

namespace {

namespace fs = std::filesystem;
using vdbtool::Database;
using vdbtool::Table;

// Turns five text descriptions into the disc's sound archives. AddSound reads them as named
// blocks, checks them against each other and the song table, then synthesises samples into a
// temporary work folder. That folder is the shared state: the generated bank and stream
// descriptions name their WAV and raw files by bare filename, so a file must be written and closed
// before its builder runs. The car banks have to be there before the event blocks are built.
// Finished resources go to PackResources in lists whose empty entries keep the later ones in
// place.
constexpr s32 kEffectPatches = 45; // every effect row's patch is below this
// Unlike the effects, a missing number below this is accepted: MakeBank writes an empty patch for
// it.
constexpr s32 kCrashPatches = 14;
constexpr s32 kDrivers = 24;
constexpr s32 kVoiceoverPatches = 23;
// Both ends are included, so a driver has 31 - 17 + 1 = 15 speech lines.
constexpr s32 kFirstSpeech = 17, kLastSpeech = 31;
// Compared with std::string::size, so the limit counts bytes, not displayed characters.
constexpr size_t kSongTextChars = 50;

// Returns false so that callers can set the message and leave in one statement; a null pErr just
// drops the message.
bool Fail(std::string* pErr, const std::string& m) {
    if (pErr) *pErr = m;
    return false;
}

// Blocks of a description file, each below a line "=== NAME".
bool Blocks(const fs::path& path, std::map<std::string, std::string>* out, std::string* pErr) {
    std::ifstream f(path);
    if (!f) return Fail(pErr, path.string() + ": cannot read");
    std::string line, name;
    while (std::getline(f, line)) {
        // rfind with start position 0 can match at the beginning of the line alone, which makes
        // this a prefix test.
        if (line.rfind("=== ", 0) == 0) {
            // The name is the whole rest of the line, spaces included: "=== 1.0 loop" gives "1.0
            // loop", which MakeCarBanks later takes apart.
            name = line.substr(4);
            // Without this test a second block of the same name would be appended to the first.
            // The entry is made at the header, so a block without lines still counts as present;
            // lines above the first header are dropped.
            if (out->count(name)) return Fail(pErr, path.string() + ": block " + name + " twice");
            (*out)[name];
        } else if (!name.empty()) {
            (*out)[name] += line + "\n";
        }
    }
    // A file without any block also succeeds here; the callers look for the names they need.
    return true;
}

// A synthesised sound written as a WAV file in the work folder.
bool Synth(const std::string& text, const fs::path& wav, const std::string& what, std::string* pErr) {
    sndsynth::Sound s;
    std::string err;
    if (!sndsynth::Render(text, &s, &err)) return Fail(pErr, what + ": " + err);
    const std::vector<u8> bytes = sndsynth::WavBytes(s);
    std::ofstream f(wav, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream in its failed state, so this test reports that as well.
    return f ? true : Fail(pErr, wav.string() + ": cannot write");
}

// A bank of mono patches from sound descriptions; missing numbers are empty
// patches, a looped patch loops whole.
bool MakeBank(const std::map<std::string, std::string>& sounds, s32 count, s32 loopPatch,
              const fs::path& work, const std::string& what, Bytes* out, std::string* pErr) {
    // Description text for SndBankBuild, filled patch by patch; its order gives the patches their
    // numbers.
    std::ostringstream bank;
    for (s32 n = 0; n < count; n++) {
        const auto it = sounds.find(std::to_string(n));
        // An empty patch holds the place, so that a gap does not shift the numbers of the patches
        // behind it.
        if (it == sounds.end()) {
            bank << "patch empty\n";
            continue;
        }
        // All banks share one work folder, so the name carries the bank's prefix: "effect0.wav"
        // and "hit0.wav" stay apart.
        const fs::path wav = work / (what + std::to_string(n) + ".wav");
        if (!Synth("channels 1\n" + it->second, wav, what + " patch " + std::to_string(n), pErr))
            return false;
        bank << "patch\n  render mixer\n  sample wav " << wav.filename().string() << "\n";
        // A caller that wants no loop passes -1, which n cannot equal.
        if (n == loopPatch) {
            std::vector<std::vector<s16>> chans;
            u32 rate = 0;
            std::string err;
            // Synth hands back no sound, so the frame count for the loop is read from the WAV file
            // it has just written.
            if (!SndWavRead(wav.string(), &chans, &rate, &err)) return Fail(pErr, err);
            // The loop end is the last frame itself, not one past it: 1000 frames give "loop 0
            // 999".
            bank << "  loop 0 " << chans[0].size() - 1 << "\n";
        }
    }
    std::string err;
    if (!SndBankBuild(bank.str(), work.string(), out, &err)) return Fail(pErr, what + " bank: " + err);
    return true;
}

// A stream file of one synthesised sound in XA (songs) or PCM16 (speech),
// its samples handed over raw and interleaved.
bool MakeStream(const std::string& text, const fs::path& raw, const std::string& codec,
                const std::string& what, Bytes* out, std::string* pErr) {
    sndsynth::Sound snd;
    std::string err;
    if (!sndsynth::Render(text, &snd, &err)) return Fail(pErr, what + ": " + err);
    std::vector<u8> bytes;
    // The first channel's length is used to index all channels below, so they must be equally
    // long.
    const size_t frames = snd.channels[0].size();
    for (size_t i = 0; i < frames; i++)
        for (const std::vector<s16>& c : snd.channels) {
            // Low byte first: a sample of -2 is 0xFFFE and is stored as FE FF. Going through u16
            // keeps the bit pattern and makes the shift below an unsigned one.
            bytes.push_back(u8(u16(c[i])));
            bytes.push_back(u8(u16(c[i]) >> 8));
        }
    {
        // The enclosing braces close the file before sndstream::Build is called; otherwise the
        // builder could find it without its last buffered bytes.
        std::ofstream f(raw, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!f) return Fail(pErr, raw.string() + ": cannot write");
    }
    // A raw file has no header, so rate, channels and length are spelled out here. The length
    // counts frames: 1000 stereo frames are 4000 bytes in the file but "length 1000".
    std::ostringstream s;
    s << "section pt " << codec << "\nrate " << snd.rate << "\nchannels " << snd.channels.size()
      << "\nlength " << frames << "\nsample raw " << raw.filename().string() << "\nend\n";
    if (!sndstream::Build(s.str(), raw.parent_path().string(), out, &err))
        return Fail(pErr, what + ": " + err);
    return true;
}

// Driver d's voice: chirps and syllables pitched by the driver.
f64 DriverPitch(s32 driver) {
    // Sixteen drivers span an octave: driver 0 gets 150 Hz, driver 16 gets 300 Hz and driver 23
    // about 406 Hz.
    return 150.0 * std::pow(2.0, driver / 16.0);
}

// Builds a tone description whose base frequency rises by a thirtieth of the driver's pitch per
// patch. Odd patches pair it with 1.5 times that frequency, even ones with 0.7 times: driver 0,
// patch 1 gives 155 and 232.5. The second tone number cycles from 0.2 to 0.24 over five patches.
std::string Chirp(s32 driver, s32 patch) {
    const f64 f = DriverPitch(driver) * (1.0 + patch / 30.0);
    std::ostringstream t;
    t << "tone 0 " << 0.2 + 0.01 * (patch % 5) << "\n  freq " << f << " " << f * (patch % 2 ? 1.5 : 0.7)
      << "\n  partial 1 0.5\n  partial 2 0.2\n  partial 3 0.08\n  env 0.01 0.05 0.7 0.05\n";
    return t.str();
}

std::string Speech(s32 driver, s32 line) {
    const f64 f = DriverPitch(driver);
    static const char* kContours[] = {"0 4 2 -", "5 3 0", "2 2 7 4", "0 -3 0", "7 4 2 0", "0 2 4"};
    std::ostringstream t;
    t << "channels 1\nnotes 0 0.12 0.1\n  partial 1 0.5\n  partial 2 0.25\n  partial 4 0.08\n"
      << "  env 0.01 0.03 0.6 0.03\n  seq";
    std::istringstream c(kContours[line % 6]);
    for (std::string step; c >> step;) {
        // The dash is copied through as it stands; std::stod would throw on it.
        if (step == "-") {
            t << " -";
            continue;
        }
        // Converts the pitch to a MIDI note number, 69 being 440 Hz, and adds the contour step in
        // semitones. Driver 0 at 150 Hz lies at 50.37, so a step of 4 gives 54.37 and is written
        // as 54. Drivers are 0.75 semitone apart, so two neighbours can round to the same notes,
        // as 3 and 4 do.
        const f64 midi = 69 + 12 * std::log2(f / 440.0) + std::stod(step);
        t << " " << std::llround(midi);
    }
    t << "\n";
    return t.str();
}

// The database's song rows: each names one of the songs; song 1 exists;
// texts fit the playlist's room. Checked before anything is synthesised.
bool CheckSongRows(const Database& game, size_t songs, std::string* pErr) {
    const Table* t = FindTable(game, Code("NOSM"));
    if (!t) return Fail(pErr, "NOSM: no song table");
    bool first = false;
    // Resource 0 is refused because AddSound leaves entry 0 of the music list empty; songs are
    // numbered from 1.
    for (u32 res : Numbers(*t, Code("DIRM"))) {
        if (res == 0 || res > songs)
            return Fail(pErr,
                        "NOSM: song resource " + std::to_string(res) + " is not a stream of nmusic.dat");
        first |= res == 1;
    }
    // A table without rows ends up here too, since nothing has set the flag.
    if (!first) return Fail(pErr, "NOSM: no song plays resource 1, the first after every rebuild");
    for (u32 col : {Code("NOSM"), Code("ITRA")})
        for (const std::string& s : Texts(*t, col))
            if (s.size() > kSongTextChars)
                return Fail(pErr, "NOSM: \"" + s + "\" is longer than " + std::to_string(kSongTextChars));
    // This table is optional: its texts are checked when it exists, and its absence is no error.
    if (const Table* k = FindTable(game, Code("KTSM")))
        for (const std::string& s : Texts(*k, Code("NKSM")))
            if (s.size() > kSongTextChars)
                return Fail(pErr, "KTSM: \"" + s + "\" is longer than " + std::to_string(kSongTextChars));
    return true;
}

// Every song is a stream the game's reader takes: chunks from an "SCHl".
bool CheckSongStreams(const std::vector<Bytes>& songs, std::string* pErr) {
    // Entry 0 is the empty placeholder and would fail the test, so the check starts at 1.
    for (size_t i = 1; i < songs.size(); i++) {
        std::string text, err;
        // The size is tested first, so that begin() + 4 stays inside the data. Dump serves purely
        // as a parse test here; its text is thrown away.
        if (songs[i].size() < 4 || std::string(songs[i].begin(), songs[i].begin() + 4) != "SCHl" ||
            !sndstream::Dump(songs[i], &text, &err))
            return Fail(pErr, "nmusic.dat: song " + std::to_string(i) + " is not a stream: " + err);
    }
    return true;
}

// The car classes' samples: the sound bank description of each event bank
// resource ("car1.txt", "car2.txt") with its WAV files, in the work folder.
// Blocks "R.N" or "R.N loop"; every engine layer ("engine RPM") loops on
// whole cycles of its fundamental. A line "priority N" (0-100) is the
// sound's voice priority, not the synthesiser's: a sound takes a playing
// voice only of a priority no higher than its own.
bool MakeCarBanks(const std::map<std::string, std::string>& blocks, const fs::path& work, std::string* pErr) {
    // Bank number, then sound number, to the block's text and whether it loops. The ordered inner
    // map puts the highest sound number last, which the count below relies on.
    std::map<s32, std::map<s32, std::pair<std::string, bool>>> banks;
    for (const auto& [name, text] : blocks) {
        s32 r = 0, n = 0;
        char loop[8] = {};
        // Yields 2 for "1.3" and 3 for "1.3 loop", so the result also tells whether a word
        // follows. The width of 7 leaves room for the terminator in loop.
        const s32 got = std::sscanf(name.c_str(), "%d.%d %7s", &r, &n, loop);
        if (got < 2 || r < 1 || r > 2 || n < 0 || n > 63 || (got == 3 && std::string(loop) != "loop"))
            return Fail(pErr, "cars.txt: block '" + name + "' is not R.N or R.N loop (R 1 or 2)");
        banks[r][n] = {text, got == 3};
    }
    for (s32 r = 1; r <= 2; r++) {
        std::ostringstream bank;
        // Indexing creates an empty map for a bank without blocks; the count is then 0 and an
        // empty description is still written.
        const auto& sounds = banks[r];
        const s32 count = sounds.empty() ? 0 : sounds.rbegin()->first + 1;
        for (s32 n = 0; n < count; n++) {
            const auto it = sounds.find(n);
            // A gap is an error here, where MakeBank would write an empty patch: sounds 0, 1 and 3
            // give a count of 4 and fail at 2.
            if (it == sounds.end())
                return Fail(pErr, "cars.txt: no sound " + std::to_string(r) + "." + std::to_string(n));
            const std::string what = "car" + std::to_string(r) + "_" + std::to_string(n);
            std::string synth;
            // Stays -1 when the block has no priority line, and then none is written to the bank.
            s32 priority = -1;
            std::istringstream text(it->second.first);
            for (std::string line; std::getline(text, line);) {
                char rest = 0;
                // The extra %c detects text after the number: "priority 50" yields 1 and is taken
                // out of the synthesiser's text, while "priority 50 x" yields 2 and is passed on
                // with the other lines.
                if (std::sscanf(line.c_str(), " priority %d %c", &priority, &rest) == 1) {
                    if (priority < 0 || priority > 100)
                        return Fail(pErr, "cars.txt: " + std::to_string(r) + "." + std::to_string(n) +
                                              ": priority must be 0-100");
                    continue;
                }
                synth += line + "\n";
            }
            sndsynth::Sound snd;
            std::string err;
            if (!sndsynth::Render("channels 1\n" + synth, &snd, &err))
                return Fail(pErr, "cars.txt: " + std::to_string(r) + "." + std::to_string(n) + ": " + err);
            const size_t frames = snd.channels[0].size();
            std::istringstream lines(synth);
            for (std::string line; std::getline(lines, line);) {
                f64 rpm = 0, seconds = 0;
                if (std::sscanf(line.c_str(), " engine %lf %lf", &rpm, &seconds) < 1) continue;
                // The fundamental is taken as rpm / 15 Hz. At 3000 rpm that is 200 Hz, so 2205
                // frames at a rate of 22050 hold exactly 20 cycles and pass, while 2200 frames
                // hold 19.95 and are refused.
                const f64 cycles = f64(frames) * (rpm / 15.0) / snd.rate;
                // A layer that leaves a part cycle at the end would jump in phase at each repeat;
                // a hundredth of a cycle is tolerated. An engine block without the word "loop"
                // fails as well.
                if (!it->second.second || std::fabs(cycles - std::round(cycles)) > 0.01)
                    return Fail(pErr, "cars.txt: engine layer " + std::to_string(r) + "." +
                                          std::to_string(n) + " does not loop on whole cycles");
            }
            const fs::path wav = work / (what + ".wav");
            const std::vector<u8> bytes = sndsynth::WavBytes(snd);
            std::ofstream f(wav, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!f) return Fail(pErr, wav.string() + ": cannot write");
            bank << "patch\n  render mixer\n  sample wav " << wav.filename().string() << "\n";
            if (it->second.second) bank << "  loop 0 " << frames - 1 << "\n";
            if (priority >= 0) bank << "  priority " << priority << "\n";
        }
        // Written next to the WAV files it names, because sndevent::Build is given this folder.
        std::ofstream f(work / ("car" + std::to_string(r) + ".txt"), std::ios::trunc);
        f << bank.str();
        if (!f) return Fail(pErr, "car" + std::to_string(r) + ".txt: cannot write");
    }
    return true;
}

// Every car class has a module in one of the event banks.
bool CheckCarModules(const std::map<std::string, std::string>& events, std::string* pErr) {
    static const char* kClasses[] = {"PauseEvent",
                                     "TerrainEvent",
                                     "EngineEvent_AICar",
                                     "FireEvent",
                                     "HelicopterEvent",
                                     "WindEvent",
                                     "TireBlowEvent",
                                     "SkidEvent_Mono",
                                     "SkidEvent_Stereo",
                                     "SkidEvent_AISkid",
                                     "ScrapeEvent_Car2Wall",
                                     "ScrapeEvent_Car2Car",
                                     "ScrapeEvent_Rim2Ground",
                                     "GEN5_Engine",
                                     "ThePack"};
    std::string modules;
    // A missing bank block is skipped, as at() would throw on it; its classes then count as
    // unanswered unless the other bank has them.
    for (const char* b : {"bank1", "bank2"})
        if (events.count(b)) modules += events.at(b);
    // The space after the name in the search stops a class from matching a longer name that merely
    // begins with it.
    for (const char* c : kClasses)
        if (modules.find(std::string("module ") + c + " ") == std::string::npos)
            return Fail(pErr, std::string("events.txt: no module answers the car class ") + c);
    return true;
}

// The system declares the fifteen classes and every event bank loads with it.
bool CheckEvents(const Bytes& system, const Bytes& compat, const std::vector<Bytes>& banks,
                 std::string* pErr) {
    const char* why = nullptr;
    if (Pelm::System::Check(system.data(), u32(system.size()), &why) != Pelm::RESULT_OK)
        return Fail(pErr, std::string("nsound.dat: the event system is refused: ") + why);
    // Both fields are 16 bits with the high byte first, so 5025 is stored as 13 A1. The size test
    // comes first because byte 17 is read.
    if (system.size() < 18 || ((system[12] << 8) | system[13]) != 15 ||
        ((system[16] << 8) | system[17]) != 5025)
        return Fail(pErr,
                    "nsound.dat: the event system must declare the fifteen car event classes, checksum 5025");
    if (Snd::Yorp::CheckYorp1CompatibilitySystem(compat.data(), u32(compat.size()), &why) != 0)
        return Fail(pErr, std::string("nsound.dat: the compatibility block is refused: ") + why);
    for (size_t i = 0; i < banks.size(); i++)
        if (SNDYORP_checkmodulebank(banks[i].data(), u32(banks[i].size()), &why) != 0)
            return Fail(pErr, "nsound.dat: event bank " + std::to_string(i + 1) + " is refused: " + why);
    return true;
}

} // namespace

bool AddSound(const std::string& dataDir, const Database& game, Disc* pDisc, std::string* pErr) {
    const fs::path dir = fs::path(dataDir) / "sound";
    std::map<std::string, std::string> effects, hits, songs, events, carSounds;
    // The chain stops at the first failure, so pErr keeps the message of the check that failed.
    if (!Blocks(dir / "effects.txt", &effects, pErr) || !Blocks(dir / "hits.txt", &hits, pErr) ||
        !Blocks(dir / "songs.txt", &songs, pErr) || !Blocks(dir / "events.txt", &events, pErr) ||
        !Blocks(dir / "cars.txt", &carSounds, pErr) || !CheckCarModules(events, pErr))
        return false;
    for (s32 n = 0; n < kEffectPatches; n++)
        if (!effects.count(std::to_string(n)))
            return Fail(pErr, "effects.txt: no sound for effect patch " + std::to_string(n));
    // Counts upwards until the first gap: with blocks 1, 2 and 4 there are two songs, and a song
    // row that names 4 is refused.
    size_t numSongs = 0;
    while (songs.count(std::to_string(numSongs + 1)))
        numSongs++;
    if (!CheckSongRows(game, numSongs, pErr)) return false;
    std::error_code ec;
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path work = fs::temp_directory_path() / ("mkdisc-sound-" + std::to_string(::getpid()));
    fs::create_directories(work, ec);
    if (ec) return Fail(pErr, work.string() + ": cannot make the folder");
    // Its destructor removes the folder on every return below, failures included. The error_code
    // form of remove_all reports a failed removal there instead of throwing from a destructor.
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(p, e);
        }
    } cleanup{work};

    Bytes bank7, bank2;
    if (!MakeBank(effects, kEffectPatches, 42, work, "effect", &bank7, pErr) ||
        !MakeBank(hits, kCrashPatches, -1, work, "hit", &bank2, pErr) || !MakeCarBanks(carSounds, work, pErr))
        return false;
    std::map<std::string, Bytes> ev;
    // The car descriptions and WAV files must already be in the work folder at this point.
    for (const char* name : {"system", "compat", "bank1", "bank2"}) {
        const auto it = events.find(name);
        std::string err;
        if (it == events.end()) return Fail(pErr, std::string("events.txt: no block ") + name);
        if (!sndevent::Build(it->second, work.string(), &ev[name], &err))
            return Fail(pErr, std::string("events.txt: ") + name + ": " + err);
    }
    if (!CheckEvents(ev["system"], ev["compat"], {ev["bank1"], ev["bank2"]}, pErr)) return false;
    // The order of this list fixes the resource numbers: 0 is empty, 1 and 2 are the event banks,
    // 3 the system, 4 the compatibility block, 5 the effects and 6 the crash sounds. The digits in
    // bank7 and bank2 are not positions.
    if (!PackResources("nsound.dat", {{}, ev["bank1"], ev["bank2"], ev["system"], ev["compat"], bank7, bank2},
                       pDisc, pErr))
        return false;

    // Starts with an empty entry, so that song n sits at index n.
    std::vector<Bytes> music(1);
    for (s32 n = 1; n <= s32(numSongs); n++) {
        music.emplace_back();
        if (!MakeStream(songs[std::to_string(n)], work / ("song" + std::to_string(n) + ".raw"), "xa",
                        "songs.txt: song " + std::to_string(n), &music.back(), pErr))
            return false;
    }
    if (!CheckSongStreams(music, pErr) || !PackResources("nmusic.dat", music, pDisc, pErr)) return false;

    for (s32 d = 0; d < kDrivers; d++) {
        std::map<std::string, std::string> chirps;
        for (s32 p = 0; p < kVoiceoverPatches; p++)
            chirps[std::to_string(p)] = Chirp(d, p);
        // Sized for the last speech number: entry 0 takes the bank, 1 to 16 stay empty and 17 to
        // 31 take the speech lines.
        std::vector<Bytes> file(kLastSpeech + 1);
        // The underscore keeps file names apart: without it driver 1, patch 10 and driver 11,
        // patch 0 would both be "driver110.wav".
        const std::string tag = "driver" + std::to_string(d) + "_";
        if (!MakeBank(chirps, kVoiceoverPatches, -1, work, tag, &file[0], pErr)) return false;
        for (s32 r = kFirstSpeech; r <= kLastSpeech; r++)
            if (!MakeStream(Speech(d, r), work / (tag + "speech" + std::to_string(r) + ".raw"), "pcm16",
                            "driver " + std::to_string(d) + " speech " + std::to_string(r), &file[r], pErr))
                return false;
        char name[24];
        // Two digits with a leading zero: driver 3 becomes "DRIVER03.DAT".
        std::snprintf(name, sizeof(name), "DRIVER%02d.DAT", d);
        if (!PackResources(name, file, pDisc, pErr)) return false;
    }
    return true;
}

} // namespace mkdisc
