# The port back ends: job streams, notices, the serial and parallel programs, and the network
# programs against the fake print server and the simulated management server.
kv_gtest(backend_stream_test SOURCES backend_stream_test.cpp LIBS kv_backend)
kv_gtest(backend_notices_test SOURCES backend_notices_test.cpp LIBS kv_backend)
kv_gtest(backend_ports_test SOURCES backend_ports_test.cpp LIBS kv_portfeed kv_backend)
kv_gtest(backend_network_test SOURCES backend_network_test.cpp LIBS kv_backend kv_fakeprinter_ctl kv_simserver_ctl)
