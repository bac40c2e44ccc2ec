# The client library's transport, sessions, select loop and trace, driven in-process through a
# fake clock and socket.
kv_gtest(client_transport_test
  SOURCES send_test.cpp receive_test.cpp select_test.cpp trace_test.cpp
  LIBS kv_client)
