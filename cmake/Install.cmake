# cmake --install (and cpack, which installs the same files under /usr): the program, VELTO.dll beside
# it (the program looks for the skin in its own folder, which is also its run directory), the local
# services and their systemd user units, the desktop entry, its AppStream metadata and icons, the
# manual pages, the bash completion, the copyright file, and the prepared data found at install time.
include(GNUInstallDirs)

# The application's id: the name of the desktop entry and of the AppStream metadata.
set(QINGLAN_APP_ID "org.qinglan.Qinglan" CACHE STRING "reverse-DNS id of the desktop entry and metadata")
# The program's licence, as an SPDX expression (the metadata and the copyright file).
set(QINGLAN_LICENSE "LicenseRef-proprietary")
set(QINGLAN_COPYRIGHT_YEARS "2026")
set(QINGLAN_PACKAGE_MAINTAINER "The Qinglan developers <packaging@qinglan.invalid>"
    CACHE STRING "maintainer of the package: name <address>")
# The local services' port, as the program and the services spell it.
file(STRINGS ${CMAKE_SOURCE_DIR}/services/protocol.h port_line REGEX "kLocalServicesPort = [0-9]+")
string(REGEX REPLACE ".*kLocalServicesPort = ([0-9]+).*" "\\1" QINGLAN_LOCAL_SERVICES_PORT "${port_line}")
if(NOT QINGLAN_LOCAL_SERVICES_PORT MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no kLocalServicesPort in services/protocol.h")
endif()
# ... and their socket in the user's runtime folder: its folder and name.
foreach(part Folder Name)
  file(STRINGS ${CMAKE_SOURCE_DIR}/services/protocol.h line REGEX "kLocalServicesSocket${part}\\[\\] = \"[^\"]+\"")
  string(REGEX REPLACE ".*= \"([^\"]+)\".*" "\\1" QINGLAN_LOCAL_SERVICES_SOCKET_${part} "${line}")
  if(NOT QINGLAN_LOCAL_SERVICES_SOCKET_${part} MATCHES "^[a-z.-]+$")
    message(FATAL_ERROR "no kLocalServicesSocket${part} in services/protocol.h")
  endif()
endforeach()
execute_process(COMMAND date -u -R -d ${QINGLAN_RELEASE_DATE} OUTPUT_VARIABLE QINGLAN_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(QINGLAN_DEB_VERSION "${PROJECT_VERSION}-1")

set(generated ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${generated})
set(QINGLAN_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/qinglan)
set(QINGLAN_MANDIR ${CMAKE_INSTALL_MANDIR}/man1)

# A manual page, with the version and date filled in and compressed as Debian's policy asks (man
# reads it so anywhere).
function(qinglan_man_page NAME)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/man/${NAME}.1.in ${generated}/${NAME}.1 @ONLY)
  add_custom_command(OUTPUT ${generated}/${NAME}.1.gz
    COMMAND gzip -9nf -k ${generated}/${NAME}.1
    DEPENDS ${generated}/${NAME}.1 VERBATIM)
  add_custom_target(qinglan_man_${NAME} ALL DEPENDS ${generated}/${NAME}.1.gz)
  install(FILES ${generated}/${NAME}.1.gz DESTINATION ${QINGLAN_MANDIR})
endfunction()

if(TARGET qinglan)
  install(TARGETS qinglan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  qinglan_man_page(qinglan)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/qinglan
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()
if(TARGET VELTO)
  install(TARGETS VELTO LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET qinglan-local-services)
  install(TARGETS qinglan-local-services RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  qinglan_man_page(qinglan-local-services)
  # The user units (lib/systemd/user whatever the library folder: systemd looks there). The service
  # names the services where this installation puts them, so it is written at install time.
  configure_file(${CMAKE_SOURCE_DIR}/packaging/systemd/qinglan-local-services.socket.in
                 ${generated}/qinglan-local-services.socket @ONLY)
  install(FILES ${generated}/qinglan-local-services.socket DESTINATION lib/systemd/user)
  install(CODE "
    set(QINGLAN_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/qinglan-local-services.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/packaging/systemd/qinglan-local-services.service.in\" \"\${unit}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")")
endif()

if(QINGLAN_GUI)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/qinglan.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${QINGLAN_APP_ID}.desktop)
  configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/qinglan.metainfo.xml.in
                 ${generated}/${QINGLAN_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${generated}/${QINGLAN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon: the drawing itself, and PNGs of the usual sizes rendered from it.
  set(icon_svg ${CMAKE_SOURCE_DIR}/resources/desktop/qinglan.svg)
  set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${icon_svg} DESTINATION ${icons}/scalable/apps)
  find_program(RSVG_CONVERT rsvg-convert)
  if(RSVG_CONVERT)
    set(pngs)
    foreach(size 16 22 24 32 48 64 128 256 512)
      set(png ${generated}/icons/${size}x${size}/qinglan.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
        DEPENDS ${icon_svg} VERBATIM)
      list(APPEND pngs ${png})
      install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps)
    endforeach()
    add_custom_target(qinglan_icons ALL DEPENDS ${pngs})
  else()
    message(STATUS "rsvg-convert not found: the icon is installed as SVG only (scripts/deps.sh installs librsvg2-bin)")
  endif()
endif()

# The copyright file (machine-readable) from its pieces, one per part of the installation (prepared
# data brings its own), and the package's changelog (cmake/Packaging.cmake puts it in the package).
file(GLOB copyright_pieces CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/copyright.d/*)
list(SORT copyright_pieces)
set(copyright "")
foreach(piece ${copyright_pieces})
  file(READ ${piece} text)
  string(APPEND copyright "${text}")
endforeach()
file(CONFIGURE OUTPUT ${generated}/copyright CONTENT "${copyright}" @ONLY)
install(FILES ${generated}/copyright DESTINATION ${QINGLAN_DOCDIR})
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian.in ${generated}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${generated}/changelog.Debian.gz
  COMMAND gzip -9nf -k ${generated}/changelog.Debian
  DEPENDS ${generated}/changelog.Debian VERBATIM)
add_custom_target(qinglan_changelog ALL DEPENDS ${generated}/changelog.Debian.gz)

# Prepared data: fetched and prepared at set-up into the user's cache (never into git), and carried by
# the installation into share/qinglan/NAME when, at install time, FROM holds every one of FILES and the
# preparation's mark (a file matching STAMP). PREPARE names what prepares them.
function(qinglan_install_prepared NAME FROM)
  cmake_parse_arguments(P "" "STAMP;PREPARE" "FILES" ${ARGN})
  list(LENGTH P_FILES wanted)
  set(found 0)
  foreach(f ${P_FILES})
    if(EXISTS "${FROM}/${f}")
      math(EXPR found "${found} + 1")
    endif()
  endforeach()
  file(GLOB stamps "${FROM}/${P_STAMP}")
  if(NOT found EQUAL wanted OR NOT stamps)
    message(STATUS "No prepared ${NAME} in ${FROM}: the installation carries none until ${P_PREPARE} prepares them")
  endif()
  install(CODE "
    set(files)
    foreach(f ${P_FILES})
      if(EXISTS \"${FROM}/\${f}\")
        list(APPEND files \"${FROM}/\${f}\")
      endif()
    endforeach()
    file(GLOB stamps \"${FROM}/${P_STAMP}\")
    list(LENGTH files found)
    if(found EQUAL ${wanted} AND stamps)
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/qinglan/${NAME}\" TYPE FILE
           FILES \${files} \${stamps})
    else()
      message(STATUS \"No prepared ${NAME} in ${FROM}: none installed\")
    endif()")
endfunction()

if(TARGET qinglan-local-services)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(cache_home "$ENV{XDG_CACHE_HOME}")
  else()
    set(cache_home "$ENV{HOME}/.cache")
  endif()
  set(QINGLAN_MODELS_DIR "${cache_home}/qinglan/models" CACHE PATH
      "prepared PP-OCR models that the installation carries (scripts/models.sh prepares them)")
  qinglan_install_prepared(models "${QINGLAN_MODELS_DIR}" STAMP "prepared-*" PREPARE scripts/models.sh
                           FILES det.onnx rec.onnx keys.txt)
  set(QINGLAN_DICTIONARY_DIR "${cache_home}/qinglan/dictionary" CACHE PATH
      "prepared translation data that the installation carries (scripts/dictionary.sh prepares it)")
  qinglan_install_prepared(dictionary "${QINGLAN_DICTIONARY_DIR}" STAMP "prepared-*"
                           PREPARE scripts/dictionary.sh FILES words.tsv)
endif()
