// The collector: reference counting frees acyclic garbage at once; this
// frees cycles when the host asks and everything at shut-down.
#pragma once

class KytGC {
  public:
    static void Initialize() {}
    static void CleanUnreachable();
    static void CleanAll();
};
