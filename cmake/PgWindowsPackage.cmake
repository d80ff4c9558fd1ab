# The Windows package: one ZIP made by CPack (`cpack -G ZIP` in a Windows
# build folder), laid out as the build tree's bin/ is, so pgshell.exe finds
# pgplugin.dll beside itself wherever the folder is unpacked:
#   bin/pgshell.exe bin/pgplugin.dll bin/pghost.dll
#   lib/libpghost.dll.a include/pghost/pghost.h
#   doc/windows.md doc/copyright doc/licenses/ (what the DLLs and programs link in)
install(TARGETS pgplugin RUNTIME DESTINATION bin)
install(TARGETS pgshell RUNTIME DESTINATION bin)
install(TARGETS pghost_shared RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/host/pghost.h DESTINATION include/pghost)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION doc)

# GCC's C and C++ runtimes (libgcc, libstdc++: the GCC Runtime Library
# Exception) and the mingw-w64 runtime (its start-up code and winpthreads) are
# linked into every module; their terms travel with the package, as the
# toolchain states them.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(PG_MINGW_DEV_PACKAGE mingw-w64-x86-64-dev)
else()
  set(PG_MINGW_DEV_PACKAGE mingw-w64-i686-dev)
endif()
set(PG_LINKED_LICENSES
  "gcc-runtime.txt=/usr/share/doc/gcc-mingw-w64-base/copyright"
  "mingw-w64-runtime.txt=/usr/share/doc/${PG_MINGW_DEV_PACKAGE}/copyright")
foreach(entry ${PG_LINKED_LICENSES})
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 source)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "the licence text ${source} is missing: the package must carry it")
  endif()
  install(FILES ${source} DESTINATION doc/licenses RENAME ${name})
endforeach()

# A parent project that adds this one makes its own packages.
if(PROJECT_IS_TOP_LEVEL)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(PG_WINDOWS_FLAVOUR win64)
  else()
    set(PG_WINDOWS_FLAVOUR win32)
  endif()
  set(CPACK_PACKAGE_NAME pgplugin)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME pgplugin-${PROJECT_VERSION}-${PG_WINDOWS_FLAVOUR})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
