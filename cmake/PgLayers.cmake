# Layers the build enforces. Includes are written from the source root
# ("backend/query.h"), but the source root is on no include path: each layer
# stages its headers (as symbolic links) into an include root of its own in
# the build tree, and a target sees only the roots of itself and of the layers
# it names. An include of a layer it did not name is "No such file".

# pg_stage_headers(target folder header...): stages the headers as
# <root>/<folder>/<name> and puts the root on the target's include path
# (PUBLIC for a library, PRIVATE for an executable, INTERFACE for an
# interface library).
function(pg_stage_headers target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header ${ARGN})
    get_filename_component(name ${header} NAME)
    if(NOT IS_ABSOLUTE ${header})
      set(header ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    endif()
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()

# pg_layer(name FOLDER f SOURCES s... HEADERS h... [PUBLIC_USES l...] [PRIVATE_USES l...]):
# one plugin layer as an object library with hidden visibility. PUBLIC_USES are
# the layers its own headers include; PRIVATE_USES those only its sources do.
function(pg_layer name)
  cmake_parse_arguments(L "" "FOLDER" "SOURCES;HEADERS;PUBLIC_USES;PRIVATE_USES" ${ARGN})
  add_library(${name} OBJECT ${L_SOURCES})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  pg_stage_headers(${name} ${L_FOLDER} ${L_HEADERS})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_USES} PRIVATE ${L_PRIVATE_USES})
endfunction()
