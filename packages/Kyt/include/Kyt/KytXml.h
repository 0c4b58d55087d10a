// The script class KytXml.
#pragma once

class KytXml {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
};

class KytXmlNode {
  public:
    static void CleanNativeFunctions();
};
