# Writes a C++ source that carries a file's bytes, for small build products
# the executable must hold (the window agent JAR).
# Usage: cmake -DINPUT=<file> -DOUTPUT=<source> -DNAMESPACE=<ns> -DNAME=<symbol> -P embed_bytes.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Line breaks every 32 bytes keep the generated file readable by tools.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from ${INPUT}; do not edit.
#include <cstddef>
#include <string_view>

namespace ${NAMESPACE} {
namespace {
const unsigned char ${NAME}_bytes[] = {
${bytes}
};
}  // namespace
extern const std::string_view ${NAME}(reinterpret_cast<const char*>(${NAME}_bytes), ${size});
}  // namespace ${NAMESPACE}
")
