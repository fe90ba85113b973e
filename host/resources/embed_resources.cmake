# Writes OUT, a C++ source holding each file of RES_FILES ("|" between the paths) as a byte
# array named by the file's name.
string(REPLACE "|" ";" files "${RES_FILES}")
set(arrays "")
set(table "")
set(index 0)
foreach(path IN LISTS files)
  get_filename_component(name ${path} NAME)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing zero keeps empty files valid arrays; it is not part of the resource.
  string(APPEND arrays "const unsigned char r${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", r${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.tmp
"// Generated from the launcher's resources at build time; do not edit.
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
