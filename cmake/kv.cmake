# kv_program(NAME SOURCES... [LIBS libs...])
# A deliverable: built into the staged installation's bin directory and installed there.
function(kv_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES} ${P_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KV_STAGE_BIN}")
  install(TARGETS ${name} RUNTIME DESTINATION usr/kestrovane/bin)
endfunction()

# kv_test_program(NAME SOURCES... [LIBS libs...]): a fixture program of the test tree.
function(kv_test_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES} ${P_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KV_TEST_BIN}")
endfunction()

# kv_gtest(NAME SOURCES... [LIBS libs...]): a GoogleTest binary, each test case a ctest test.
function(kv_gtest name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES} ${P_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${P_LIBS} kv_testsupport kv_test_hooks GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KV_TEST_BIN}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KV_BUILD_DIR=${CMAKE_BINARY_DIR};KV_STAGE=${KV_STAGE};KV_TEST_BIN=${KV_TEST_BIN};KV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# kv_stage_language_file(TARGET SOURCE NAME): a file of the C language (message catalog, help
# texts, X resources) staged and installed as etc/catalogs/<lang>/NAME for C and for C.UTF-8,
# Debian's default locale, which is the same language.
function(kv_stage_language_file target source name)
  set(staged_files "")
  foreach(lang C C.UTF-8)
    set(staged "${KV_STAGE_ETC}/catalogs/${lang}/${name}")
    add_custom_command(OUTPUT "${staged}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${KV_STAGE_ETC}/catalogs/${lang}"
      COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${staged}"
      DEPENDS "${source}"
      VERBATIM)
    list(APPEND staged_files "${staged}")
    install(FILES "${source}" DESTINATION "usr/kestrovane/etc/catalogs/${lang}" RENAME "${name}"
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${staged_files})
endfunction()
