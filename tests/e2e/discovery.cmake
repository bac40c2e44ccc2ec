# quorvel as a whole: real snmpd agents and a fake NPA print server on loopback addresses, and
# the simulated management server for UPDATE mode.
kv_gtest(e2e_discovery_test SOURCES discovery_test.cpp LIBS kv_discovery kv_snmpfix kv_simserver_ctl)
add_dependencies(e2e_discovery_test quorvel)
