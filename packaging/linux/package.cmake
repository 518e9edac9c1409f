# The Linux package: the desktop entry and the AppStream metainfo for `cmake --install`, and the
# settings with which `cpack -G DEB` makes quillmere_<version>_<arch>.deb from the same install
# rules. The binary's and the icons' rules sit beside their targets (desktop/linux.cmake, gtk/).
# Included from the top level when QUILLMERE_GTK is on.
include(GNUInstallDirs)

# The entry's StartupWMClass is the window's WM_CLASS class part, which GTK derives from the
# program name that main_linux.cpp fixes; the desktop file's name is the Wayland app id.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quillmere.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The release date honours SOURCE_DATE_EPOCH, so a reproducible build stays reproducible.
string(TIMESTAMP QUILLMERE_RELEASE_DATE "%Y-%m-%d" UTC)
set(quillmere_metainfo ${CMAKE_BINARY_DIR}/packaging/app.quillmere.quillmere.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillmere.metainfo.xml.in ${quillmere_metainfo} @ONLY)
install(FILES ${quillmere_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

string(REGEX REPLACE "^https://([^:/]+).*$" "\\1" quillmere_product_host
       "${QUILLMERE_PRODUCT_ORIGIN}")
set(QUILLMERE_PACKAGE_MAINTAINER "Quillmere maintainers <maintainers@${quillmere_product_host}>"
    CACHE STRING "The Maintainer field of the Linux package: a name and <mail address>")

set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR Quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop window for the Quillmere web app")
# Debian's control file wants the long description in lines of at most 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quillmere opens the Quillmere web app in a native GTK window with the\n"
    "WebKitGTK engine and keeps its browser profile in the user's data folder.\n"
    "Links to other sites open in the default browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Release packages carry no debug information (the build preset keeps it for the developer).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLMERE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUILLMERE_PRODUCT_ORIGIN}")
# Depends comes from the libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spell checking wants a dictionary: apt brings American English unless one is there already.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
include(CPack)

if(QUILLMERE_TESTS)
    include(${CMAKE_CURRENT_LIST_DIR}/tests/package_tests.cmake)
endif()
