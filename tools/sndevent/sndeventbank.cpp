// Event-module banks from text: modules with their inputs, nodes by type
// with named fields, the program as run and copy steps, players of sounds
// from embedded sound banks or of stream entries. The writer lays out the
// instances and computes the fix-up, relocation and binding tables.
#include "sndbanklib.h"
#include "sndeventlib.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace sndevent {

namespace {

// The width decides how Value parses a field's text and how many bytes Put stores. W32 and F32
// both take four bytes; they differ in that an F32 field reads "1" as 1.0 while a W32 field keeps
// the integer 1.
enum Width { W32, F32, U8, U16 };
constexpr u16 kOpRun = 1, kOpCopy = 2;
// The bank's fixed header is 88 bytes, so the first module's code starts at offset 88. Each
// program step takes 12 bytes, the end step included.
constexpr u32 kHeader = 88, kStep = 12;
// The offset counts from the start of the node's own state. Ref adds the node's offset in the
// instance, and LayOutBank also adds the template's position in the bank.
struct Field {
    u32 offset;
    Width width;
};

// The 40 node types by name, in the node table's order.
const char* const kTypes[40] = {
    "destructor",  "classdata", "global",    "create",    "destroy",    "call",     "counter",  "random",
    "shuffle",     "weighted",  "rangetrig", "delaytrig", "stategen",   "merge",    "envelope", "table",
    "delayline",   "mux",       "demux",     "min",       "max",        "scale",    "add",      "subtract",
    "multiply",    "divide",    "modulo",    "player",    "oscillator", "ramp",     "addmax",   "subtractmin",
    "multiplymax", "min2",      "max2",      "scale2",    "add2",       "function", "control",  "setglobal",
};

// sys and crc are parsed as 64-bit numbers, but an interface record has 16 bits for each, so the
// low halves are what reaches the bank.
struct Binding {
    u32 kind; // 0 global variable, 1 class, 2 function
    std::string name;
    s64 sys = 0, crc = 0;
};

// A node is filled in stages: BuildBank parses the counts, Layout derives fields and size from
// them, NodeData and Defaults add contents, and LayOutBank assigns the offset last. Each stage
// reads what the earlier ones left.
struct Node {
    std::string id;
    s32 type = -1;
    u32 count = 0, ranges = 0, width = 2, length = 0, params = 0, time = 0, extras = 0;
    std::map<std::string, Field> fields;
    u32 size = 0, offset = 0;
    bool hasBind = false;
    Binding bind;
    std::vector<std::pair<std::string, std::string>> values; // field = value
    std::vector<u8> data;                                    // a table, weights or sample list
    bool pointer = false;                                    // data's offset goes into the word at ptrField
    u32 ptrField = 0;
};

// The references stay as text until LayOutBank resolves them, because node offsets are unknown
// while the description is being read. The line number is kept so that a bad reference can still
// be reported where it was written.
struct Step {
    u16 op;
    u8 type;
    std::string a, b; // references (run: node id, result ref)
    s32 line;
};

// One module becomes one descriptor, one instance template and one run of program steps. max is 8
// unless the statement sets it; size stays 0 until LayOutBank has placed all the nodes.
struct Module {
    std::string name;
    s64 sys = 0, crc = 0;
    s64 max = 8;
    std::vector<Node> nodes;
    std::vector<Step> steps;
    u32 size = 0;
};

void Add(Node* n, const std::string& name, u32 off, Width w) {
    n->fields[name] = Field{off, w};
}

// Lays out a node's state from its type and counts.
void Layout(Node* n) {
    // The counts must be set before this runs. The names registered here are the ones a
    // description may assign or refer to, so changing an offset or a name changes both the bytes
    // and the accepted text.
    u32 c = n->count;
    // Elements are named from zero, as in "input.0". A stride wider than the element lets two
    // arrays interleave, as min and max do with a stride of 8.
    auto array = [&](const std::string& name, u32 base, u32 stride, u32 count, Width w) {
        for (u32 k = 0; k < count; k++)
            Add(n, name + "." + std::to_string(k), base + stride * k, w);
    };
    switch (n->type) {
    case 0:
        Add(n, "flag", 16, W32);
        n->size = 20;
        break;
    case 1:
        Add(n, "count", 16, U8);
        array("value", 20, 4, c, W32);
        n->size = 20 + 4 * c;
        break;
    case 2:
        Add(n, "value", 24, W32);
        n->size = 28;
        break;
    case 3:
        Add(n, "flag", 0, W32);
        n->size = 4;
        break;
    case 4:
        Add(n, "request", 12, W32);
        n->size = 16;
        break;
    case 5:
    case 38: {
        bool ctl = n->type == 38;
        u32 base = ctl ? 16 : 12;
        Add(n, "ranges", ctl ? 12 : 8, U8);
        Add(n, "count", ctl ? 13 : 9, U8);
        if (n->ranges) {
            array("min", base, 8, c, W32);
            array("max", base + 4, 8, c, W32);
        }
        // The words after the ranges move with them. A call node with count=2 and ranges=1 has min
        // and max pairs at 12 to 27, so t = 12 + 16 = 28: trigger at 28, arguments at 32 and 36,
        // size 40. Without ranges the trigger is at 12.
        u32 t = base + (n->ranges ? 8 * c : 0);
        if (ctl) {
            Add(n, "instance", 8, W32);
            Add(n, "create", t, W32);
            Add(n, "destroy", t + 4, W32);
            array("member", t + 8, 4, c, W32);
            n->size = t + 8 + 4 * c;
        } else {
            Add(n, "trigger", t, W32);
            array("arg", t + 4, 4, c, W32);
            n->size = t + 4 + 4 * c;
        }
        break;
    }
    case 6:
        Add(n, "min", 0, W32), Add(n, "max", 4, W32), Add(n, "value", 8, W32), Add(n, "step", 12, U8);
        Add(n, "trigger", 16, W32), Add(n, "set", 20, W32);
        n->size = 24;
        break;
    case 7:
        Add(n, "min", 0, W32), Add(n, "range", 4, W32), Add(n, "value", 8, W32), Add(n, "trigger", 12, W32);
        n->size = 16;
        break;
    case 8: {
        // The trigger word must follow the entries on a 4-byte boundary. Five entries of width 1
        // end at 21 and round up to 24; five of width 2 end at 26 and round up to 28. Defaults
        // stores the resulting offset in trigoffset.
        u32 w = n->width == 1 ? 1 : 2, trig = (16 + w * c + 3) & ~3u;
        Add(n, "trigoffset", 0, U16), Add(n, "width", 2, U8), Add(n, "wrapped", 3, U8),
            Add(n, "base", 4, W32);
        Add(n, "position", 8, U16), Add(n, "count", 10, U16), Add(n, "value", 12, W32);
        array("entry", 16, w, c, w == 1 ? U8 : U16);
        Add(n, "trigger", trig, W32);
        n->size = trig + 4;
        break;
    }
    case 9:
        Add(n, "base", 4, W32), Add(n, "count", 8, W32), Add(n, "value", 12, W32), Add(n, "trigger", 16, W32);
        n->size = 20;
        break;
    case 10:
        Add(n, "lo1", 0, W32), Add(n, "hi1", 4, W32), Add(n, "lo2", 8, W32), Add(n, "hi2", 12, W32);
        Add(n, "latched", 16, U8), Add(n, "output", 17, U8), Add(n, "input", 20, W32);
        n->size = 24;
        break;
    case 11:
        Add(n, "elapsed", 0, F32), Add(n, "output", 4, U8), Add(n, "trigger", 8, W32),
            Add(n, "delay", 12, W32);
        n->size = 16;
        break;
    case 12:
        Add(n, "trigoffset", 0, U16), Add(n, "count", 2, U8), Add(n, "value", 4, W32);
        array("values", 8, 4, c, W32);
        array("trigger", 8 + 4 * c, 4, c, W32);
        n->size = 8 + 8 * c;
        break;
    case 13:
    case 19:
    case 20:
    case 22:
        Add(n, "count", 0, U8);
        array("input", 4, 4, c, W32);
        n->size = 4 + 4 * c;
        break;
    case 14:
        Add(n, "modeoffset", 0, U16), Add(n, "previous", 2, U8), Add(n, "segment", 3, U8);
        Add(n, "left", 4, F32), Add(n, "step", 8, F32), Add(n, "value", 12, F32), Add(n, "count", 16, U8);
        Add(n, "release", 18, U16), Add(n, "start", 20, F32);
        // Each segment is a duration and target pair of 8 bytes. With count=2 the pairs fill 24 to
        // 39, mode lands at 40 and the size is 44; modeoffset has to hold that 40, which Defaults
        // sees to.
        array("duration", 24, 8, c, F32);
        array("target", 28, 8, c, F32);
        Add(n, "mode", 24 + 8 * c, W32);
        n->size = 28 + 8 * c;
        break;
    case 15:
        Add(n, "last", 4, W32), Add(n, "value", 8, W32), Add(n, "input", 12, W32);
        n->size = 16;
        break;
    case 16:
        Add(n, "inoffset", 0, U16), Add(n, "length", 2, U16), Add(n, "write", 4, U16), Add(n, "read", 6, U16);
        Add(n, "lastdelay", 8, W32);
        // The history slots sit between the fixed part and the two inputs, so both inputs move
        // with the length: for length=4 the slots fill 12 to 27, input is at 28 and delay at 32.
        // inoffset records where input ended up.
        array("slot", 12, 4, n->length, W32);
        Add(n, "input", 12 + 4 * n->length, W32), Add(n, "delay", 16 + 4 * n->length, W32);
        n->size = 20 + 4 * n->length;
        break;
    case 17:
    case 21:
    case 30:
        Add(n, "count", 0, U8);
        // These three types share one layout and differ in the name and meaning of the word at 4.
        // For type 21 it is a float, so "factor=2" is stored as 2.0.
        Add(n, n->type == 17 ? "select" : n->type == 21 ? "factor" : "max", 4, n->type == 21 ? F32 : W32);
        array("input", 8, 4, c, W32);
        n->size = 8 + 4 * c;
        break;
    case 18:
        Add(n, "count", 0, U8), Add(n, "previous", 2, U16), Add(n, "select", 4, W32), Add(n, "value", 8, W32);
        array("output", 12, 4, c, W32);
        n->size = 12 + 4 * c;
        break;
    case 27: {
        Add(n, "handle", 8, W32), Add(n, "current", 12, U8), Add(n, "previous", 13, U8);
        Add(n, "params", 14, U8), Add(n, "time", 15, U8), Add(n, "kind", 16, U8), Add(n, "extras", 17, U8);
        Add(n, "select", 20, W32), Add(n, "state", 24, W32);
        // Each parameter takes 12 bytes: its index, the applied value and the input. With
        // params=2, times=1 and extras=1, t starts at 52, remaining and played take 52 and 56, the
        // extra word is at 60 and the size is 64.
        for (u32 k = 0; k < n->params; k++) {
            Add(n, "index." + std::to_string(k), 28 + 12 * k, U8);
            Add(n, "applied." + std::to_string(k), 32 + 12 * k, W32);
            Add(n, "param." + std::to_string(k), 36 + 12 * k, W32);
        }
        u32 t = 28 + 12 * n->params;
        if (n->time) {
            Add(n, "remaining", t, W32), Add(n, "played", t + 4, W32);
            t += 8;
        }
        array("extra", t, 4, n->extras, W32);
        n->size = t + 4 * n->extras;
        break;
    }
    case 28:
        Add(n, "waveform", 0, U8), Add(n, "phase", 4, F32), Add(n, "period", 8, W32),
            Add(n, "amplitude", 12, W32);
        n->size = 16;
        break;
    case 29:
        Add(n, "value", 0, F32), Add(n, "step", 4, F32), Add(n, "lasttarget", 8, W32),
            Add(n, "lasttime", 12, W32);
        Add(n, "time", 16, W32), Add(n, "rate", 20, W32), Add(n, "target", 24, W32);
        n->size = 28;
        break;
    case 31:
    case 32:
    case 35:
        Add(n, n->type == 31 ? "min" : n->type == 32 ? "max" : "factor", 0, n->type == 35 ? F32 : W32);
        Add(n, "a", 4, W32), Add(n, "b", 8, W32);
        n->size = 12;
        break;
    case 37:
        Add(n, "count", 24, U8), Add(n, "called", 25, U8);
        array("arg", 28, 4, c, W32);
        n->size = 28 + 4 * c;
        break;
    case 39:
        Add(n, "min", 8, W32), Add(n, "max", 12, W32), Add(n, "last", 16, W32), Add(n, "input", 20, W32);
        n->size = 24;
        break;
    // An unlisted type number falls in here as well, so a new type with another shape needs its
    // own case above.
    default: // two-input arithmetic
        Add(n, "a", 0, W32), Add(n, "b", 4, W32);
        n->size = 8;
        break;
    }
}

// Initial values a fresh node needs to behave (idle timers, never-seen inputs).
void Defaults(Node* n) {
    // Defaults go to the front of the list. LayOutBank stores the values in list order and a later
    // one overwrites an earlier one, so a value given in the description wins over its default.
    auto set = [&](const char* f, const char* v) { n->values.insert(n->values.begin(), {f, v}); };
    switch (n->type) {
    case 1:
    case 5:
    case 12:
    case 13:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 30:
    case 37:
    case 38:
        set("count", std::to_string(n->count).c_str());
        if (n->type == 5 || n->type == 38) set("ranges", n->ranges ? "1" : "0");
        if (n->type == 21) set("factor", "1.0");
        break;
    case 3:
        set("flag", "1");
        break;
    // The state carries its own entry count, entry width and trigger offset. They come from the
    // values Layout used, so the stored numbers agree with the actual field positions.
    case 8:
        set("count", std::to_string(n->count).c_str());
        set("width", std::to_string(n->width).c_str());
        set("trigoffset", std::to_string(n->fields["trigger"].offset).c_str());
        break;
    case 11:
        set("elapsed", "-1.0");
        break;
    // The release default of -1 is parsed to a 32-bit word of ones and then stored in a 16-bit
    // field, where it becomes 0xFFFF.
    case 14:
        set("count", std::to_string(n->count).c_str());
        set("modeoffset", std::to_string(n->fields["mode"].offset).c_str());
        set("release", "-1");
        break;
    // The lowest 32-bit integer serves as a last input that ordinary inputs do not match, so the
    // first real input counts as a change. An input of exactly that value would not.
    case 15:
        set("last", "-2147483648");
        break;
    case 16:
        set("length", std::to_string(n->length).c_str());
        set("inoffset", std::to_string(n->fields["input"].offset).c_str());
        set("lastdelay", "-2147483648");
        break;
    case 27:
        set("params", std::to_string(n->params).c_str());
        set("time", std::to_string(n->time).c_str());
        set("extras", std::to_string(n->extras).c_str());
        set("kind", "255");
        break;
    case 29:
        set("rate", "4096");
        set("lasttarget", "-2147483648");
        break;
    case 39:
        set("last", "-2147483648");
        set("min", "-2147483648");
        set("max", "2147483647");
        break;
    default:
        break;
    }
    // The triggers of this type are an array, so there is no plain "trigger" field to look up. The
    // offset is computed as in Layout: 8 + 4 x 3 = 20 for three states.
    if (n->type == 12) set("trigoffset", std::to_string(8 + 4 * n->count).c_str());
}

bool Fail(s32 line, const std::string& why, std::string* err) {
    *err = "line " + std::to_string(line) + ": " + why;
    return false;
}

bool Num(const std::string& s, s64* v) {
    return ParseInt(s, v);
}

// key=value words of a statement from index i.
std::map<std::string, std::string> Options(const Line& l, size_t i) {
    // Splitting at the first '=' leaves later ones in the value. A bare word gets an empty value,
    // and a repeated key keeps its last value.
    std::map<std::string, std::string> o;
    for (; i < l.words.size(); i++) {
        size_t eq = l.words[i].find('=');
        if (eq == std::string::npos)
            o[l.words[i]] = "";
        else
            o[l.words[i].substr(0, eq)] = l.words[i].substr(eq + 1);
    }
    return o;
}

// An empty string yields an empty list and a trailing comma adds nothing, but "1,,2" yields an
// empty middle item, which is then left to the number parser.
std::vector<std::string> List(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ','))
        out.push_back(item);
    return out;
}

