# The Debian package (cpack -G DEB in the build folder). The libraries it
# needs are found by dpkg-shlibdeps; the fonts the window draws with are named.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME partiepost)
set(CPACK_PACKAGE_VENDOR "The Partiepost developers")
set(CPACK_PACKAGE_CONTACT "The Partiepost developers <partiepost@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chess board for two players, at one screen or by e-mail")
set(CPACK_PACKAGE_DESCRIPTION
  "Partiepost is a chess board for two human players. It does not play chess
itself: it shows the board, takes moves by mouse, judges every move by the
rules of chess, keeps both move lists and a clock for each side, takes moves
back and turns the board for the player with Black. The game travels between
the players at one screen, through a game file in a shared folder, or by
e-mail (SMTP and POP3).")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-dejavu-core")
# German captions in Qt's own dialogs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
