# The Debian package, from the install rules: `cpack -G DEB` in the build
# directory writes kovranex_VERSION_ARCH.deb.  Its Depends are computed by
# dpkg-shlibdeps from the shared libraries the programs link (libarchive,
# Nettle for the tape directory's digests, tinfo, the C and C++ runtimes).  Build it from
# a build without KOVRANEX_SANITIZE, or it depends on the sanitizer runtimes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovranex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The KOVRANEX developers")
set(CPACK_PACKAGE_CONTACT "KOVRANEX developers <kovranex@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "menu shell and tape kit for tape archives")
set(CPACK_PACKAGE_DESCRIPTION
    "KOVRANEX is a full-screen, 80 x 25 text-mode menu shell for tape backups.
Its numbered menus create, list, compare and extract tape archives, position
and erase the tape and keep the options in a small configuration file. Each
choice becomes one command line for the kit's archiver TAR.EXE or its tape
program TAPE.EXE, run at once or written into a .CMD script that
kovranex-run carries out later, for instance from cron.
.
The kit works on a virtual tape kept in one image file or on a real Linux
st tape drive, and writes standard POSIX tar archives.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