bool Value(const std::string& s, Width w, u32* out) {
    // A decimal point selects the float form even for a W32 field, since such a word can hold
    // either: "1.0" becomes 0x3F800000, while "1" stays the integer 1.
    if (w == F32 || s.find('.') != std::string::npos) {
        char* end = nullptr;
        f32 f = std::strtof(s.c_str(), &end);
        // Both tests are needed. Leftover characters such as the x in "1.5x" stop the parse short
        // of the terminator, but an empty string leaves end on the terminator and would otherwise
        // pass as 0.
        if (*end || s.empty()) return false;
        std::memcpy(out, &f, 4);
        return true;
    }
    // Parsing in 64 bits accepts both signed and unsigned 32-bit spellings; "-1" and "4294967295"
    // give the same word.
    s64 v;
    if (!ParseInt(s, &v)) return false;
    *out = u32(v);
    return true;
}

// Floats take the 32-bit path, as Value has already turned them into their bit pattern.
void Put(std::vector<u8>* b, size_t at, Width w, u32 v) {
    switch (w) {
    case U8:
        PutU8(b, at, v);
        break;
    case U16:
        PutU16(b, at, v);
        break;
    default:
        PutU32(b, at, v);
        break;
    }
}

// Builds the data a node points at: a table, weights or a sample list.
bool NodeData(Node* n, std::map<std::string, std::string>& o, s32 line, std::string* err) {
    // Types 15, 9 and 27 get data here; the others leave pointer false and LayOutBank passes over
    // them. Looking up an absent option with [] adds an empty key to o, which the caller removes
    // for these same three types.
    std::vector<u8>& d = n->data;
    if (n->type == 15) {
        std::vector<std::string> e = List(o["entries"]);
        u32 type = o.count("entrytype") ? u32(std::stoul(o["entrytype"])) : 4;
        u32 w = type == 1 ? 1 : type == 2 ? 2 : 4;
        // The table has a 16-byte head (type, entry count, lo, hi, scale) with the entries packed
        // behind it. Five entries of type 2 take 16 + 10 = 26 bytes.
        d.assign(16 + w * e.size(), 0);
        PutU8(&d, 0, type);
        PutU16(&d, 2, u32(e.size()));
        u32 v;
        if (!Value(o.count("lo") ? o["lo"] : "0", W32, &v)) return Fail(line, "bad lo", err);
        PutU32(&d, 4, v);
        if (!Value(o.count("hi") ? o["hi"] : "0", W32, &v)) return Fail(line, "bad hi", err);
        PutU32(&d, 8, v);
        if (!Value(o.count("scale") ? o["scale"] : "1.0", F32, &v)) return Fail(line, "bad scale", err);
        PutU32(&d, 12, v);
        for (size_t k = 0; k < e.size(); k++) {
            s64 x;
            if (!Num(e[k], &x)) return Fail(line, "bad table entry", err);
            Put(&d, 16 + w * k, w == 1 ? U8 : w == 2 ? U16 : W32, u32(x));
        }
        // Word 0 of the node's state receives the table's position. Layout gives that word no
        // name, so a description cannot assign it.
        n->pointer = true;
        n->ptrField = 0;
    } else if (n->type == 9) {
        std::vector<std::string> e = List(o["weights"]);
        // The weights are single bytes behind a 16-byte head that stays zero here, so the k-th
        // weight is at 16 + k.
        d.assign(16 + e.size(), 0);
        for (size_t k = 0; k < e.size(); k++) {
            s64 x;
            if (!Num(e[k], &x)) return Fail(line, "bad weight", err);
            d[16 + k] = u8(x);
        }
        // The count comes from the number of weights, not from a count option. It goes in as a
        // field value because Layout has already run and this type's size does not depend on it.
        n->values.push_back({"count", std::to_string(e.size())});
        n->pointer = true;
        n->ptrField = 0;
    } else if (n->type == 27) {
        // samples=KIND:INDEX (bank sounds) or KIND:PRIORITY:FIRST:LOOP (streams)
        std::vector<std::string> e = o.count("samples") ? List(o["samples"]) : std::vector<std::string>();
        // The list is a 4-byte count followed by 12-byte entries. A player without samples still
        // gets a list, with a count of 0, so its pointer word is filled in either case.
        d.assign(4 + 12 * e.size(), 0);
        PutU32(&d, 0, u32(e.size()));
        for (size_t k = 0; k < e.size(); k++) {
            std::vector<std::string> parts;
            std::stringstream ss(e[k]);
            std::string p;
            while (std::getline(ss, p, ':'))
                parts.push_back(p);
            // At most four parts are parsed, which keeps x in bounds. An entry with more parts is
            // refused below, where the number of parts picks the form.
            s64 x[4] = {};
            for (size_t j = 0; j < parts.size() && j < 4; j++)
                if (!Num(parts[j], &x[j])) return Fail(line, "bad sample entry '" + e[k] + "'", err);
            size_t at = 4 + 12 * k;
            PutU8(&d, at, u32(x[0]));
            // In the short form the index goes to byte 4 of the entry and bytes 1 and 8 stay zero.
            // In the long form byte 1 is the priority, and the words at 4 and 8 are the first and
            // loop entries.
            if (parts.size() == 2) {
                PutU32(&d, at + 4, u32(x[1]));
            } else if (parts.size() == 4) {
                PutU8(&d, at + 1, u32(x[1]));
                PutU32(&d, at + 4, u32(x[2]));
                PutU32(&d, at + 8, u32(x[3]));
            } else {
                return Fail(line, "a sample entry is KIND:INDEX or KIND:PRIORITY:FIRST:LOOP", err);
            }
        }
        n->pointer = true;
        n->ptrField = 4;
    }
    return true;
}

