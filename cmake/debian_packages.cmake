# Debian packages through CPack (cpack -G DEB in the build folder, or the "package" target):
# zelquin, the door and its sysop's tool with their data, manual pages and systemd units, from
# the install component "runtime"; libdoor-dev, the door library for door authors, from
# "development". Included from CMakeLists.txt with the install rules; the package generator
# only in a build of this project of its own.

# Files Debian wants compressed (manual pages, changelogs): gzip -9n, so that the same input
# gives the same bytes whenever it is built.
function(zelquin_gzip_file input output)
    add_custom_command(OUTPUT ${output}
        COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${input} ${output}
        DEPENDS ${input}
        VERBATIM)
endfunction()

# A stripping install (cpack, cmake --install --strip) strips the programs; the static
# libraries keep their symbols and lose only their debugging and comment sections, as Debian
# ships them.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(lib door door_host)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                --remove-section=.note --enable-deterministic-archives
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/lib\${lib}.a\"
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()" COMPONENT development)

set(ZELQUIN_DEBIAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog.in
    ${ZELQUIN_DEBIAN_DIR}/changelog @ONLY)
zelquin_gzip_file(${ZELQUIN_DEBIAN_DIR}/changelog ${ZELQUIN_DEBIAN_DIR}/changelog.gz)
set(ZELQUIN_MAN_PAGES "")
foreach(page zelquin.1 zelquin-dat.1)
    zelquin_gzip_file(${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page} ${ZELQUIN_DEBIAN_DIR}/${page}.gz)
    list(APPEND ZELQUIN_MAN_PAGES ${ZELQUIN_DEBIAN_DIR}/${page}.gz)
endforeach()
add_custom_target(zelquin_compressed_docs ALL
    DEPENDS ${ZELQUIN_DEBIAN_DIR}/changelog.gz ${ZELQUIN_MAN_PAGES})

install(FILES ${ZELQUIN_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
# Each package's documentation folder holds its copyright file and changelog.
install(FILES README.md cmake/debian/copyright ${ZELQUIN_DEBIAN_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zelquin COMPONENT runtime)
install(FILES cmake/debian/copyright ${ZELQUIN_DEBIAN_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libdoor-dev COMPONENT development)

if(NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelquin)
set(CPACK_PACKAGE_CONTACT "Zelquin Reader maintainers <maintainers@zelquin.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zelquin.example/)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zelquin)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "daily-message door for bulletin-board systems
Zelquin Reader is a BBS door: a program a bulletin-board system starts for one
caller. It shows the caller a message of the day in colour, waits for a key
and hands the caller back to the BBS. It reads the drop file of DOOR.SYS,
DOOR32.SYS, PCBoard, Spitfire, RBBS, Wildcat, TriBBS and WWIV hosts, and takes
its caller over telnet, a BBS's standard input and output, an inherited
socket, a pseudo-terminal or a serial line, with the sysop's screen, status
bar and keys on the local terminal or on a watcher's.
.
The package holds the door, its data file tool zelquin-dat, the sample data
and a sample configuration for each BBS type (in /usr/share/zelquin), and
systemd units that run the door as a telnet server of its own.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdoor-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libncurses-dev, libtermkey-dev, nettle-dev, pkg-config")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "BBS door library on a software PC (static, development files)
The door library under the Zelquin Reader door, for writing doors of one's
own: a door is one function written against door/door.h and linked with
door_host, whose main() reads the host options, starts the software PC with
its lines and local console, and calls it.
.
The package holds the headers, the static libraries libdoor.a and
libdoor_host.a, the CMake package (find_package(door)) and the pkg-config
files door and door_host.")

include(CPack)
