# The printer and print-server screens of vtrprt and of the printer tools' -D forms.
kv_gtest(e2e_printer_screens_test SOURCES printer_screens_test.cpp LIBS kv_pty kv_simserver_ctl kv_fields kv_snmpfix)
add_dependencies(e2e_printer_screens_test kvterm kvsimserver kv_data_ldd kv_data_ddd kv_data_pdd kv_catalogs
  kv_data_help)
