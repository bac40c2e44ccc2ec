# The character front end in-process: output written to a pipe and read back.
kv_gtest(charui_test SOURCES charui_screen_test.cpp charui_input_test.cpp charui_printers_test.cpp charui_panel_test.cpp
  LIBS kv_charui kv_printerlist kv_charonly kv_admin kv_admin_actions)
