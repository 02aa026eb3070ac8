kovranex_fuzz_target(tape_image ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_tape_image.cpp kovranex_tape kovranex_test_doubles)
