# The reply decoder, the server connection and request builders, print-server variables and the
# readable reply dumps: part of the client library.
target_sources(kv_client PRIVATE decode.cpp requests.cpp psvars.cpp dumps.cpp)
target_link_libraries(kv_client PUBLIC kv_tdd)
