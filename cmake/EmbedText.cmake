# Turns a text file into a C++ source that defines one function returning its bytes:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DFUNCTION=<name> -DHEADER=<include> -P EmbedText.cmake
# The bytes become a constant array, so the program does no work for them at start.
foreach(_var INPUT OUTPUT NAMESPACE FUNCTION HEADER)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "EmbedText.cmake needs -D${_var}=...")
  endif()
endforeach()

file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _digits)
math(EXPR _size "${_digits} / 2")
# Sixteen bytes per line, each as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 _line)  # CMake's regular expressions have no {n}
string(REGEX REPLACE "(${_line})" "\\1\n    " _bytes "${_bytes}")
# The text is plain ASCII with line feeds: a byte above 0x7F or a carriage return is refused here
# rather than by the compiler's narrowing check.
if(_bytes MATCHES "0x[89a-f]" OR _bytes MATCHES "0x0d")
  message(FATAL_ERROR "${INPUT} must be plain ASCII text with line feeds only")
endif()

set(_source "// Generated from ${INPUT} by cmake/EmbedText.cmake; edit that file instead.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

namespace {

constexpr char kBytes[${_size} + 1] = {
    ${_bytes}0x00};

}  // namespace

std::string_view ${FUNCTION}() { return {kBytes, ${_size}}; }

}  // namespace ${NAMESPACE}
")

# Written only when it changed, so an unchanged text rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_source}")
