# The install tree (GNUInstallDirs layout: programs in bin, their files in
# share/vantor, manual pages in share/man/man1) and its Debian package.

install(TARGETS vantor pexmo encsim DESTINATION ${CMAKE_INSTALL_BINDIR})
list(TRANSFORM data_files PREPEND ${CMAKE_SOURCE_DIR}/data/ OUTPUT_VARIABLE data_paths)
install(FILES ${data_paths} DESTINATION ${CMAKE_INSTALL_DATADIR}/vantor)
install(FILES ${CMAKE_SOURCE_DIR}/data/vantor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The desktop entry's icon, drawn by data/make_icon.py.
install(FILES ${CMAKE_SOURCE_DIR}/data/vantor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/data/vantor-48.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
        RENAME vantor.png)

# Who makes the package: the Debian package's Maintainer and its changelog's
# signature. Set it for a package that leaves this machine.
set(VANTOR_MAINTAINER "vantor developers <vantor@vantor.invalid>" CACHE STRING
    "the Debian package's maintainer, as \"Name <address>\"")
set(VANTOR_DEB_RELEASE 1)  # the packaging's own revision of this version
# The package's changelog, compressed as Debian keeps it (gzip -9n, so that
# the same text gives the same bytes), and lintian's overrides with their
# reasons.
configure_file(${CMAKE_SOURCE_DIR}/data/changelog.Debian.in ${CMAKE_BINARY_DIR}/doc/changelog.Debian @ONLY)
install(CODE "execute_process(COMMAND gzip -9nkf \"${CMAKE_BINARY_DIR}/doc/changelog.Debian\" COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/vantor.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vantor)

# Manual pages name the folders of the install they are part of, so they
# are made when installing, for the prefix of that install (the package's is
# /usr), and installed compressed, as Debian keeps them. The build tree holds
# a copy for this build's prefix, which the tests check.
string(TIMESTAMP MAN_DATE "%Y-%m-%d" UTC)
set(man_pages vantor pexmo encsim)
foreach(page ${man_pages})
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()
install(CODE "
  set(man_pages \"${man_pages}\")
  set(man_source \"${CMAKE_SOURCE_DIR}/man\")
  set(man_work \"${CMAKE_BINARY_DIR}/man/install\")
  set(man_dir \"${CMAKE_INSTALL_MANDIR}/man1\")
  set(data_dir \"${CMAKE_INSTALL_DATADIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(MAN_DATE \"${MAN_DATE}\")
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_man.cmake)

# cpack -G DEB in the build tree; dpkg-shlibdeps (dpkg-dev) finds the
# libraries the programs need.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor)
set(CPACK_PACKAGE_VENDOR "vantor developers")
set(CPACK_PACKAGE_CONTACT "${VANTOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VANTOR_DEB_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "digital readout for a machine tool on a PC parallel port")
set(CPACK_PACKAGE_DESCRIPTION
    "vantor reads up to three quadrature encoders on the data lines of a parallel\n"
    "port, by polling or from the port's interrupt, and shows the axes' positions\n"
    "as a digital readout. A simulated port, turned with encsim, stands in where\n"
    "the machine has no parallel port. pexmo measures how fast the PC reads its\n"
    "port.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's text font is Debian's console font, read at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "console-data")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "man-db")
include(CPack)
