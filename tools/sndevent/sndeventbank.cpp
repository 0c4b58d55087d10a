// Event-module banks from text.
#include "sndeventlib.h"

namespace sndevent {
bool BuildBank(const std::vector<Line>& lines, const std::string&, std::vector<u8>*, std::string* err) {
    *err = "line " + std::to_string(lines[0].number) + ": banks are not written yet";
    return false;
}
} // namespace sndevent
