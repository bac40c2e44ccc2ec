# The installer and BOOTP entries, against the recording spooler; the screens that feed them.
kv_gtest(install_installer_test SOURCES installer_test.cpp LIBS kv_install kv_fakelp)
kv_gtest(install_bootp_test SOURCES installer_bootp_test.cpp LIBS kv_install)
kv_gtest(install_printpath_test SOURCES installer_printpath_test.cpp LIBS kv_install kv_fakelp kv_lpscript)
add_dependencies(install_printpath_test kv_printpath_stage)
kv_gtest(install_screens_test SOURCES installer_screens_test.cpp LIBS kv_fields kv_nodes)
add_dependencies(install_screens_test kv_data_ldd)
