// What a program linking the interface's neighbour doubles (neighbours.cpp)
// supplies: where their calls are logged and what drawing a transition does.
#pragma once

#include <string>

void NeighbourLog(const std::string& line);
void NeighbourTransDraw(void);
