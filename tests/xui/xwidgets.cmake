# The icon-label widget and the tree view, each test under an Xvfb of its own.
if(NOT KV_BUILD_X)
  return()
endif()
kv_gtest(xwidgets_test SOURCES iconlabel_test.cpp treeview_test.cpp xwidgets_lsan.cpp LIBS kv_xwidgets)
