# The option lister.
kv_gtest(tools_tagview_test SOURCES tagview_test.cpp LIBS kv_lpscript)
add_dependencies(tools_tagview_test kv_printpath_stage defcomp)
