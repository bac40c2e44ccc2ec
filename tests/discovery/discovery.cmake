# Unit tests of the discovery tool's library.
kv_gtest(discovery_test SOURCES targets_test.cpp table_test.cpp cmib_test.cpp options_test.cpp npa_test.cpp
         probe_test.cpp sweep_test.cpp dbfile_test.cpp LIBS kv_discovery kv_snmpfix)
