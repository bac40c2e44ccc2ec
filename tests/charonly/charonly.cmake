# The character-only display switch.
kv_gtest(charonly_test SOURCES charonly_test.cpp LIBS kv_charonly kv_admin kv_admin_actions)
