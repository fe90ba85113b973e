# Writes OUT, a C++ source holding every file of RES_DIR as a byte array.
file(GLOB files LIST_DIRECTORIES false RELATIVE ${RES_DIR} ${RES_DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(index 0)
foreach(name IN LISTS files)
  file(READ ${RES_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing zero keeps empty files valid arrays; it is not part of the resource.
  string(APPEND arrays "const unsigned char r${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", r${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.tmp
"// Generated from res/ at build time; do not edit.
#include \"resources/embedded_resources.h\"

namespace host::res {
namespace {
${arrays}} // namespace

const EmbeddedResource kEmbeddedResources[] = {
${table}    {nullptr, nullptr, 0},
};

} // namespace host::res
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
