// Checks a headless race's car sounds from its mix and its sound log.
//
//   sound_check pitch RACE.wav SOUND.txt
//     The mix's fundamental in 50 ms windows (80-900 Hz) against rPM / 15
//     from the log, through the race stage: median error at most 3%, 90% of
//     the windows within 8%; Spearman correlation of the track with the
//     car's speed while it gathers speed (windows off by more than 8% left
//     out) at least 0.8; 220 Hz or less at the
//     stage's start, 360 Hz or more at speed.
//   sound_check same A.wav B.wav SOUND.txt
//     The two mixes are the same through the race stage.
//   sound_check counts SOUND.txt
//     Through the race: one player engine, four AI engines and the pack
//     live, at most four AI skids, one wind; a crash voice heard.
//
// Prints the figures; exit 1 naming the check that failed.
#include "sndbanklib.h"
#include "sndwavlib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRaceStage = 4;

struct Line {
    long field = 0;
    int stage = -1;
    double mph = 0;
    int rpm = 0, eng = 0;
    std::map<std::string, int> live;
    int crashes = 0;
};

bool ReadLog(const char* path, long* start, std::vector<Line>* lines) {
    std::ifstream f(path);
    if (!f) return false;
    std::string text;
    if (!std::getline(f, text) || std::sscanf(text.c_str(), "audio-start-field %ld", start) != 1)
        return false;
    while (std::getline(f, text)) {
        std::istringstream in(text);
        Line l;
        std::string key;
        bool crash = false;
        while (in >> key) {
            if (crash) {
                l.crashes++;
                continue;
            }
            if (key == "crash") {
                crash = true;
                continue;
            }
            if (key == "live") continue;
            std::string value;
            if (!(in >> value)) break;
            if (key == "field") l.field = std::atol(value.c_str());
            if (key == "stage") l.stage = std::atoi(value.c_str());
            if (key == "mph") l.mph = std::atof(value.c_str());
            if (key == "rpm") l.rpm = std::atoi(value.c_str());
            if (key == "eng") l.eng = std::atoi(value.c_str());
            l.live[key] = std::atoi(value.c_str());
        }
        lines->push_back(l);
    }
    return !lines->empty();
}

std::vector<double> Ranks(const std::vector<double>& v) {
    std::vector<size_t> idx(v.size());
    for (size_t i = 0; i < idx.size(); i++)
        idx[i] = i;
    std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
    std::vector<double> r(v.size());
    for (size_t i = 0; i < idx.size();) {
        size_t j = i;
        while (j + 1 < idx.size() && v[idx[j + 1]] == v[idx[i]])
            j++;
        for (size_t k = i; k <= j; k++)
            r[idx[k]] = (double(i) + double(j)) / 2;
        i = j + 1;
    }
    return r;
}

double Pearson(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = double(a.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); i++)
        ma += a[i] / n, mb += b[i] / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); i++) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "sound_check: %s\n", why.c_str());
    return 1;
}

int Pitch(const char* wavPath, const char* logPath) {
    long start = 0;
    std::vector<Line> lines;
    if (!ReadLog(logPath, &start, &lines) || start < 0)
        return Fail(std::string(logPath) + ": not a sound log with audio");
    std::vector<std::vector<s16>> chans;
    u32 rate = 0;
    std::string err;
    if (!SndWavRead(wavPath, &chans, &rate, &err) || chans.empty()) return Fail(err);
    std::vector<double> mono(chans[0].size());
    for (size_t i = 0; i < mono.size(); i++) {
        double s = 0;
        for (const auto& c : chans)
            s += c[i];
        mono[i] = s / double(chans.size()) / 32768.0;
    }
    const u32 window = rate / 20;
    const std::vector<sndwav::Frame> track = sndwav::Track(mono, rate, window, window, 80, 900);
    std::map<long, const Line*> byField;
    for (const Line& l : lines)
        byField[l.field] = &l;
    std::vector<double> errors, hz, mph;
    double greenTime = -1, startHz = 0, topHz = 0;
    std::vector<double> early;
    for (const sndwav::Frame& w : track) {
        // What was sent the field before the window's middle.
        const long field = start + long(std::floor((w.time + 0.025) * 60.0)) - 1;
        const auto it = byField.find(field);
        if (it == byField.end()) continue;
        const Line& l = *it->second;
        if (l.stage != kRaceStage || l.rpm <= 0 || l.eng <= 0) continue;
        if (greenTime < 0) greenTime = w.time;
        const double want = l.rpm / 15.0;
        errors.push_back(w.hz > 0 ? std::fabs(w.hz - want) / want : 1.0);
        hz.push_back(w.hz);
        mph.push_back(l.mph);
        if (w.time - greenTime < 0.5) early.push_back(w.hz);
    }
    if (errors.size() < 20) return Fail("fewer than 20 windows between the green and the flag");
    const double median = Median(errors);
    const double within =
        double(std::count_if(errors.begin(), errors.end(), [](double e) { return e <= 0.08; })) /
        double(errors.size());
    // The speed against the track while the speed changes: from the car's
    // first move to its first reaching 90% of its cruising (median) speed;
    // at a steady cruise only the revs' jitter would be ranked. Windows
    // where another sound covers the engine (the start's beep; off by more
    // than 8%, counted above) are left out.
    const double cruise = Median(mph);
    std::vector<double> runHz, runMph;
    for (size_t i = 0; i < hz.size(); i++) {
        if (mph[i] <= 0.5) continue;
        if (mph[i] >= 0.9 * cruise) break;
        if (errors[i] > 0.08) continue;
        runHz.push_back(hz[i]);
        runMph.push_back(mph[i]);
    }
    if (runHz.size() < 20) return Fail("fewer than 20 windows while the car gathers speed");
    const double rho = Pearson(Ranks(runHz), Ranks(runMph));
    startHz = Median(early);
    std::vector<double> sorted = hz;
    std::sort(sorted.begin(), sorted.end());
    topHz = sorted[sorted.size() * 9 / 10];
    std::printf(
        "pitch windows %zu median-error %.4f within-8%% %.3f spearman %.3f start-hz %.1f top-hz %.1f\n",
        errors.size(), median, within, rho, startHz, topHz);
    if (median > 0.03) return Fail("the median pitch error is above 3%");
    if (within < 0.9) return Fail("fewer than 90% of the windows are within 8%");
    if (rho < 0.8) return Fail("the pitch does not follow the speed (Spearman below 0.8)");
    if (startHz > 220) return Fail("above 220 Hz just after the green");
    if (topHz < 360) return Fail("below 360 Hz at speed");
    return 0;
}

