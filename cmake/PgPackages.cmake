# Debian packages through CPack, one per component group:
#   pgplugin        the plugin                      (component pgplugin)
#   libpghost-dev   runtime, header, CMake package  (components pghost, pghost_dev)
#   pggate          the gateway, its unit and page  (component pggate)
#   pgshell         the client and its page         (component pgshell)
# Configure a build of its own with -DCMAKE_INSTALL_PREFIX=/usr (scripts/debian-test.sh
# does), then `cpack -G DEB` in it.
set(PG_PACKAGE_DOCS pgplugin libpghost-dev pggate pgshell)

# Each package carries the copyright and a compressed changelog in its doc folder.
find_program(PG_GZIP gzip)
if(PG_GZIP)
  set(PG_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${PG_CHANGELOG_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND ${PG_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PG_CHANGELOG_GZ}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
  add_custom_target(pg_package_changelog ALL DEPENDS ${PG_CHANGELOG_GZ})
endif()
foreach(package_component pgplugin:pgplugin libpghost-dev:pghost_dev pggate:pggate pgshell:pgshell)
  string(REPLACE ":" ";" pair ${package_component})
  list(GET pair 0 package)
  list(GET pair 1 component)
  if(component STREQUAL "pggate" AND NOT TARGET pggate)
    continue()
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  if(PG_GZIP)
    install(FILES ${PG_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${component})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME pgplugin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "pgplugin developers <pgplugin-developers@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "pgplugin developers <pgplugin-developers@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pgplugin.example.org/")
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL pgplugin pghost pghost_dev pgshell)
if(TARGET pggate)
  list(APPEND CPACK_COMPONENTS_ALL pggate)
endif()

set(CPACK_DEBIAN_PGPLUGIN_PACKAGE_NAME pgplugin)
set(CPACK_DEBIAN_PGPLUGIN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_LIBPGHOST-DEV_PACKAGE_NAME libpghost-dev)
set(CPACK_DEBIAN_LIBPGHOST-DEV_PACKAGE_SECTION libdevel)
# libpghost.so.0 is in a public folder: the dynamic linker's cache follows it.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/libpghost-dev/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBPGHOST-DEV_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/libpghost-dev/triggers)
set(CPACK_DEBIAN_LIBPGHOST-DEV_PACKAGE_DEPENDS "pgplugin (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PGGATE_PACKAGE_NAME pggate)
set(CPACK_DEBIAN_PGSHELL_PACKAGE_NAME pgshell)
set(CPACK_DEBIAN_PGSHELL_PACKAGE_DEPENDS "pgplugin (= ${PROJECT_VERSION})")

# The package descriptions: a summary line, then the extended text.
set(CPACK_DEBIAN_PGPLUGIN_DESCRIPTION
  "PostgreSQL database-engine plugin for the host runtime\nThe plugin speaks the PostgreSQL frontend/backend protocol 1.0 over the\nhost's sockets, runs SQL, hands out typed cursors and writes edited rows\nback. Servers of version 10 and later are reached through pggate.")
set(CPACK_DEBIAN_LIBPGHOST-DEV_DESCRIPTION
  "host runtime for the PostgreSQL plugin, with its C++ API\nThe runtime loads the plugin and offers C++ programs a Database and\nRecordSet API with parameters and error values. This package holds the\nshared and static libraries, the header, a CMake package and a\npkg-config file.")
set(CPACK_DEBIAN_PGGATE_DESCRIPTION
  "protocol 1.0 gateway in front of a current PostgreSQL server\npggate accepts protocol 1.0 clients and serves each through libpq,\nwith the session pinned to the settings of the protocol's era. A systemd\nunit runs it as a service.")
set(CPACK_DEBIAN_PGSHELL_DESCRIPTION
  "terminal SQL client on the PostgreSQL plugin\npgshell runs SQL and meta-commands through the plugin and the host\nruntime, with line editing, history and completion, or from scripts with\nJSON and CSV output.")

include(CPack)

cpack_add_component_group(pgplugin)
cpack_add_component_group(libpghost-dev)
cpack_add_component_group(pggate)
cpack_add_component_group(pgshell)
foreach(component_group pgplugin:pgplugin pghost:libpghost-dev pghost_dev:libpghost-dev
                        pggate:pggate pgshell:pgshell)
  string(REPLACE ":" ";" pair ${component_group})
  list(GET pair 0 component)
  list(GET pair 1 group)
  cpack_add_component(${component} GROUP ${group})
endforeach()
