# Writes the bytes of IN as a C++ array NAME (u8, 16-byte aligned) with its
# size NAME_Size into OUT. Run as cmake -DIN=.. -DOUT=.. -DNAME=.. -P embed.cmake.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" body "${body}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include \"types.h\"\n"
  "alignas(16) u8 ${NAME}[${bytes}] = {\n${body}\n};\nextern const u32 ${NAME}Size = ${bytes};\n")
