// Reader of the controller script (format in INPUT_SCRIPT.md). Every value is
// range-checked where it is read; the first bad line stops the parse with its
// file, line number and reason, so a run never starts on a broken script.
#include "inputscript.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hostinput {
namespace {

// One spelling of a button and its bit. Spellings must be lower case, since Buttons lowers the
// script's text before it compares.
struct Name {
    const char* name;
    u16 bit;
};

// Two spellings may share a bit, as "+" and "plus" do. A lone "-" is read as no buttons before the
// table is searched, so minus by itself has to be written "minus"; in "a,-" the "-" entry is
// found.
const Name kRemoteButtons[] = {
    {"left", WPAD_BUTTON_LEFT}, {"right", WPAD_BUTTON_RIGHT}, {"down", WPAD_BUTTON_DOWN},
    {"up", WPAD_BUTTON_UP},     {"+", WPAD_BUTTON_PLUS},      {"plus", WPAD_BUTTON_PLUS},
    {"2", WPAD_BUTTON_2},       {"1", WPAD_BUTTON_1},         {"b", WPAD_BUTTON_B},
    {"a", WPAD_BUTTON_A},       {"-", WPAD_BUTTON_MINUS},     {"minus", WPAD_BUTTON_MINUS},
    {"home", WPAD_BUTTON_HOME},
};
// These two bits live in the same word as the remote's buttons, which is why RemoteKey masks them
// apart.
const Name kNunchukButtons[] = {{"c", WPAD_BUTTON_C}, {"z", WPAD_BUTTON_Z}};
const Name kClassicButtons[] = {
    {"up", WPAD_CL_BUTTON_UP},     {"left", WPAD_CL_BUTTON_LEFT},   {"zr", WPAD_CL_TRIGGER_ZR},
    {"x", WPAD_CL_BUTTON_X},       {"a", WPAD_CL_BUTTON_A},         {"y", WPAD_CL_BUTTON_Y},
    {"b", WPAD_CL_BUTTON_B},       {"zl", WPAD_CL_TRIGGER_ZL},      {"r", WPAD_CL_TRIGGER_R},
    {"+", WPAD_CL_BUTTON_PLUS},    {"plus", WPAD_CL_BUTTON_PLUS},   {"home", WPAD_CL_BUTTON_HOME},
    {"-", WPAD_CL_BUTTON_MINUS},   {"minus", WPAD_CL_BUTTON_MINUS}, {"l", WPAD_CL_TRIGGER_L},
    {"down", WPAD_CL_BUTTON_DOWN}, {"right", WPAD_CL_BUTTON_RIGHT},
};
const Name kPadButtons[] = {
    {"left", PAD_BUTTON_LEFT}, {"right", PAD_BUTTON_RIGHT}, {"down", PAD_BUTTON_DOWN},
    {"up", PAD_BUTTON_UP},     {"z", PAD_TRIGGER_Z},        {"r", PAD_TRIGGER_R},
    {"l", PAD_TRIGGER_L},      {"a", PAD_BUTTON_A},         {"b", PAD_BUTTON_B},
    {"x", PAD_BUTTON_X},       {"y", PAD_BUTTON_Y},         {"start", PAD_BUTTON_START},
};

constexpr u32 kMaxRepeat = 1000000;
constexpr size_t kMaxSamples = 16;

class Parser {
  public:
    Parser(const char* name, std::string* error) : m_Name(name ? name : "script"), m_Error(error) {}

    bool Fail(u32 lineNo, const std::string& reason) {
        if (m_Error) *m_Error = m_Name + ":" + std::to_string(lineNo) + ": " + reason;
        return false;
    }

    // A decimal integer (optional sign) or 0x hexadecimal within [lo, hi].
    static bool ParseInt(const std::string& text, s64 lo, s64 hi, s64* out) {
        if (text.empty() || text.size() > 20) return false;
        const char* s = text.c_str();
        char* end = nullptr;
        errno = 0;
        long long v;
        if (text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
            v = std::strtoll(s + 2, &end, 16);
        else
            v = std::strtoll(s, &end, 10);
        // end == s catches text without digits, *end catches trailing text such as "12a", and
        // errno a value too large for s64. out is written only on success.
        if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return false;
        // strtoll would take a sign or a space after the prefix, so "0x-5" would pass as -5. Hex
        // has no negative form at all: "-0x5" goes down the decimal path and stops at the x.
        if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && !std::isxdigit(u8(s[2]))) return false;
        *out = v;
        return true;
    }

