kovranex_fuzz_target(tape_directory ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_tape_directory.cpp kovranex_tar)
