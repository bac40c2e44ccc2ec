# Screen-tree nodes as Motif forms, the text fields and the action-bar buttons.
target_sources(kv_xui PRIVATE forms.cpp)
target_link_libraries(kv_xui PUBLIC kv_charui_measure)