    // Keeps empty parts: "1,,2" gives "1", "" and "2", and empty text gives one empty part. A
    // stray or trailing separator thus reaches the caller as a wrong count or a bad value instead
    // of vanishing.
    static std::vector<std::string> Split(const std::string& text, char sep) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            size_t at = text.find(sep, start);
            parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) break;
            start = at + 1;
        }
        return parts;
    }

    // Needs exactly count numbers, all in the same range. It stores them as it goes, so a failure
    // can leave out part filled; callers hand in a local array and copy to the state only after
    // success.
    bool Ints(u32 lineNo, const std::string& key, const std::string& value, size_t count, s64 lo, s64 hi,
              s64* out) {
        std::vector<std::string> parts = Split(value, ',');
        if (parts.size() != count)
            return Fail(lineNo, "'" + key + "' needs " + std::to_string(count) + " comma-separated numbers");
        for (size_t i = 0; i < count; i++)
            if (!ParseInt(parts[i], lo, hi, &out[i]))
                return Fail(lineNo, "'" + key + "' value '" + parts[i] + "' is not a number in " +
                                        std::to_string(lo) + ".." + std::to_string(hi));
        return true;
    }

    // Collects the bits of a comma list in a local and writes out only at the end, so a bad name
    // leaves the former buttons. Names and raw hex mix: "a,0x10" gives the A bit together with
    // 0x0010.
    template <size_t N>
    bool Buttons(u32 lineNo, const std::string& key, const std::string& value, const Name (&names)[N],
                 u16* out) {
        u16 bits = 0;
        if (value != "-" && value != "none") {
            for (const std::string& part : Split(value, ',')) {
                std::string lower;
                for (char c : part)
                    lower += char(std::tolower(u8(c)));
                s64 raw;
                // Only hex counts as a raw value, because plain "1" and "2" name buttons on the
                // remote. A hex value above 0xFFFF falls through to the name search and fails
                // there.
                if (lower.size() > 2 && lower[0] == '0' && lower[1] == 'x' &&
                    ParseInt(lower, 0, 0xFFFF, &raw)) {
                    bits |= u16(raw);
                    continue;
                }
                bool found = false;
                for (const Name& n : names)
                    if (lower == n.name) {
                        bits |= n.bit;
                        found = true;
                    }
                if (!found) return Fail(lineNo, "'" + key + "' has no button '" + part + "'");
            }
        }
        *out = bits;
        return true;
    }

    // Applies one key to the selected remote. Keys that belong to this line alone (connect,
    // disconnect, ext, err, busy) go to line, which starts blank for each script line; the rest
    // change s, the state Run carries on to the following lines.
    bool RemoteKey(u32 lineNo, const std::string& key, const std::string& value, bool hasValue,
                   RemoteLine* line, RemoteSample* s) {
        s64 v[12];
        auto need = [&](void) {
            if (!hasValue) return Fail(lineNo, "'" + key + "' needs a value");
            return true;
        };
        if (key == "connect" || key == "disconnect" || key == "next") {
            if (hasValue) return Fail(lineNo, "'" + key + "' takes no value");
            if (key == "connect") line->connect = true;
            if (key == "disconnect") line->disconnect = true;
            return true;
        }
        // Looked up before the value is asked for, so a misspelt key without a value is reported
        // as unknown and not as lacking a value. A new key with a branch below must also be listed
        // here.
        static const char* const kKeys[] = {"ext",  "err",    "busy",   "btn",    "nbtn", "cbtn", "acc",
                                            "nacc", "nstick", "lstick", "rstick", "trig", "ir"};
        bool known = false;
        for (const char* k : kKeys)
            known = known || key == k;
        if (!known) return Fail(lineNo, "unknown remote key '" + key + "'");
        if (!need()) return false;
        if (key == "ext") {
            if (!Ints(lineNo, key, value, 1, -128, 255, v)) return false;
            line->hasExt = true;
            line->ext = s32(v[0]);
        } else if (key == "err") {
            if (!Ints(lineNo, key, value, 1, -128, 127, v)) return false;
            line->hasErr = true;
            line->err = s8(v[0]);
        } else if (key == "busy") {
            if (!Ints(lineNo, key, value, 1, 0, 1000, v)) return false;
            line->dpdBusy = s32(v[0]);
        } else if (key == "btn") {
            u16 bits = 0;
            if (!Buttons(lineNo, key, value, kRemoteButtons, &bits)) return false;
            // Replaces the remote's buttons and keeps C and Z, which nbtn sets; nbtn does the
            // reverse. "btn=a" after "nbtn=c" thus holds both A and C.
            s->button = u16((s->button & (WPAD_BUTTON_C | WPAD_BUTTON_Z)) | bits);
        } else if (key == "nbtn") {
            u16 bits = 0;
            if (!Buttons(lineNo, key, value, kNunchukButtons, &bits)) return false;
            s->button = u16((s->button & ~(WPAD_BUTTON_C | WPAD_BUTTON_Z)) | bits);
        } else if (key == "cbtn") {
            if (!Buttons(lineNo, key, value, kClassicButtons, &s->clButton)) return false;
        } else if (key == "acc" || key == "nacc") {
            if (!Ints(lineNo, key, value, 3, -32768, 32767, v)) return false;
            s16* acc = key == "acc" ? s->acc : s->fsAcc;
            for (int i = 0; i < 3; i++)
                acc[i] = s16(v[i]);
        } else if (key == "nstick") {
            if (!Ints(lineNo, key, value, 2, -128, 127, v)) return false;
            s->fsStick[0] = s8(v[0]);
            s->fsStick[1] = s8(v[1]);
        } else if (key == "lstick" || key == "rstick") {
            if (!Ints(lineNo, key, value, 2, -32768, 32767, v)) return false;
            s16* stick = key == "lstick" ? s->clLStick : s->clRStick;
            stick[0] = s16(v[0]);
            stick[1] = s16(v[1]);
        } else if (key == "trig") {
            if (!Ints(lineNo, key, value, 2, 0, 255, v)) return false;
            s->clTrigger[0] = u8(v[0]);
            s->clTrigger[1] = u8(v[1]);
        } else if (key == "ir") {
            // Every point is cleared first, so the value is the full picture: "ir=-" leaves no
            // points, and a list of two leaves the others blank. A listed point takes its place in
            // the list as traceId.
            for (DPDObject& o : s->obj)
                o = DPDObject{};
            if (value != "-" && value != "none") {
                std::vector<std::string> points = Split(value, ';');
                if (points.size() > size_t(WPAD_MAX_DPD_OBJECTS))
                    return Fail(lineNo, "'ir' has more than four points");
                for (size_t i = 0; i < points.size(); i++) {
                    if (!Ints(lineNo, key, points[i], 3, -32768, 32767, v)) return false;
                    if (v[2] < 0 || v[2] > 65535) return Fail(lineNo, "'ir' point size out of 0..65535");
                    s->obj[i].x = s16(v[0]);
                    s->obj[i].y = s16(v[1]);
                    s->obj[i].size = u16(v[2]);
                    s->obj[i].traceId = u8(i);
                }
            }
        } else {
            return Fail(lineNo, "unknown remote key '" + key + "'");
        }
        return true;
    }

    // Applies one key to a pad's carried state. "absent" changes only the present flag: buttons,
    // sticks and triggers keep their values and come back with "present".
    bool PadKey(u32 lineNo, const std::string& key, const std::string& value, bool hasValue, PadLine* pad) {
        s64 v[2];
        if (key == "absent" || key == "present") {
            if (hasValue) return Fail(lineNo, "'" + key + "' takes no value");
            pad->present = key == "present";
            return true;
        }
        if (!hasValue) return Fail(lineNo, "'" + key + "' needs a value");
        // A key with a value plugs the pad in, so "p0 btn=a" needs no "present" before it.
        pad->present = true;
        if (key == "btn") return Buttons(lineNo, key, value, kPadButtons, &pad->status.button);
        if (key == "stick" || key == "cstick") {
            if (!Ints(lineNo, key, value, 2, -128, 127, v)) return false;
            if (key == "stick") {
                pad->status.stickX = s8(v[0]);
                pad->status.stickY = s8(v[1]);
            } else {
                pad->status.substickX = s8(v[0]);
                pad->status.substickY = s8(v[1]);
            }
            return true;
        }
        if (key == "trig") {
            if (!Ints(lineNo, key, value, 2, 0, 255, v)) return false;
            pad->status.triggerLeft = u8(v[0]);
            pad->status.triggerRight = u8(v[1]);
            return true;
        }
        return Fail(lineNo, "unknown pad key '" + key + "'");
    }

    // Builds one Line per script line that holds a token. remoteState and padState live across
    // lines, so a line names only what changes and a controller left out keeps its last state. On
    // failure out may already hold earlier lines.
    bool Run(const std::string& text, std::vector<Line>* out) {
        RemoteSample remoteState[WPAD_MAX_CONTROLLERS];
        PadLine padState[PAD_MAX_CONTROLLERS];
        u32 lineNo = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            std::string raw = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? text.size() : end + 1;
            // Counted before blank and comment lines are skipped, so messages give the line as an
            // editor shows it.
            lineNo++;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            // Cut before the character check, so comments may hold any bytes while the rest is
            // held to printable ASCII and tabs.
            size_t hash = raw.find('#');
            if (hash != std::string::npos) raw.resize(hash);
            for (char ch : raw)
                if (ch != '\t' && (u8(ch) < 0x20 || u8(ch) >= 0x7F))
                    return Fail(lineNo, "unexpected character");
            std::vector<std::string> tokens;
            for (size_t i = 0; i < raw.size();) {
                if (raw[i] == ' ' || raw[i] == '\t') {
                    i++;
                    continue;
                }
                size_t j = i;
                while (j < raw.size() && raw[j] != ' ' && raw[j] != '\t')
                    j++;
                tokens.push_back(raw.substr(i, j - i));
                i = j;
            }
            if (tokens.empty()) continue;

            Line line;
            line.lineNo = lineNo;
            size_t t = 0;
            // A repeat count is read only as the first token. "*60" alone is a full line: 60
            // fields of the state as it stands.
            if (tokens[0][0] == '*') {
                s64 n;
                if (!ParseInt(tokens[0].substr(1), 1, kMaxRepeat, &n))
                    return Fail(lineNo, "repeat count must be 1.." + std::to_string(kMaxRepeat));
                line.repeat = u32(n);
                t = 1;
            }
            // Only remotes are refused a second mention, even with another controller between;
            // naming a pad again just selects it again.
            bool seen[WPAD_MAX_CONTROLLERS] = {};
            RemoteSample* sample = nullptr;
            RemoteLine* remote = nullptr;
            PadLine* pad = nullptr;
            s32 remoteIdx = -1;
            for (; t < tokens.size(); t++) {
                const std::string& tok = tokens[t];
                // The digits are fixed at 0 to 3, so both controller arrays must have at least
                // four places.
                if (tok.size() == 2 && (tok[0] == 'r' || tok[0] == 'p') && tok[1] >= '0' && tok[1] <= '3') {
                    s32 idx = tok[1] - '0';
                    if (tok[0] == 'r') {
                        if (seen[idx]) return Fail(lineNo, "'" + tok + "' appears twice");
                        seen[idx] = true;
                        remoteIdx = idx;
                        remote = &line.remote[idx];
                        sample = &remoteState[idx];
                        pad = nullptr;
                    } else {
                        pad = &padState[idx];
                        remote = nullptr;
                        sample = nullptr;
                    }
                    continue;
                }
                size_t eq = tok.find('=');
                std::string key = tok.substr(0, eq);
                std::string value = eq == std::string::npos ? std::string() : tok.substr(eq + 1);
                bool hasValue = eq != std::string::npos;
                // power and bar belong to no controller: they are taken anywhere on the line, even
                // before the first controller, and leave the selection alone.
                if (key == "power" && !hasValue) {
                    line.power = true;
                    continue;
                }
                if (key == "bar") {
                    if (value == "above")
                        line.sensorBar = 1;
                    else if (value == "below")
                        line.sensorBar = 0;
                    else
                        return Fail(lineNo, "'bar' is 'above' or 'below'");
                    continue;
                }
                if (remote) {
                    if (key == "next" && !hasValue) {
                        // The line's end adds one more sample, so 15 uses of "next" fill the 16; a
                        // sixteenth finds size 15, 15 + 1 >= 16, and fails.
                        if (remote->samples.size() + 1 >= kMaxSamples)
                            return Fail(lineNo, "more than " + std::to_string(kMaxSamples) + " samples");
                        remote->samples.push_back(*sample);
                        continue;
                    }
                    if (!RemoteKey(lineNo, key, value, hasValue, remote, sample)) return false;
                } else if (pad) {
                    if (!PadKey(lineNo, key, value, hasValue, pad)) return false;
                } else {
                    return Fail(lineNo, "'" + tok + "' comes before any controller (r0-r3, p0-p3)");
                }
            }
            (void)remoteIdx;
            // Each remote gets its end state, named on the line or not, so samples is never empty
            // and its last entry is what the next line starts from.
            for (s32 i = 0; i < WPAD_MAX_CONTROLLERS; i++)
                line.remote[i].samples.push_back(remoteState[i]);
            for (s32 i = 0; i < PAD_MAX_CONTROLLERS; i++)
                line.pad[i] = padState[i];
            out->push_back(std::move(line));
        }
        return true;
    }

  private:
    std::string m_Name;
    std::string* m_Error;
};

} // namespace

// Parses into a local list, so on failure lines stays as it was. error is written only on failure;
// name may be null and then shows as "script".
bool ParseScript(const std::string& text, const char* name, std::vector<Line>* lines, std::string* error) {
    std::vector<Line> parsed;
    Parser parser(name, error);
    if (!parser.Run(text, &parsed)) return false;
    *lines = std::move(parsed);
    return true;
}

} // namespace hostinput
