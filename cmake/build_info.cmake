# Writes the build's version text into OUT: the project's version and the commit the tree
# was built from ("1.0.0 (e2f3bfc)", "-dirty" when the tree had changes, "unknown commit"
# outside a git checkout). Run at every build; the file is rewritten only when the text
# changes, so nothing relinks for nothing.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE commit_status ERROR_QUIET)
if(commit_status EQUAL 0 AND commit)
  execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(changes)
    string(APPEND commit "-dirty")
  endif()
else()
  set(commit "unknown commit")
endif()
set(text "// Written by cmake/build_info.cmake at build time.
#include \"build_info.h\"

const char *build_version(void) {
    return \"${VERSION}\";
}

const char *build_commit(void) {
    return \"${commit}\";
}
")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
