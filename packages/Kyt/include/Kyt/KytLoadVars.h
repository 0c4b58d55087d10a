// The script class KytLoadVars.
#pragma once

class KytLoadVars {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
};
