# The virtual device and queue tools as whole programs, with the recording spooler, and a job of
# the queue they made through the print path.
kv_gtest(e2e_tools_test SOURCES tools_test.cpp LIBS kv_nls kv_lpscript kv_fakelp)
add_dependencies(e2e_tools_test kvterm kv_data_ldd kv_data_ddd kv_data_pdd kv_catalogs kv_printpath_stage)
