# One version for every program: the project version, in a generated header
# that any target includes as "kovranex_version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/kovranex_version.h.in
               ${CMAKE_BINARY_DIR}/generated/kovranex_version.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
