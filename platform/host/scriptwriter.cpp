// Controller-script writer for --input-record: a fixture writer whose output
// the headless run replays field for field (format in INPUT_SCRIPT.md).
#include "inputscript.h"

#include <cstdio>
#include <cstring>

namespace hostinput {
namespace {

std::string Pair(const char* key, s32 a, s32 b) {
    return std::string(" ") + key + "=" + std::to_string(a) + "," + std::to_string(b);
}

std::string Word(const char* key, u16 v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, " %s=0x%04X", key, v);
    return buf;
}

// Compares just the three values that Points writes out, over the whole array, including slots
// past the end of the written list.
bool SamePoints(const DPDObject* a, const DPDObject* b) {
    for (s32 i = 0; i < WPAD_MAX_DPD_OBJECTS; i++)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].size != b[i].size) return false;
    return true;
}

std::string Points(const DPDObject* obj) {
    std::string text;
    // The first object of size 0 ends the list, so a point in a later slot is not written.
    for (s32 i = 0; i < WPAD_MAX_DPD_OBJECTS && obj[i].size != 0; i++) {
        text += text.empty() ? "" : ";";
        text += std::to_string(obj[i].x) + "," + std::to_string(obj[i].y) + "," + std::to_string(obj[i].size);
    }
    // The dash makes the loss of all points a visible change; leaving the key out would mean the
    // points stay as they were.
    return " ir=" + (text.empty() ? std::string("-") : text);
}

} // namespace

// Writes what differs from m_State and moves m_State on in the same pass, so it has to run exactly
// once per field, in field order.
std::string ScriptWriter::FieldText(const Line& line) {
    std::string text;
    for (s32 i = 0; i < WPAD_MAX_CONTROLLERS; i++) {
        const RemoteLine& r = line.remote[i];
        // Without samples the channel compares equal to its own state and adds nothing; with
        // several, the last one stands for the field.
        RemoteSample now = r.samples.empty() ? m_State[i] : r.samples.back();
        RemoteSample& was = m_State[i];
        std::string keys;
        if (r.disconnect) keys += " disconnect";
        if (r.connect) keys += " connect";
        if (r.hasExt) keys += " ext=" + std::to_string(r.ext);
        if (now.button != was.button) keys += Word("btn", now.button);
        if (now.clButton != was.clButton) keys += Word("cbtn", now.clButton);
        if (std::memcmp(now.clLStick, was.clLStick, sizeof now.clLStick) != 0)
            keys += Pair("lstick", now.clLStick[0], now.clLStick[1]);
        if (std::memcmp(now.clRStick, was.clRStick, sizeof now.clRStick) != 0)
            keys += Pair("rstick", now.clRStick[0], now.clRStick[1]);
        if (std::memcmp(now.clTrigger, was.clTrigger, sizeof now.clTrigger) != 0)
            keys += Pair("trig", now.clTrigger[0], now.clTrigger[1]);
        if (!SamePoints(now.obj, was.obj)) keys += Points(now.obj);
        was = now;
        // A channel starts its part only when it has keys: button going to 0x0800 on channel 1
        // gives "r1 btn=0x0800".
        if (!keys.empty()) text += (text.empty() ? "r" : " r") + std::to_string(i) + keys;
    }
    if (line.power) text += text.empty() ? "power" : " power";
    // A field with nothing new still takes its line.
    return text.empty() ? "r0" : text;
}

void ScriptWriter::Field(const Line& line, std::string* out) {
    std::string text = FieldText(line);
    // A line with changes never repeats (its state is then unchanged); the
    // reader takes up to 1000000 a line.
    if (m_Repeat > 0 && m_Repeat < 1000000 && text == m_Pending) {
        m_Repeat++;
        return;
    }
    // A different text ends the run, so the held line goes out before the new one takes its place.
    // Three "r0" fields in a row leave as "*3 r0".
    Finish(out);
    m_Pending = text;
    m_Repeat = 1;
}

// Also to be called after the last field, as Field always holds one line back. A second call
// writes nothing, since m_Repeat is 0 by then.
void ScriptWriter::Finish(std::string* out) {
    if (m_Repeat == 0) return;
    if (m_Repeat > 1) *out += "*" + std::to_string(m_Repeat) + " ";
    *out += m_Pending + "\n";
    m_Repeat = 0;
}

} // namespace hostinput
