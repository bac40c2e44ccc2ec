# The X start, splash and About box, resources, fonts, small widgets and the pixmap cache.
if(COMMAND kv_xui_test)
  kv_xui_test(xui_start_test xstart_test.cpp)
endif()
