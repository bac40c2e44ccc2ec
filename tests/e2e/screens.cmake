# The creation screens of vtrprt on a pseudo-terminal, compared with the command-line tools.
kv_gtest(e2e_screens_test SOURCES screens_test.cpp LIBS kv_nls kv_lpscript kv_fakelp kv_pty kv_snmpfix)
add_dependencies(e2e_screens_test kvterm kv_data_ldd kv_data_ddd kv_data_pdd kv_catalogs kv_printpath_stage)
