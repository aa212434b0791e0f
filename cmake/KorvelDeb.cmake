# SPDX-License-Identifier: MIT
# Debian packages of the install (./run package): the server libraries, the development files,
# the demo server with its service, and the designer with its packages. Each gets a copyright
# file and a changelog; binaries are stripped, their debug symbols in -dbgsym packages.
set(KS_DEB_RUNTIME libkorvel${KS_SOVERSION})
set(KS_DEB_DEV libkorvel-dev)
set(KS_DEB_DEMO korvel-demo)
set(KS_DEB_DESIGN korvel-designer)
set(KS_DEB_DEBUG korvel-dbg)

# The changelog Debian wants in every package, compressed reproducibly.
set(KS_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog.gz)
configure_file(${PROJECT_SOURCE_DIR}/deploy/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${KS_DEB_CHANGELOG})
foreach(c runtime development demo design debug)
  string(TOUPPER ${c} C)
  if(c STREQUAL runtime)
    set(pkg ${KS_DEB_RUNTIME})
  elseif(c STREQUAL development)
    set(pkg ${KS_DEB_DEV})
  elseif(c STREQUAL demo)
    set(pkg ${KS_DEB_DEMO})
  elseif(c STREQUAL debug)
    set(pkg ${KS_DEB_DEBUG})
  else()
    set(pkg ${KS_DEB_DESIGN})
  endif()
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${pkg})
  install(FILES ${PROJECT_SOURCE_DIR}/deploy/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${pkg} COMPONENT ${c})
  install(FILES ${KS_DEB_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${pkg}
          RENAME changelog.Debian.gz COMPONENT ${c})
endforeach()

# The demo as a service: its unit and its settings (conffiles under /etc/korvel).
install(FILES ${PROJECT_SOURCE_DIR}/deploy/korvel-demo.service
        DESTINATION lib/systemd/system COMPONENT demo)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/secdemo.ini
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/korvel COMPONENT demo)

# The packages' binaries are stripped (CPACK_STRIP_FILES); their debug symbols, taken from the
# build's unstripped copies, go to the debug package under /usr/lib/debug/.build-id, where
# gdb finds them by the binaries' build ids. Only a component install (CPack) writes them.
set(KS_DEB_BINARIES kscomponents ksdata kssqlite kspostgres ksweb seccore secwebui secdemo
    secreport)
foreach(t ksdesktop ksdesign seccoredesktop secdesignui secdesign ksstdpkg ksdesigner ksdpreview)
  if(TARGET ${t})
    list(APPEND KS_DEB_BINARIES ${t})
  endif()
endforeach()
set(KS_DEB_BINARY_FILES "")
foreach(t IN LISTS KS_DEB_BINARIES)
  list(APPEND KS_DEB_BINARY_FILES "$<TARGET_FILE:${t}>")
endforeach()
install(CODE "
  if(CMAKE_INSTALL_COMPONENT STREQUAL \"debug\")
    foreach(f ${KS_DEB_BINARY_FILES})
      execute_process(COMMAND readelf -n \${f} OUTPUT_VARIABLE notes)
      if(NOT notes MATCHES \"Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)\")
        message(FATAL_ERROR \"\${f} has no build id\")
      endif()
      set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/\${CMAKE_MATCH_1}\")
      file(MAKE_DIRECTORY \${dir})
      execute_process(COMMAND objcopy --only-keep-debug --compress-debug-sections \${f}
                              \${dir}/\${CMAKE_MATCH_2}.debug COMMAND_ERROR_IS_FATAL ANY)
      file(CHMOD \${dir}/\${CMAKE_MATCH_2}.debug PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
  endif()" COMPONENT debug)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvel Security Components authors")
set(CPACK_PACKAGE_CONTACT "Korvel Security Components maintainers <maintainers@korvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "user authentication and permission-based authorisation for web applications")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development demo design debug)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found in the build; the packages name each other through the component
# dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvel.invalid/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

# Packages with shared libraries in the system's path refresh the linker cache by trigger;
# the demo's settings are conffiles, kept across upgrades.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/deploy/debian/triggers)
set(CPACK_DEBIAN_DESIGN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/deploy/debian/triggers)
set(CPACK_DEBIAN_DEMO_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/deploy/debian/conffiles)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEMO_DEPENDS runtime)
set(CPACK_COMPONENT_DESIGN_DEPENDS runtime)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "${KS_DEB_RUNTIME} (= ${PROJECT_VERSION}-1)")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION web)
set(CPACK_DEBIAN_DESIGN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libsqlite3-dev, libpq-dev, libboost-dev, nlohmann-json3-dev, libsodium-dev")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Korvel Security Components: server libraries\n The security manager, form policies, web dialogs, the web framework and\n the SQLite and PostgreSQL drivers that host applications link.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Korvel Security Components: development files\n Headers, CMake package and pkg-config files for building host applications\n against the Korvel Security Components.")
set(CPACK_COMPONENT_DEMO_DESCRIPTION
    "Korvel Security Components: demo server and tools\n The demo web server secdemo with its systemd service, and the security\n report secreport.")
set(CPACK_COMPONENT_DESIGN_DESCRIPTION
    "Korvel Security Components: form designer\n The desktop designer ksdesigner, its preview server ksdpreview, its design-time\n packages and the Qt-based design-time libraries.")
set(CPACK_COMPONENT_DEBUG_DESCRIPTION
    "Korvel Security Components: debug symbols\n The debug symbols of the libraries, programs and design-time packages, found\n by their build ids.")
include(CPack)