// at is the position of the name, the word after "bind". Three words must remain from there, which
// is checked before they are read.
bool ParseBinding(const Line& l, size_t at, u32 kind, Binding* b, std::string* err) {
    if (at + 3 > l.words.size()) return Fail(l.number, "expected NAME SYSCRC CRC", err);
    b->kind = kind;
    b->name = l.words[at];
    if (!Num(l.words[at + 1], &b->sys) || !Num(l.words[at + 2], &b->crc))
        return Fail(l.number, "bad checksum", err);
    return true;
}

// A reference ID.FIELD to a 32-bit field: its instance offset.
bool Ref(const Module& m, const std::string& ref, s32 line, u32* off, std::string* err) {
    // The split is at the first dot because array fields contain one too: "mix.input.2" means
    // field "input.2" of node "mix". A node whose own id contains a dot therefore cannot be
    // referenced.
    size_t dot = ref.find('.');
    if (dot == std::string::npos) return Fail(line, "expected ID.FIELD, not '" + ref + "'", err);
    std::string id = ref.substr(0, dot), field = ref.substr(dot + 1);
    for (const Node& n : m.nodes) {
        if (n.id != id) continue;
        auto f = n.fields.find(field);
        if (f == n.fields.end()) return Fail(line, "node '" + id + "' has no field '" + field + "'", err);
        // Steps move whole 32-bit words, so a reference to a byte or halfword field would also
        // touch its neighbours.
        if (f->second.width != W32 && f->second.width != F32)
            return Fail(line, "'" + ref + "' is not a 32-bit field", err);
        *off = n.offset + f->second.offset;
        return true;
    }
    return Fail(line, "no node '" + id + "'", err);
}

