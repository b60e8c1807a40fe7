# cpack -G DEB: a Debian package of what cmake --install puts in place, under /usr, its library
# dependencies computed by dpkg-shlibdeps. Configure the build with -DCMAKE_INSTALL_PREFIX=/usr for it:
# the skin's system folder is fixed at build time from the prefix.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qinglan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QINGLAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recognise and translate the text in pictures and screen regions")
set(CPACK_PACKAGE_DESCRIPTION
  "Turns the text in a picture, or in a region of the screen, into editable
text, and translates it between Chinese and English. A desktop program (Qt)
with a command line.

Local stand-ins for the OCR service, the image host and the translation
service come with it (qinglan-local-services, with systemd user units), so
that it works offline: PP-OCRv4 or Tesseract reads the text, a small
dictionary translates it. Real online services can be used instead.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries do not tell: Tesseract's language data (the services' second engine), a font with
# Chinese glyphs; libsecret, which QtKeychain opens at run time to reach the desktop's secret service; the
# Wayland platform and the desktop's portals for Wayland sessions.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "tesseract-ocr-chi-sim, tesseract-ocr-eng, fonts-wqy-microhei | fonts-wqy-zenhei | fonts-noto-cjk, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-desktop-portal")

# Files for the package only, not for cmake --install: Debian's changelog and lintian's overrides.
set(CPACK_INSTALL_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/PackageOnly.cmake)
set(prefix_note "")
if(NOT CMAKE_INSTALL_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  set(prefix_note "message(WARNING \"this build was configured for ${CMAKE_INSTALL_PREFIX}, the package installs into \"
  \"${CPACK_PACKAGING_INSTALL_PREFIX}: configure with -DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}\")")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/PackageOnly.cmake CONTENT "${prefix_note}
file(INSTALL DESTINATION \"${CPACK_PACKAGING_INSTALL_PREFIX}/${QINGLAN_DOCDIR}\" TYPE FILE
     FILES \"${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz\")
file(INSTALL DESTINATION \"${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/lintian/overrides\" TYPE FILE
     FILES \"${CMAKE_SOURCE_DIR}/packaging/lintian-overrides/qinglan\")
")

include(CPack)
