# The reply decoder, request builders, connection, print-server variables and dumps, in-process
# (byte fixtures, and the transport driven through a fake clock and socket).
kv_gtest(client_requests_test
  SOURCES requests_decode_test.cpp requests_builders_test.cpp requests_connection_test.cpp
          requests_psvars_test.cpp requests_dumps_test.cpp
  LIBS kv_client)
