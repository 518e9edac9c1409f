# The Linux browser host: the GTK window, the WebKitGTK control and the product icon built in.
# Included from the top level when QUILLMERE_GTK is on.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUILLMERE_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
find_program(QUILLMERE_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

# The icon images of resources/icons, compiled into a GResource bundle so the program needs no
# files beside it. Registered by an explicit call: a constructor in a static library's object
# that nothing references would be left out by the linker.
set(QUILLMERE_ICON_SIZES 16 32 48 64 256)
set(quillmere_icon_files "")
set(quillmere_icon_entries "")
foreach(size IN LISTS QUILLMERE_ICON_SIZES)
    list(APPEND quillmere_icon_files ${PROJECT_SOURCE_DIR}/resources/icons/quillmere-${size}.png)
    string(APPEND quillmere_icon_entries "    <file>quillmere-${size}.png</file>\n")
endforeach()
set(quillmere_icon_xml ${CMAKE_BINARY_DIR}/gtk/quillmere-icons.gresource.xml)
file(WRITE ${quillmere_icon_xml}
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n"
    "  <gresource prefix=\"/app/quillmere/icons\">\n${quillmere_icon_entries}  </gresource>\n"
    "</gresources>\n")
set(quillmere_icon_source ${CMAKE_BINARY_DIR}/gtk/quillmere-icons.c)
add_custom_command(OUTPUT ${quillmere_icon_source}
    COMMAND ${QUILLMERE_GLIB_COMPILE_RESOURCES} --generate-source --c-name quillmere_icons
        --manual-register
        --sourcedir=${PROJECT_SOURCE_DIR}/resources/icons --target=${quillmere_icon_source}
        ${quillmere_icon_xml}
    DEPENDS ${quillmere_icon_files} ${quillmere_icon_xml}
    COMMENT "Bundling the product icon")
# Generated code: built without the project's warnings.
add_library(quillmere_gtk_icons OBJECT ${quillmere_icon_source})
target_link_libraries(quillmere_gtk_icons PRIVATE PkgConfig::QUILLMERE_WEBKIT)

add_library(quillmere_gtk STATIC
    ${CMAKE_CURRENT_LIST_DIR}/browser_control.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_dialog.cpp
    $<TARGET_OBJECTS:quillmere_gtk_icons>)
target_link_libraries(quillmere_gtk
    PUBLIC quillmere_bridge quillmere_core PkgConfig::QUILLMERE_WEBKIT
    PRIVATE quillmere_warnings)

if(QUILLMERE_TESTS)
    include(${CMAKE_CURRENT_LIST_DIR}/tests/gtk_tests.cmake)
endif()
