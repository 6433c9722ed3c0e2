# Install rules and the Debian package. `make install` puts the program, its
# desktop entry, AppStream metadata, icons and manual page under
# CMAKE_INSTALL_PREFIX (/usr/local unless PREFIX says otherwise; DESTDIR is
# honoured); `make package` builds a .deb for /usr with CPack, whose
# dependencies dpkg-shlibdeps reads from the libraries the program links
# (and libcurl, which it loads).

include(GNUInstallDirs)
set(QUORVEL_APP_ID com.quorvelrss.dev)
# umask 002 would otherwise give group-writable folders.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Icons for the desktop's theme, drawn from the window icon's artwork.
add_custom_command(
  OUTPUT ${GENERATED}/hicolor.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${GENERATED}/hicolor
  COMMAND node ${CMAKE_SOURCE_DIR}/tools/make-icon.mjs -
          --hicolor ${GENERATED}/hicolor ${QUORVEL_APP_ID}
  COMMAND ${CMAKE_COMMAND} -E touch ${GENERATED}/hicolor.stamp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make-icon.mjs
  COMMENT "Drawing the desktop icons")
# The manual page names the project's version. Compressed without names or
# times, so the files are the same at every build.
configure_file(data/quorvel-rss.1 ${GENERATED}/quorvel-rss.1 @ONLY)
add_custom_command(
  OUTPUT ${GENERATED}/quorvel-rss.1.gz ${GENERATED}/changelog.Debian.gz
  COMMAND gzip -9nc ${GENERATED}/quorvel-rss.1 > ${GENERATED}/quorvel-rss.1.gz
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/changelog.Debian > ${GENERATED}/changelog.Debian.gz
  DEPENDS ${GENERATED}/quorvel-rss.1 ${CMAKE_SOURCE_DIR}/data/changelog.Debian
  COMMENT "Compressing the manual page and the change log")
add_custom_target(desktop_files ALL
  DEPENDS ${GENERATED}/hicolor.stamp ${GENERATED}/quorvel-rss.1.gz ${GENERATED}/changelog.Debian.gz)

install(TARGETS quorvel-rss RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/${QUORVEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${QUORVEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${GENERATED}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${GENERATED}/quorvel-rss.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/copyright ${GENERATED}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel-rss)
install(FILES data/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME quorvel-rss)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel-rss)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvel RSS developers <dev@quorvelrss.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop reader for RSS and Atom feeds shown as tiles")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvel RSS shows every subscribed feed as a tile on a responsive grid that\n"
    "you drag and resize. It reads RSS 2.0 and Atom, offers the subscription\n"
    "when a feed link is opened, and keeps its data on your own computer.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quorvelrss.com/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded while the program runs, so dpkg-shlibdeps does not see
# it; 7.85 is the first with the protocol lists the fetches set.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
# xdg-open hands links to the desktop's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
