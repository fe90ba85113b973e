# store_module_add(NAME SOURCES FILE... [OUTPUT MODULE_FILE] [TAGS N=INTEGER...])
#
# Builds the store module payload NAME, a shared object of the sources that exports only what
# the module API header marks (SM_EXPORT), and packs it with hsmpack into a host module file,
# NAME.hsm in the current binary folder unless OUTPUT names another, with the store module's
# tag and the TAGS given. The target NAME-hsm (built by default) makes the file; its path is
# NAME's property STORE_MODULE_FILE. With STORE_MODULE_NO_UNDEFINED (on by default) a symbol
# the payload uses and does not define fails the link, rather than the load on the phone.
option(STORE_MODULE_NO_UNDEFINED "Refuse undefined symbols when a store module is linked" ON)

function(store_module_add name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT" "SOURCES;TAGS")
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "store_module_add(${name}): SOURCES names no file")
  endif()
  if(NOT ARG_OUTPUT)
    set(ARG_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.hsm)
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE StoreModule::api)
  set_target_properties(${name} PROPERTIES
    PREFIX "" C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON STORE_MODULE_FILE ${ARG_OUTPUT})
  if(STORE_MODULE_NO_UNDEFINED)
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
  set(tag_options "")
  foreach(tag IN LISTS ARG_TAGS)
    list(APPEND tag_options --tag ${tag})
  endforeach()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${STORE_MODULE_HSMPACK} pack --force --in $<TARGET_FILE:${name}> --out ${ARG_OUTPUT}
            ${tag_options}
    DEPENDS ${name} ${STORE_MODULE_HSMPACK}
    COMMENT "Packing the store module ${name}"
    VERBATIM)
  add_custom_target(${name}-hsm ALL DEPENDS ${ARG_OUTPUT})
endfunction()
