# The Windows release artifacts (included from the top-level CMakeLists.txt; Windows builds only):
#   installer  Quillmere-<version>-setup.exe beside the build's quillmere.exe, unsigned; built
#              with everything, so the tests install exactly what this build makes.
#   sign       release/quillmere.exe and release/Quillmere-<version>-setup.exe, signed when the
#              environment configures a certificate (see release.sh), else unsigned with one
#              message. Always runs: the configuration lives outside the build.
# quillmere.exe itself is left exactly as it is built; only the copy in release/ is signed.
if(NOT WIN32)
    return()
endif()

find_program(QUILLMERE_MAKENSIS makensis)
if(NOT QUILLMERE_MAKENSIS)
    message(STATUS "makensis not found (Debian package nsis): no installer targets")
    return()
endif()

set(QUILLMERE_RELEASE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/release.sh)
set(QUILLMERE_INSTALLER_INPUTS
    ${QUILLMERE_RELEASE_SCRIPT}
    ${CMAKE_CURRENT_LIST_DIR}/quillmere.nsi
    ${CMAKE_CURRENT_LIST_DIR}/make_icon.py
    ${CMAKE_CURRENT_LIST_DIR}/make_wizard_bitmap.py
    ${PROJECT_SOURCE_DIR}/resources/icons/quillmere-256.png
    ${PROJECT_SOURCE_DIR}/resources/icons/quillmere-64.png
    ${PROJECT_SOURCE_DIR}/resources/icons/quillmere-48.png
    ${PROJECT_SOURCE_DIR}/resources/icons/quillmere-32.png
    ${PROJECT_SOURCE_DIR}/resources/icons/quillmere-16.png)

# quillmere_add_installer(<target> <version> <output> [PROGRAM <executable target>]): an
# installer of this build's program (quillmere, or the given variant of it) that says it is
# <version>.
function(quillmere_add_installer target version output)
    cmake_parse_arguments(ARG "" "PROGRAM" "" ${ARGN})
    if(NOT ARG_PROGRAM)
        set(ARG_PROGRAM quillmere)
    endif()
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E env QUILLMERE_PRODUCT_ORIGIN=${QUILLMERE_PRODUCT_ORIGIN}
                bash ${QUILLMERE_RELEASE_SCRIPT} installer ${version}
                $<TARGET_FILE:${ARG_PROGRAM}> ${output}
        DEPENDS ${ARG_PROGRAM} ${QUILLMERE_INSTALLER_INPUTS}
        COMMENT "Building the installer ${output}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

set(QUILLMERE_INSTALLER ${CMAKE_BINARY_DIR}/Quillmere-${PROJECT_VERSION}-setup.exe)
quillmere_add_installer(installer ${PROJECT_VERSION} ${QUILLMERE_INSTALLER})

add_custom_target(sign
    COMMAND ${CMAKE_COMMAND} -E env QUILLMERE_PRODUCT_ORIGIN=${QUILLMERE_PRODUCT_ORIGIN}
            bash ${QUILLMERE_RELEASE_SCRIPT} release ${PROJECT_VERSION} $<TARGET_FILE:quillmere>
            ${CMAKE_BINARY_DIR}/release
    USES_TERMINAL
    VERBATIM)
add_dependencies(sign quillmere)

if(QUILLMERE_TESTS)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_BINARY_DIR}/packaging/windows/tests)
endif()
