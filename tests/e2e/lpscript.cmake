# The LP interface script played for the print path: the harness other print-path tests use, and
# whole jobs through it.
add_library(kv_lpscript STATIC lpscript_harness.cpp)
target_include_directories(kv_lpscript PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(kv_lpscript PUBLIC kv_testsupport)
# Everything a print-path run needs staged: the programs, definitions, catalog and banner links.
add_custom_target(kv_printpath_stage DEPENDS formatter transport tagview coverpage5 coverpage3 coverpagehg
  kv_banner_links kv_data_pdd kv_data_ddd kv_catalogs)

kv_gtest(e2e_lpscript_test SOURCES lpscript_test.cpp LIBS kv_lpscript)
add_dependencies(e2e_lpscript_test kv_printpath_stage)