int Counts(const char* logPath) {
    long start = 0;
    std::vector<Line> lines;
    if (!ReadLog(logPath, &start, &lines)) return Fail(std::string(logPath) + ": not a sound log");
    int race = 0, crashes = 0, maxSkids = 0;
    for (const Line& l : lines) {
        crashes += l.crashes;
        if (l.stage != kRaceStage) continue;
        race++;
        auto live = [&](const char* k) { return l.live.count(k) ? l.live.at(k) : -1; };
        maxSkids = std::max(maxSkids, live("aiskid"));
        if (live("engine") != 1 || live("ai") != 4 || live("pack") != 1 || live("wind") != 1 ||
            live("aiskid") > 4)
            return Fail("field " + std::to_string(l.field) +
                        ": the live instances are not 1 engine, 4 AI engines, "
                        "1 pack, at most 4 AI skids and 1 wind");
    }
    std::printf("counts race-frames %d crash-voice-frames %d most-ai-skids %d\n", race, crashes, maxSkids);
    if (race == 0) return Fail("no frame of the race stage");
    if (crashes == 0) return Fail("no crash voice");
    return 0;
}

// The two mixes hold the same samples up to the end of the race stage (the
// log's first later line); what plays after the flag (speech streams read
// on the disc's thread) may start a frame apart.
int Same(const char* a, const char* b, const char* logPath) {
    long start = 0;
    std::vector<Line> lines;
    if (!ReadLog(logPath, &start, &lines)) return Fail(std::string(logPath) + ": not a sound log");
    std::ifstream f(logPath);
    std::string text;
    unsigned long long until = 0;
    bool raced = false;
    while (std::getline(f, text)) {
        int stage = -1;
        unsigned long long wav = 0;
        long field = 0;
        if (std::sscanf(text.c_str(), "field %ld wav %llu stage %d", &field, &wav, &stage) != 3) continue;
        raced |= stage == kRaceStage;
        if (raced && stage != kRaceStage) {
            until = wav;
            break;
        }
    }
    std::vector<std::vector<s16>> ca, cb;
    u32 ra = 0, rb = 0;
    std::string err;
    if (!SndWavRead(a, &ca, &ra, &err) || !SndWavRead(b, &cb, &rb, &err)) return Fail(err);
    if (ra != rb || ca.size() != cb.size()) return Fail("the mixes differ in format");
    const size_t n = size_t(until);
    for (size_t c = 0; c < ca.size(); c++) {
        if (ca[c].size() < n || cb[c].size() < n) return Fail("a mix is shorter than the race");
        for (size_t i = 0; i < n; i++)
            if (ca[c][i] != cb[c][i]) return Fail("the mixes differ at frame " + std::to_string(i));
    }
    std::printf("same %zu frames\n", n);
    return n > 0 ? 0 : Fail("no race stage in the log");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "same") == 0) return Same(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "pitch") == 0) return Pitch(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "counts") == 0) return Counts(argv[2]);
    std::fprintf(stderr, "usage: sound_check pitch RACE.wav SOUND.txt | counts SOUND.txt | same A.wav B.wav "
                         "SOUND.txt\n");
    return 1;
}
