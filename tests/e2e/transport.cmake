# The client transport over real UDP on loopback against the simulated management server.
kv_gtest(e2e_transport_test SOURCES transport_test.cpp LIBS kv_client kv_simserver_ctl)