// The order of the passes matters: offsets come first because steps store them, and the
// descriptors are reserved before the templates they point to and filled in later. Header words
// are patched as each section's position becomes known. On failure out holds an incomplete bank
// and must not be used.
bool LayOutBank(std::vector<Module>& modules, const std::vector<std::vector<u8>>& soundBanks,
                std::vector<u8>* out, std::string* err) {
    std::vector<u8>& b = *out;
    b.assign(kHeader, 0);
    std::memcpy(b.data(), kBankMagic, 4);
    PutU16(&b, 10, u32(modules.size()));
    // Instances: the engine's 24 bytes, the inputs in their order, then the program's nodes.
    for (Module& m : modules) {
        u32 at = 24;
        // The order is destructor, global, classdata, function, whatever the order in the
        // description. Nodes of one type keep their described order.
        static const s32 kInputOrder[4] = {0, 2, 1, 37};
        s32 singles[2] = {0, 0};
        for (s32 t : kInputOrder)
            for (Node& n : m.nodes)
                if (n.type == t) {
                    // The counter is raised only for its own type and yields its old value, so the
                    // first such node passes and the second is refused.
                    if ((t == 0 && singles[0]++) || (t == 1 && singles[1]++))
                        return Fail(0, "module '" + m.name + "' has two " + kTypes[t] + " inputs", err);
                    n.offset = at;
                    at += (n.size + 3) & ~3u;
                }
        // This filter must name exactly the types in kInputOrder. A type missing from both would
        // keep offset 0 and overlap the engine's bytes, and one in both would be placed twice.
        for (Node& n : m.nodes)
            if (n.type != 0 && n.type != 1 && n.type != 2 && n.type != 37) {
                n.offset = at;
                at += (n.size + 3) & ~3u;
            }
        // Steps hold instance offsets in 16 bits and 0xFFFF stands for "no result", so the limit
        // keeps real offsets distinct from that mark.
        if (at > 0xFFFE) return Fail(0, "module '" + m.name + "' is larger than 65534 bytes", err);
        m.size = at;
    }
    // Code: each module's steps and its end step.
    std::vector<u32> entries, fixups, relocs;
    for (Module& m : modules) {
        // Positions in the bank count from its first byte, header included. The entry is noted
        // before the steps are appended and later goes into the descriptor at 40.
        entries.push_back(u32(b.size()));
        for (const Step& s : m.steps) {
            size_t pc = b.size();
            b.resize(pc + kStep, 0);
            PutU16(&b, pc, s.op);
            // A run step without "->" keeps 0xFFFF as its result.
            u32 state = 0, result = 0xFFFF;
            if (s.op == kOpRun) {
                const Node* n = nullptr;
                for (const Node& x : m.nodes)
                    if (x.id == s.a) n = &x;
                if (!n) return Fail(s.line, "no node '" + s.a + "'", err);
                state = n->offset;
                PutU16(&b, pc + 2, 0);
                PutU16(&b, pc + 6, u32(n->type));
                // The halfword after the op is written as zero and its position is listed for the
                // fix-up table. A run step at 88 is listed as 90, with its state offset at 92, its
                // type at 94 and its result at 96.
                fixups.push_back(u32(pc + 2));
                if (!s.b.empty() && !Ref(m, s.b, s.line, &result, err)) return false;
            } else {
                // A copy uses the same two slots as a run: the source takes the state slot and the
                // destination the result slot. It gets no fix-up entry.
                if (!Ref(m, s.a, s.line, &state, err) || !Ref(m, s.b, s.line, &result, err)) return false;
            }
            PutU16(&b, pc + 4, state);
            PutU16(&b, pc + 8, result);
        }
        // The end step is 12 zero bytes, and its op of 0 is neither run nor copy. A module without
        // steps still gets one.
        b.resize(b.size() + kStep, 0);
    }
    PutU32(&b, 20, u32(b.size()));
    // Descriptors.
    PutU32(&b, 28, u32(b.size()));
    std::vector<u32> descs;
    for (const Module& m : modules) {
        u32 players = 0, controls = 0;
        for (const Node& n : m.nodes)
            players += n.type == 27, controls += n.type == 38;
        descs.push_back(u32(b.size()));
        // A descriptor is 60 bytes plus one word per player and per control node, so one player
        // and two controls make 72. All of them are reserved together, which keeps them contiguous
        // ahead of the first template.
        b.resize(b.size() + 60 + 4 * players + 4 * controls, 0);
    }
    // at is the bank position that the binding belongs to: a module's descriptor plus 4, or the
    // start of a node's state in its template.
    struct Bind {
        u32 at;
        Binding b;
    };
    std::vector<Bind> binds;
    for (size_t i = 0; i < modules.size(); i++) {
        Module& m = modules[i];
        while (b.size() % 4)
            b.push_back(0);
        u32 templ = u32(b.size()), d = descs[i];
        b.resize(b.size() + m.size, 0);
        u32 players = 0, controls = 0, gv = 0, fn = 0, destroy = 0;
        bool hasDestroy = false, hasDtor = false, hasMember = false;
        for (const Node& n : m.nodes) {
            players += n.type == 27, controls += n.type == 38;
            gv += n.type == 2, fn += n.type == 37;
            hasDtor = hasDtor || n.type == 0;
            hasMember = hasMember || n.type == 1;
            // The descriptor has one slot for a destroy node, so with several the last one
            // described is recorded. The flag is separate from the offset so that absence is not
            // read from an offset value.
            if (n.type == 4) destroy = n.offset, hasDestroy = true;
        }
        if (!hasDestroy) return Fail(0, "module '" + m.name + "' has no destroy node", err);
        PutU16(&b, d + 30, u32(m.max));
        PutU16(&b, d + 32, gv);
        PutU16(&b, d + 34, fn);
        PutU8(&b, d + 36, players);
        PutU8(&b, d + 37, hasDtor);
        PutU8(&b, d + 38, hasMember);
        PutU8(&b, d + 39, controls);
        PutU32(&b, d + 40, entries[i]);
        PutU32(&b, d + 44, templ);
        PutU32(&b, d + 48, m.size);
        PutU32(&b, d + 52, destroy);
        // The module itself is bound as a class under its own name and checksums, ahead of the
        // bindings of its nodes.
        binds.push_back({d + 4, Binding{1, m.name, m.sys, m.crc}});
        u32 p = 0, c = 0;
        for (const Node& n : m.nodes) {
            if (n.type == 27) PutU32(&b, d + 60 + 4 * p++, n.offset);
            // Control offsets follow all player offsets, so the full player count from the first
            // loop is needed here. With two players the first control entry is at d + 68.
            if (n.type == 38) PutU32(&b, d + 60 + 4 * players + 4 * c++, n.offset);
            for (const auto& kv : n.values) {
                // at() finds every name, because BuildBank has checked the whole list, defaults
                // included, against the layout. What can still fail is the text of a value, such
                // as the empty one left by a bare word.
                const Field& f = n.fields.at(kv.first);
                u32 v;
                if (!Value(kv.second, f.width, &v))
                    return Fail(0, "bad value '" + kv.second + "' for " + n.id + "." + kv.first, err);
                Put(&b, templ + n.offset + f.offset, f.width, v);
            }
            if (n.hasBind) binds.push_back({templ + n.offset, n.bind});
        }
        // What the nodes point at.
        for (const Node& n : m.nodes) {
            if (!n.pointer) continue;
            while (b.size() % 4)
                b.push_back(0);
            u32 at = u32(b.size());
            b.insert(b.end(), n.data.begin(), n.data.end());
            // The pointer word holds a position counted from the start of the bank, and the word's
            // own position goes into the relocation list. A pointer missing from that list would
            // have no entry telling a loader to adjust it.
            PutU32(&b, templ + n.offset + n.ptrField, at);
            relocs.push_back(templ + n.offset + n.ptrField);
        }
    }
    // Interface records and the three tables.
    std::vector<u32> records;
    // A record is two 16-bit checksums and a zero-terminated name. A four-letter name takes 4 + 4
    // + 1 = 9 bytes, so the next record starts 12 further on. records keeps the order of binds,
    // and the binding table pairs them by index.
    for (const Bind& x : binds) {
        while (b.size() % 4)
            b.push_back(0);
        records.push_back(u32(b.size()));
        size_t at = b.size();
        b.resize(at + 4, 0);
        PutU16(&b, at, u32(x.b.sys));
        PutU16(&b, at + 2, u32(x.b.crc));
        b.insert(b.end(), x.b.name.begin(), x.b.name.end());
        b.push_back(0);
    }
    // A table is a count followed by 32-bit positions, and its own position goes into the given
    // header word. The writes begin at the buffer's end, so they rely on PutU32 growing the
    // vector.
    auto table = [&](u32 field, const std::vector<u32>& v) {
        while (b.size() % 4)
            b.push_back(0);
        PutU32(&b, field, u32(b.size()));
        size_t at = b.size();
        PutU32(&b, at, u32(v.size()));
        for (size_t k = 0; k < v.size(); k++)
            PutU32(&b, at + 4 + 4 * k, v[k]);
    };
    // Sorting keeps the relocation table ascending by position. The fix-ups need no sort, as the
    // steps were appended in rising order.
    std::sort(relocs.begin(), relocs.end());
    table(48, fixups);
    table(52, relocs);
    while (b.size() % 4)
        b.push_back(0);
    // The binding table is written by hand because its entries are 12 bytes: the place to bind,
    // the interface record and a kind byte. With bt = 400 and k = 1 the entry starts at 416 and
    // its kind byte is at 424.
    PutU32(&b, 56, u32(b.size()));
    size_t bt = b.size();
    PutU32(&b, bt, u32(binds.size()));
    for (size_t k = 0; k < binds.size(); k++) {
        PutU32(&b, bt + 4 + 12 * k, binds[k].at);
        PutU32(&b, bt + 8 + 12 * k, records[k]);
        PutU8(&b, bt + 12 + 12 * k, binds[k].b.kind == 0 ? 0 : binds[k].b.kind == 1 ? 1 : 2);
        // This is the last byte of the 12-byte entry. Writing it completes the entry, so the next
        // position taken from the buffer's size lies past the padding.
        PutU8(&b, bt + 15 + 12 * k, 0);
    }
    // This size is taken before the sound banks are appended, so it covers everything up to the
    // binding table and none of their bytes.
    PutU32(&b, 24, u32(b.size()));
    PutU32(&b, 64, 0xFFFFFFFFu);
    PutU32(&b, 68, 0xFFFFFFFFu);
    // Each sound bank starts on a 32-byte boundary and has a pair of header words, its position
    // and the word at offset 8 of its image. Two pairs fill 32 to 47; a third would overwrite the
    // table positions from 48 on, hence the limit in BuildBank.
    for (size_t k = 0; k < soundBanks.size(); k++) {
        while (b.size() % 32)
            b.push_back(0);
        PutU32(&b, 32 + 8 * k, u32(b.size()));
        PutU32(&b, 36 + 8 * k, GetU32(soundBanks[k], 8));
        b.insert(b.end(), soundBanks[k].begin(), soundBanks[k].end());
    }
    // Unread header bytes carry our magic.
    for (size_t k = 4; k < 10; k++)
        b[k] = u8(kBankMagic[k % 4]);
    // These two copies fill bytes 12 to 19, and the loop before them stops at 10 because the
    // module count is stored there. Neither may spread into a header word set earlier.
    std::memcpy(b.data() + 12, kBankMagic, 4);
    std::memcpy(b.data() + 16, kBankMagic, 4);
    return true;
}

} // namespace

