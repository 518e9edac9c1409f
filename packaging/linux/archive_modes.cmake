# Run by cpack on each finished package (CPACK_POST_BUILD_SCRIPTS): gives the three members of the
# .deb's outer ar archive (debian-binary, control.tar.*, data.tar.*) the mode 0644 in their
# headers. CPack copies each member's mode from the file it wrote, which the umask of whoever
# runs cpack decides, so the same package would otherwise differ from one builder to another.
# An ar member's header is 60 bytes of text: name (16), time (12), owner (6), group (6), mode (8,
# octal), size (10, decimal) and "`\n"; each member's data follows, padded to an even length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    file(SIZE "${package}" size)
    file(WRITE "${package}.mode" "100644  ")
    set(offset 8) # past "!<arch>\n"
    while(offset LESS size)
        file(READ "${package}" header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 48 10 length)
        string(STRIP "${length}" length)
        math(EXPR mode_offset "${offset} + 40")
        execute_process(COMMAND dd "if=${package}.mode" "of=${package}" bs=1 seek=${mode_offset}
                            conv=notrunc status=none
            COMMAND_ERROR_IS_FATAL ANY)
        math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
    endwhile()
    file(REMOVE "${package}.mode")
endforeach()
