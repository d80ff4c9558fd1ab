# Install rules: the plugin, the runtime (shared and static) with its public
# header, pggate, pgshell and their manual pages, a CMake package
# (find_package(pghost CONFIG) gives pghost::pghost and pghost::pghost_static)
# and a pkg-config file. Each piece is a component, which the Debian packages
# (cmake/PgPackages.cmake) split along.
include(CMakePackageConfigHelpers)
set(PG_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pghost)

if(NOT WIN32)
  install(TARGETS pgplugin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/pgplugin
          COMPONENT pgplugin)
  install(TARGETS pghost_shared EXPORT pghostTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT pghost NAMELINK_SKIP)
  install(TARGETS pghost_shared EXPORT pghostTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT pghost_dev NAMELINK_ONLY)
endif()
install(TARGETS pghost EXPORT pghostTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT pghost_dev)
# Programs write #include <pghost/pghost.h>: the folder is the package, not the
# source folder the header lives in.
install(FILES ${PROJECT_SOURCE_DIR}/host/pghost.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pghost
        COMPONENT pghost_dev)
install(EXPORT pghostTargets NAMESPACE pghost:: DESTINATION ${PG_CMAKE_PACKAGE_DIR}
        COMPONENT pghost_dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/templates/pghostConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pghostConfig.cmake INSTALL_DESTINATION ${PG_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pghostConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pghostConfig.cmake ${PROJECT_BINARY_DIR}/pghostConfigVersion.cmake
        DESTINATION ${PG_CMAKE_PACKAGE_DIR} COMPONENT pghost_dev)

# pkg-config: paths relative to the file's own place, so the tree can move.
file(RELATIVE_PATH PG_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
set(PG_DL_LIBS_FLAG "")
if(CMAKE_DL_LIBS)
  set(PG_DL_LIBS_FLAG "-l${CMAKE_DL_LIBS}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/pghost.pc.in ${PROJECT_BINARY_DIR}/pghost.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pghost.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT pghost_dev)

if(TARGET pggate)
  install(TARGETS pggate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT pggate)
endif()
install(TARGETS pgshell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT pgshell)

# Manual pages, compressed as Debian wants them.
find_program(PG_GZIP gzip)
foreach(page pgshell pggate)
  if(page STREQUAL "pggate" AND NOT TARGET pggate)
    continue()
  endif()
  if(PG_GZIP)
    set(compressed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${PG_GZIP} -9nc ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${compressed}
      DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 VERBATIM)
    add_custom_target(${page}_man ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${page})
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${page})
  endif()
endforeach()

# pggate as a service: the unit names the installed program and the settings
# file under the prefix's configuration folder; the example settings beside
# its documentation.
set(PG_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
    "Where the pggate unit is installed (relative to the prefix, or absolute)")
if(TARGET pggate)
  file(READ ${PROJECT_SOURCE_DIR}/gateway/pggate.service unit)
  string(REPLACE "/usr/bin/pggate" "${CMAKE_INSTALL_FULL_BINDIR}/pggate" unit "${unit}")
  string(REPLACE "/etc/pggate" "${CMAKE_INSTALL_FULL_SYSCONFDIR}/pggate" unit "${unit}")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/pggate.service CONTENT "${unit}")
  install(FILES ${PROJECT_BINARY_DIR}/pggate.service DESTINATION ${PG_SYSTEMD_UNIT_DIR}
          COMPONENT pggate)
  install(FILES ${PROJECT_SOURCE_DIR}/gateway/pggate.conf.example
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pggate COMPONENT pggate)
endif()
