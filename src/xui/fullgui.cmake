# The graphical printer view, its actions, tabs, supply bars and bubble help.
target_sources(kv_xui PRIVATE fullgui.cpp gui_actions.cpp view_tabs.cpp)
# The view's options tree and pictures come from the widget library. Only its archive: its own
# X libraries would come first on the link line and put Xt's vendor shell before Motif's, which
# breaks every Motif shell (kv_xlibs brings the same libraries in the right order).
add_dependencies(kv_xui kv_xwidgets)
target_link_libraries(kv_xui PUBLIC $<TARGET_FILE:kv_xwidgets>)
