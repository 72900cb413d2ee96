# cmake -DINPUT=<po file> -DOUTPUT=<cpp file> -P EmbedCatalogue.cmake
#
# Writes a C++ source that defines kvn::EnglishCatalogue::text() as the bytes of the catalogue,
# so the program carries its translations and parses them in-process. The bytes are written as
# numbers, which no content of the catalogue can break the way it could a string literal.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
if(byteCount EQUAL 0)
  set(bytes "0")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Twenty bytes to a line keep the generated source readable in an editor.
  string(REPEAT "0x[0-9a-f][0-9a-f]," 20 linePattern)
  string(REGEX REPLACE "(${linePattern})" "\\1\n    " bytes "${bytes}")
endif()
file(WRITE "${OUTPUT}.new"
"// Generated from ${INPUT} by cmake/EmbedCatalogue.cmake. Do not edit.
#include \"KVNLocalization/Catalogue/EnglishCatalogue.hpp\"

namespace kvn::EnglishCatalogue {

namespace {
const unsigned char kBytes[] = {
    ${bytes}
};
}  // namespace

std::string_view text() {
  return std::string_view(reinterpret_cast<const char*>(kBytes), ${byteCount});
}

}  // namespace kvn::EnglishCatalogue
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
