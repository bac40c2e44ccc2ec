# Whole jobs through the installed back ends.
kv_gtest(e2e_backend_programs_test SOURCES backend_programs_test.cpp LIBS kv_lpscript kv_fakeprinter_ctl kv_simserver_ctl)
add_dependencies(e2e_backend_programs_test kv_printpath_stage jobfeed sockfeed ttyfeed lptfeed kvsimserver kvfakeprinter)
