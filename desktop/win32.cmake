# quillmere.exe: a statically linked 64-bit GUI-subsystem executable.
add_library(quillmere_open STATIC open.cpp)
target_link_libraries(quillmere_open PUBLIC quillmere_win32 PRIVATE quillmere_warnings)

# Builds the shell executable `name`, linking the loader library `loader` (a variant with the
# stand-in runtime built in is made for the tests).
function(quillmere_add_shell name loader)
    add_executable(${name} WIN32 ${PROJECT_SOURCE_DIR}/desktop/main.cpp)
    target_compile_definitions(${name} PRIVATE QUILLMERE_PRODUCT_ORIGIN="${QUILLMERE_PRODUCT_ORIGIN}")
    target_link_libraries(${name} PRIVATE quillmere_win32 quillmere_desktop quillmere_open ${loader}
        quillmere_warnings)
    target_link_libraries(${name} PRIVATE quillmere_resources)
    target_link_options(${name} PRIVATE -static $<$<CONFIG:MinSizeRel,Release>:-s>)
endfunction()

quillmere_add_shell(quillmere quillmere_loader)
