# cmake -DINPUT=<text file> -DOUTPUT=<cpp file> -DHEADER=<include> -DFUNCTION=<qualified name>
#       -P EmbedText.cmake
#
# Writes a C++ source that defines `std::string_view FUNCTION()` (declared in HEADER) as the
# bytes of the text file, so the program carries the file. The bytes are written as numbers,
# which no content of the file can break the way it could a string literal.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
if(byteCount EQUAL 0)
  set(bytes "0")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 20 linePattern)
  string(REGEX REPLACE "(${linePattern})" "\\1\n    " bytes "${bytes}")
endif()
file(WRITE "${OUTPUT}.new"
"// Generated from ${INPUT} by cmake/EmbedText.cmake. Do not edit.
#include \"${HEADER}\"

namespace {
const unsigned char kBytes[] = {
    ${bytes}
};
}  // namespace

std::string_view ${FUNCTION}() {
  return std::string_view(reinterpret_cast<const char*>(kBytes), ${byteCount});
}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
