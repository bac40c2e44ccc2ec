# The client library's requests and reply decoder over loopback against the simulated server.
kv_gtest(e2e_requests_test SOURCES requests_test.cpp LIBS kv_client kv_simserver_ctl)
