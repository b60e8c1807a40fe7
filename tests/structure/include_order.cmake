# Fails when a source file includes a header of a folder it must not depend on.
#   cmake -DROOT=<source tree> -P include_order.cmake
# Dependencies point one way: web <- state <- services <- capture <- app, graphics <- capture.
# capture/core is the overlay's widget-free core and sees only the text model. localservices and the
# skin library stand apart; resources are reached only by the window code. Includes without a folder
# (the same folder) and the folders of tests, benchmarks and fuzz targets are not checked.
# With -DEXPECT=N it succeeds only when it finds exactly N faults (the check's own test).
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "include_order: ROOT not given")
endif()

set(allowed_web           web)
set(allowed_state         web state)
set(allowed_services      web state services)
set(allowed_graphics      web graphics)
set(allowed_capture_core  web capture/core)
set(allowed_capture       web state services graphics capture capture/core resources)
set(allowed_app           web state services graphics capture capture/core resources app)
set(allowed_localservices localservices)
set(allowed_skin          skin)
set(allowed_resources     resources)
set(layers web state services graphics capture app localservices skin resources)
# Headers of plain constants with no includes of their own, shared across the order on purpose: the
# window-message numbers (the window hook and the overlay's widget-free core speak them) and the
# services' endpoint paths and compiled-in keys (services/protocol.h: the program and the local services
# agree on them).
set(shared_headers graphics/window_messages.h services/protocol.h)

# The layer a path inside the tree belongs to ("capture/core" for the core, otherwise its top folder).
function(layer_of path out)
  if(path MATCHES "^capture/core/")
    set(${out} capture_core PARENT_SCOPE)
  else()
    string(REGEX REPLACE "/.*" "" top "${path}")
    set(${out} ${top} PARENT_SCOPE)
  endif()
endfunction()

set(violations 0)
set(checked 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.inc)
  foreach(file IN LISTS files)
    layer_of(${file} from)
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      math(EXPR checked "${checked} + 1")
      if(header MATCHES "^capture/core/")
        set(to capture/core)
      else()
        string(REGEX REPLACE "/.*" "" to "${header}")
      endif()
      if(NOT to IN_LIST allowed_${from} AND NOT header IN_LIST shared_headers)
        message(STATUS "include_order: ${file} includes \"${header}\" (${from} may include: ${allowed_${from}})")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "include_order: no includes found under ${ROOT}")
endif()
if(DEFINED EXPECT)
  if(NOT violations EQUAL EXPECT)
    message(FATAL_ERROR "include_order: ${violations} include(s) against the dependency order, ${EXPECT} expected")
  endif()
  message(STATUS "include_order: ${violations} include(s) against the dependency order, as expected")
  return()
endif()
if(violations GREATER 0)
  message(FATAL_ERROR "include_order: ${violations} include(s) against the dependency order")
endif()
message(STATUS "include_order: ${checked} includes follow the dependency order")
