# The Linux package: the desktop entry and the AppStream metainfo for `cmake --install`, and the
# settings with which `cpack -G DEB` makes quillmere_<version>_<arch>.deb from the same install
# rules. The binary's and the icons' rules sit beside their targets (desktop/linux.cmake, gtk/).
# Included from the top level when QUILLMERE_GTK is on.
include(GNUInstallDirs)

# The entry's StartupWMClass is the window's WM_CLASS class part, which GTK derives from the
# program name that main_linux.cpp fixes; the desktop file's name is the Wayland app id.
# Its Name, GenericName and Comment carry each language's translation (po/), as
# Name[de]=... lines that msgfmt adds.
set(quillmere_desktop_entry ${CMAKE_BINARY_DIR}/packaging/quillmere.desktop)
add_custom_command(OUTPUT ${quillmere_desktop_entry}
    COMMAND ${QUILLMERE_MSGFMT} --desktop --template=${CMAKE_CURRENT_LIST_DIR}/quillmere.desktop.in
        -d ${QUILLMERE_PO_FOLDER} -o ${quillmere_desktop_entry}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/quillmere.desktop.in ${QUILLMERE_PO_FILES}
        ${QUILLMERE_PO_FOLDER}/LINGUAS
    COMMENT "Translating the desktop entry")
install(FILES ${quillmere_desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The release date honours SOURCE_DATE_EPOCH, so a reproducible build stays reproducible.
string(TIMESTAMP QUILLMERE_RELEASE_DATE "%Y-%m-%d" UTC)
# Its summary and description carry each language's translation, as xml:lang elements.
set(quillmere_metainfo_english ${CMAKE_BINARY_DIR}/packaging/english/quillmere.metainfo.xml)
set(quillmere_metainfo ${CMAKE_BINARY_DIR}/packaging/app.quillmere.quillmere.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillmere.metainfo.xml.in ${quillmere_metainfo_english}
    @ONLY)
add_custom_command(OUTPUT ${quillmere_metainfo}
    COMMAND ${QUILLMERE_MSGFMT} --xml --template=${quillmere_metainfo_english}
        -d ${QUILLMERE_PO_FOLDER} -o ${quillmere_metainfo}
    DEPENDS ${quillmere_metainfo_english} ${QUILLMERE_PO_FILES} ${QUILLMERE_PO_FOLDER}/LINGUAS
    COMMENT "Translating the AppStream metainfo")
install(FILES ${quillmere_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
add_custom_target(quillmere_package_texts ALL
    DEPENDS ${quillmere_desktop_entry} ${quillmere_metainfo})

string(REGEX REPLACE "^https://([^:/]+).*$" "\\1" quillmere_product_host
       "${QUILLMERE_PRODUCT_ORIGIN}")
set(QUILLMERE_PACKAGE_MAINTAINER "Quillmere maintainers <maintainers@${quillmere_product_host}>"
    CACHE STRING "The Maintainer field of the Linux package: a name and <mail address>")

# What Debian asks of every package (lintian checks it in the package test): the copyright file
# and a changelog in the documentation folder, and a manual page for the program. The compressed
# files are made with `gzip -9n` (no name or time inside), so they depend on their text alone.
string(TIMESTAMP QUILLMERE_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
set(quillmere_package_docs ${CMAKE_BINARY_DIR}/packaging/doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${quillmere_package_docs}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${quillmere_package_docs}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillmere.1 ${quillmere_package_docs}/quillmere.1
    COPYONLY)
foreach(text changelog quillmere.1)
    execute_process(COMMAND gzip -9nf ${text} WORKING_DIRECTORY ${quillmere_package_docs}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${quillmere_package_docs}/copyright ${quillmere_package_docs}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmere)
install(FILES ${quillmere_package_docs}/quillmere.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
# The package's modes do not follow the umask of whoever runs cpack: files take their install
# rules' modes (0644 for data, 0755 for the program), and folders are made 0755 once staged
# (directory_modes.cmake). CMake makes the folders above each file with mkdir, which the umask
# cuts down (0700 under umask 077, even with CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS set).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/directory_modes.cmake)
# The same for the modes of the .deb's own parts (archive_modes.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/archive_modes.cmake)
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
# Video and audio want GStreamer's decoders: libav for H.264, AAC and MP3, good for the common
# containers and VP8/VP9, bad for AV1 and the rest. Recommended, not required, so a user may do
# without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary, gstreamer1.0-libav, \
gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad")
include(CPack)

if(QUILLMERE_TESTS)
    include(${CMAKE_CURRENT_LIST_DIR}/tests/package_tests.cmake)
endif()
