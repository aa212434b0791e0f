# SPDX-License-Identifier: MIT
# Install rules of the package: versioned shared libraries, their headers under
# include/korvel/<folder>, exported namespaced targets and pkg-config files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KS_INCLUDE_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/korvel)
set(KS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KorvelSecurity)
set(KS_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

# ks_package_library(target [EXPORT set] [REQUIRES pkg-config-names...] [PRIVATE_LIBS flags...])
# Gives target its versioned name, the alias Korvel::target, and install rules for it, the
# headers of its folder and its pkg-config file.
function(ks_package_library target)
  cmake_parse_arguments(P "" "EXPORT" "REQUIRES;PRIVATE_LIBS" ${ARGN})
  if(NOT P_EXPORT)
    set(P_EXPORT KorvelSecurityTargets)
  endif()
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${KS_SOVERSION})
  add_library(Korvel::${target} ALIAS ${target})
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${KS_INCLUDE_ROOT}>)
  # Server libraries go to the run-time package, the Qt-based design-time ones with the
  # designer.
  if(P_EXPORT STREQUAL "KorvelSecurityDesignTargets")
    set(component design)
  else()
    set(component runtime)
  endif()
  install(TARGETS ${target} EXPORT ${P_EXPORT}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component}
          NAMELINK_COMPONENT development)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  # Only the folder's own headers: a subfolder that holds a library installs its own.
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  install(FILES ${headers} DESTINATION ${KS_INCLUDE_ROOT}/${rel} COMPONENT development)
  string(REPLACE ";" " " P_REQUIRES "${P_REQUIRES}")
  string(REPLACE ";" " " P_PRIVATE_LIBS "${P_PRIVATE_LIBS}")
  set(KS_PC_NAME ${target})
  set(KS_PC_REQUIRES "${P_REQUIRES}")
  set(KS_PC_LIBS_PRIVATE "${P_PRIVATE_LIBS}")
  # The prefix is found from the .pc file's own place, so an install moved or made under any
  # prefix (./run install /opt/korvel) still gives working flags.
  file(RELATIVE_PATH KS_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
       ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" KS_PC_PREFIX_FROM_PCDIR "${KS_PC_PREFIX_FROM_PCDIR}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/korvel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()

# Called once, after every library has been declared.
function(ks_package_finish)
  install(EXPORT KorvelSecurityTargets NAMESPACE Korvel:: DESTINATION ${KS_CMAKE_DIR}
          COMPONENT development)
  if(TARGET ksdesktop)
    install(EXPORT KorvelSecurityDesignTargets NAMESPACE Korvel:: DESTINATION ${KS_CMAKE_DIR}
            COMPONENT development)
  endif()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KorvelSecurityConfig.cmake.in
    ${PROJECT_BINARY_DIR}/KorvelSecurityConfig.cmake INSTALL_DESTINATION ${KS_CMAKE_DIR})
  # Same major and minor: the sonames carry both, so a host built against 2.4 runs on any 2.4.x.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/KorvelSecurityConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/KorvelSecurityConfig.cmake
                ${PROJECT_BINARY_DIR}/KorvelSecurityConfigVersion.cmake
                ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
                ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
          DESTINATION ${KS_CMAKE_DIR} COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                ${PROJECT_SOURCE_DIR}/platform/web/runtime/ks-sans-OFL.txt
                ${PROJECT_SOURCE_DIR}/core/data/common-passwords-NOTICE.txt
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
  install(FILES ${PROJECT_BINARY_DIR}/generated/platform/components/Version.h
          DESTINATION ${KS_INCLUDE_ROOT}/platform/components COMPONENT development)
endfunction()
