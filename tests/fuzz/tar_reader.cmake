kovranex_fuzz_target(tar_reader ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_tar_reader.cpp kovranex_tar kovranex_test_doubles)
