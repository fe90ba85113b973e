# The module author's kit: the module API's C headers, the CMake package StoreModule with
# store_module_add(), the pkg-config file store-module, and the template module's sources,
# for the build tree and for cmake --install. Installed:
#   include/store_module/       sm_host_api.h, sm_host_interface.h, sm_platform.h and
#                               platform/vm_ops.def, the list the operation types are made of
#   LIBDIR/cmake/StoreModule/   the package
#   LIBDIR/pkgconfig/           store-module.pc
#   DOCDIR/examples/template-module/   the template (beside the docs that link to it)
include(CMakePackageConfigHelpers)

set(KIT_HEADERS ${CMAKE_SOURCE_DIR}/host/modules/sm_host_api.h
                ${CMAKE_SOURCE_DIR}/host/modules/sm_host_interface.h
                ${CMAKE_SOURCE_DIR}/host/modules/sm_platform.h)
set(KIT_OPS_LIST ${CMAKE_SOURCE_DIR}/src/platform/vm_ops.def)

# In the build tree the headers stand where an installed module finds them, as links.
set(KIT_INCLUDE ${CMAKE_BINARY_DIR}/kit-include)
file(MAKE_DIRECTORY ${KIT_INCLUDE}/store_module/platform)
foreach(header IN LISTS KIT_HEADERS)
  get_filename_component(name ${header} NAME)
  file(CREATE_LINK ${header} ${KIT_INCLUDE}/store_module/${name} SYMBOLIC)
endforeach()
file(CREATE_LINK ${KIT_OPS_LIST} ${KIT_INCLUDE}/store_module/platform/vm_ops.def SYMBOLIC)
add_library(store_module_api INTERFACE)
target_include_directories(store_module_api INTERFACE ${KIT_INCLUDE})
add_library(StoreModule::api ALIAS store_module_api)
set(STORE_MODULE_HSMPACK hsmpack)
# A sanitized build's modules get the sanitizers' symbols from launcher-sim.
if(LAUNCHER_SANITIZE)
  set(STORE_MODULE_NO_UNDEFINED OFF CACHE BOOL "" FORCE)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/store_module_add.cmake)

install(FILES ${KIT_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/store_module)
install(FILES ${KIT_OPS_LIST} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/store_module/platform)

set(KIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/StoreModule)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/StoreModuleConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kit/StoreModuleConfig.cmake INSTALL_DESTINATION ${KIT_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/StoreModuleConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kit/StoreModuleConfig.cmake
              ${CMAKE_BINARY_DIR}/kit/StoreModuleConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/store_module_add.cmake
        DESTINATION ${KIT_CMAKE_DIR})

# The pkg-config file finds the prefix from where it lies, so the kit can be moved.
file(RELATIVE_PATH KIT_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/store-module.pc.in ${CMAKE_BINARY_DIR}/kit/store-module.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kit/store-module.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${CMAKE_SOURCE_DIR}/examples/template-module/CMakeLists.txt
              ${CMAKE_SOURCE_DIR}/examples/template-module/template_module.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/template-module)
