# Fails when a source file includes a header of a folder it must not depend on.
#   cmake -DROOT=<source tree> -P include_order.cmake
# Dependencies point one way: web <- state <- services <- capture <- app, graphics <- capture.
# capture/core is the overlay's widget-free core and sees only the text model. localservices and the
# skin library stand apart; resources are reached only by the window code. Inside localservices the
# rooms (its subfolders) stand beside each other: a room includes its own headers and those of the base
# room text/ only; the files at its top (request handlers, routes, main) include any room. Includes
# without a folder (the same folder) and the folders of tests, benchmarks and fuzz targets are not checked.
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
set(localservices_base_rooms localservices/text localservices/common)
# Header-only files with no includes of the program's own, shared across the order on purpose: the
# window-message numbers (the window hook and the overlay's widget-free core speak them), what the program
# and the local services agree on (endpoint paths, default keys, the translation sign), the classes of
# characters, the UTF-8 decoder, and whose a TCP socket of this machine is (the program asks it of its
# server, the local services of their clients).
set(shared_headers graphics/window_messages.h services/protocol.h services/translate_sign.h web/char_classes.h
  web/utf8.h web/socket_owner.h)

# The part of the tree a path belongs to: "capture/core" for the overlay's core, "localservices/<room>"
# inside a room of the local services, otherwise its top folder.
function(part_of path out)
  if(path MATCHES "^capture/core/")
    set(${out} capture/core PARENT_SCOPE)
  elseif(path MATCHES "^localservices/([^/]+)/")
    set(${out} localservices/${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    string(REGEX REPLACE "/.*" "" top "${path}")
    set(${out} ${top} PARENT_SCOPE)
  endif()
endfunction()

# The parts that part `from` may include.
function(allowed_for from out)
  if(from MATCHES "^localservices/")
    set(${out} ${from} ${localservices_base_rooms} PARENT_SCOPE)
  elseif(from STREQUAL "localservices")
    set(${out} ${allowed_localservices} "localservices/*" PARENT_SCOPE)
  else()
    string(REPLACE "/" "_" name "${from}")
    set(${out} ${allowed_${name}} PARENT_SCOPE)
  endif()
endfunction()

set(violations 0)
set(checked 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.inc)
  foreach(file IN LISTS files)
    part_of(${file} from)
    allowed_for(${from} allowed)
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      math(EXPR checked "${checked} + 1")
      part_of(${header} to)
      set(ok FALSE)
      if(to IN_LIST allowed OR header IN_LIST shared_headers)
        set(ok TRUE)
      elseif("localservices/*" IN_LIST allowed AND to MATCHES "^localservices/")
        set(ok TRUE)
      endif()
      if(NOT ok)
        message(STATUS "include_order: ${file} includes \"${header}\" (${from} may include: ${allowed})")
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
