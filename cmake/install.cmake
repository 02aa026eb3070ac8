# Where an installed KOVRANEX lives.  The layout is fixed rather than taken
# from GNUInstallDirs, because the programs find the kit from their own
# place: bin/kovranex and bin/kovranex-run look for ../lib/kovranex/kit, and
# K: of TAPE.EXE and TAR.EXE is the directory they sit in.  (On Debian
# GNUInstallDirs would say lib/x86_64-linux-gnu, where nothing looks.)
include(GNUInstallDirs)

set(KOVRANEX_INSTALL_BINDIR bin)
set(KOVRANEX_INSTALL_KITDIR lib/kovranex/kit)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS kovranex kovranex_run RUNTIME DESTINATION ${KOVRANEX_INSTALL_BINDIR})
install(TARGETS tar_exe tape_exe RUNTIME DESTINATION ${KOVRANEX_INSTALL_KITDIR})

# Every page in docs/, with this build's version, compressed.
find_program(GZIP_PROGRAM gzip REQUIRED)
file(GLOB KOVRANEX_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.1)
set(KOVRANEX_MAN_PAGES)
foreach(source ${KOVRANEX_MAN_SOURCES})
  get_filename_component(name ${source} NAME)
  set(page ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${page} -DVERSION=${PROJECT_VERSION}
            -DGZIP=${GZIP_PROGRAM} -P ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
    DEPENDS ${source} ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
    COMMENT "Man page ${name}"
    VERBATIM)
  list(APPEND KOVRANEX_MAN_PAGES ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${KOVRANEX_MAN_PAGES})
install(FILES ${KOVRANEX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The changelog, compressed as the man pages are.
set(KOVRANEX_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${KOVRANEX_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/doc/changelog
  COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${KOVRANEX_CHANGELOG})

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright ${KOVRANEX_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
