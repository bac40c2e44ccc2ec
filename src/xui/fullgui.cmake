# The graphical printer view, its actions, tabs, supply bars and bubble help.
target_sources(kv_xui PRIVATE fullgui.cpp view_tabs.cpp)
