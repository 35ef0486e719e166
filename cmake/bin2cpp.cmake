# cmake -DIN=file -DOUT=file.cpp -DNAME=symbol -P bin2cpp.cmake: writes the
# bytes of IN as `const uint8_t NAME[]` and `const size_t NAME_size`.
file(READ ${IN} _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(LENGTH "${_hex}" _len)
math(EXPR _len "${_len} / 2")
file(WRITE ${OUT} "// Generated from ${IN}.\n#include <cstddef>\n#include <cstdint>\n"
  "extern const uint8_t ${NAME}[] = {${_bytes}};\nextern const size_t ${NAME}_size = ${_len};\n")
