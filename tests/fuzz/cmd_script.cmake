# The .CMD script parser, fed with arbitrary bytes.
kovranex_fuzz_target(cmd_script ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_cmd_script.cpp kovranex_runner)
