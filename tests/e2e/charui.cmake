# The character front end as a whole program: vtrprt and kestrovane on a pseudo-terminal, vtrprt on a pipe.
kv_gtest(e2e_charui_test SOURCES charui_test.cpp charui_panel_test.cpp LIBS kv_pty kv_simserver_ctl kv_snmpfix)
add_dependencies(e2e_charui_test kvterm kvsimserver kv_data_ldd kv_data_ddd kv_data_pdd kv_data_printers kv_catalogs)
