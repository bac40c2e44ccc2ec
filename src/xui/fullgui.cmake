# The graphical printer view, its actions, tabs, supply bars and bubble help.
target_sources(kv_xui PRIVATE fullgui.cpp gui_actions.cpp view_tabs.cpp)
# The view's pictures are icon labels, its options tree a tree view. libXm has to stay ahead of
# libXt and libXaw7 among the programs' libraries (all three define the vendor shell class),
# whatever order the dependencies come out in: it goes in with the link options, first.
target_link_libraries(kv_xui PUBLIC kv_xwidgets)
target_link_options(kv_xui INTERFACE ${MOTIF_LIBRARIES})