bool BuildBank(const std::vector<Line>& lines, const std::string& baseDir, std::vector<u8>* out,
               std::string* err) {
    std::vector<std::vector<u8>> soundBanks;
    std::vector<Module> modules;
    // Reading starts at the second line; the first is not looked at here. A line must have at
    // least one word, since words[0] is read without a test.
    for (size_t i = 1; i < lines.size(); i++) {
        const Line& l = lines[i];
        const std::string& w = l.words[0];
        if (w == "soundbank") {
            // The limit is tested before the file is opened, so a third bank is refused whatever
            // its name is.
            if (l.words.size() != 2 || soundBanks.size() == 2)
                return Fail(l.number, "expected soundbank FILE (two at most)", err);
            std::ifstream f(baseDir + "/" + l.words[1]);
            if (!f) return Fail(l.number, "cannot read " + l.words[1], err);
            std::string text((std::istreambuf_iterator<char>(f)), {});
            std::vector<u8> img;
            std::string why;
            // The nested description resolves its own files against the same folder. Its error is
            // wrapped with the line of the soundbank statement, so both places can be found.
            if (!SndBankBuild(text, baseDir, &img, &why)) return Fail(l.number, l.words[1] + ": " + why, err);
            soundBanks.push_back(img);
            continue;
        }
        if (w == "module") {
            Module m;
            if (l.words.size() < 4) return Fail(l.number, "expected module NAME SYSCRC CRC [max=N]", err);
            m.name = l.words[1];
            if (!Num(l.words[2], &m.sys) || !Num(l.words[3], &m.crc))
                return Fail(l.number, "bad checksum", err);
            auto o = Options(l, 4);
            // max keeps its default when the option is absent. Later nodes and steps belong to
            // this module until the next module statement.
            if (o.count("max") && !Num(o["max"], &m.max)) return Fail(l.number, "bad max", err);
            modules.push_back(m);
            continue;
        }
        if (modules.empty()) return Fail(l.number, "'" + w + "' outside a module", err);
        Module& m = modules.back();
        // "node" and "input" are treated alike. LayOutBank decides from the type whether a node
        // goes among the inputs.
        if (w == "node" || w == "input") {
            // node ID TYPE [count=N ranges=1 width=1 length=N params=N times=1 extras=N] [FIELD=VALUE...]
            // [bind NAME SYS CRC]
            if (l.words.size() < 3) return Fail(l.number, "expected node ID TYPE", err);
            Node n;
            n.id = l.words[1];
            for (s32 t = 0; t < 40; t++)
                if (l.words[2] == kTypes[t]) n.type = t;
            if (n.type < 0) return Fail(l.number, "unknown node type '" + l.words[2] + "'", err);
            // Ids need to be unique within one module only, since references are looked up in the
            // module that contains the step.
            for (const Node& other : m.nodes)
                if (other.id == n.id) return Fail(l.number, "node '" + n.id + "' named twice", err);
            size_t end = l.words.size();
            for (size_t k = 3; k < l.words.size(); k++)
                if (l.words[k] == "bind") {
                    // A global or setglobal binds to a variable (0), a control node to a class (1)
                    // and other types to a function (2).
                    u32 kind = n.type == 2 || n.type == 39 ? 0 : n.type == 38 ? 1 : 2;
                    if (!ParseBinding(l, k + 1, kind, &n.bind, err)) return false;
                    n.hasBind = true;
                    end = k;
                    break;
                }
            // The options end at the word "bind", so the name and checksums behind it are not
            // mistaken for field values.
            Line opts{l.number, std::vector<std::string>(l.words.begin(), l.words.begin() + s64(end))};
            auto o = Options(opts, 3);
            s64 v;
            // A missing option keeps the node's default and counts as success. A used one is
            // erased, or it would be taken for a field below. The option is "times" because "time"
            // is itself a field name, as in the ramp.
            auto take = [&](const char* k, u32* dst) {
                if (!o.count(k)) return true;
                if (!Num(o[k], &v) || v < 0 || v > 65535) return false;
                *dst = u32(v);
                o.erase(k);
                return true;
            };
            if (!take("count", &n.count) || !take("ranges", &n.ranges) || !take("width", &n.width) ||
                !take("length", &n.length) || !take("params", &n.params) || !take("times", &n.time) ||
                !take("extras", &n.extras))
                return Fail(l.number, "bad count", err);
            // These counts are kept in byte fields, so 255 is the most they can hold. length is 16
            // bits wide and exempt, but a long delay line can still exceed the instance limit in
            // LayOutBank.
            if (n.count > 255 || n.params > 255 || n.extras > 255)
                return Fail(l.number, "a count above 255", err);
            // Layout comes first because the later steps need its result: Defaults reads field
            // offsets from it, and the name check compares against its field list.
            Layout(&n);
            if (!NodeData(&n, o, l.number, err)) return false;
            // The data options are already used up and are not fields, so they are removed. On
            // other node types they stay in o, and the check below then reports them as unknown
            // fields.
            for (const char* k : {"entries", "entrytype", "lo", "hi", "scale", "weights", "samples"})
                if (n.type == 15 || n.type == 9 || n.type == 27) o.erase(k);
            Defaults(&n);
            // Described values are appended behind the defaults, which is what makes them win when
            // the template is filled.
            for (auto& kv : o)
                n.values.push_back(kv);
            for (auto& kv : n.values)
                if (!n.fields.count(kv.first))
                    return Fail(l.number,
                                "node type '" + std::string(kTypes[n.type]) + "' has no field '" + kv.first +
                                    "'",
                                err);
            m.nodes.push_back(n);
            continue;
        }
        if (w == "run" || w == "copy") {
            Step s{w == "run" ? kOpRun : kOpCopy, 0, "", "", l.number};
            // Without a target the result reference stays empty, which LayOutBank turns into
            // 0xFFFF. The arrow must stand as a word of its own, with spaces around it.
            if (l.words.size() == 2 && w == "run") {
                s.a = l.words[1];
            } else if (l.words.size() == 4 && l.words[2] == "->") {
                s.a = l.words[1];
                s.b = l.words[3];
            } else {
                return Fail(
                    l.number,
                    w == "run" ? "expected run ID [-> ID.FIELD]" : "expected copy ID.FIELD -> ID.FIELD", err);
            }
            // The ids are not looked up yet, so a step may name a node that is described further
            // down in the same module.
            m.steps.push_back(s);
            continue;
        }
        return Fail(l.number, "unknown statement '" + w + "'", err);
    }
    return LayOutBank(modules, soundBanks, out, err);
}

} // namespace sndevent
