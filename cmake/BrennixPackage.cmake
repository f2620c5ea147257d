# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package (make package): everything `cmake --install` puts under
# the prefix, placed under /usr. Library dependencies are computed by
# dpkg-shlibdeps from what the executable links; the fonts are named here,
# since the panel's font chain (panel/look.cpp) is looked up by name at run
# time: Liberation Sans first, then Nimbus Sans. Qt's own translations give
# the file dialogs and context menus in the user's language.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brennix)
set(CPACK_PACKAGE_VENDOR "Brennix")
set(CPACK_PACKAGE_CONTACT "Brennix maintainers <maintainers@users.noreply.c-seed-f2c8ad08.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compose a picture of a game hero's status panel")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Brennix composes the status panel of a game hero: sixteen values typed over the\n"
    "panel's art, the portrait, the emblem and six inventory items replaced by\n"
    "picture files, the values kept in .BX record files and the panel exported\n"
    "as a 553 x 169 JPEG picture.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2 | fonts-liberation | fonts-urw-base35, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/brennix/brennix")
include(CPack)
