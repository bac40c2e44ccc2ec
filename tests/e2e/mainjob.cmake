# The main job (scripts/main-job.sh) as a test: the suite's main work against the staged root,
# the simulated management server, a fake print server and real snmpd agents; and the same job
# with one broken program, which must end non-zero and name the step.
kv_test_program(kvsnmpagents SOURCES snmpagents_main.cpp LIBS kv_snmpfix)
add_test(NAME e2e_main_job
  COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/main-job.sh" "${KV_STAGE_BIN}" "${CMAKE_BINARY_DIR}")
add_test(NAME e2e_main_job_fails
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/main_job_fails.sh" "${CMAKE_SOURCE_DIR}" "${KV_STAGE_BIN}" "${CMAKE_BINARY_DIR}")
set_tests_properties(e2e_main_job e2e_main_job_fails PROPERTIES TIMEOUT 600)
set_tests_properties(e2e_main_job PROPERTIES SKIP_RETURN_CODE 77)
