# The graphical view's tabs, supply bars, lock indicator and bubble help on a private Xvfb.
if(COMMAND kv_xui_test)
  kv_xui_test(xui_view_tabs_test view_tabs_test.cpp)
endif()
