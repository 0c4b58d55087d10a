// The script class KytSound.
#pragma once

class KytSound {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
};
