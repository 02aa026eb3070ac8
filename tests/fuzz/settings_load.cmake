kovranex_fuzz_target(settings_load ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_settings_load.cpp kovranex_shell)
