// The script class KytScriptColour.
#pragma once

class KytScriptColour {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
};
