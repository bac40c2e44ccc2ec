# Screen nodes as Motif forms, typed and clicked through xdotool on a private Xvfb.
if(COMMAND kv_xui_test)
  kv_xui_test(xui_forms_test forms_test.cpp)
endif()
