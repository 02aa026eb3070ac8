# The key decoder: any bytes, in any pieces, with the Escape wait running
# out anywhere.
kovranex_fuzz_target(key_decoder ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_key_decoder.cpp kovranex_posix)
