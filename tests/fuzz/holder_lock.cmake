kovranex_fuzz_target(holder_lock ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_holder_lock.cpp kovranex_media)
