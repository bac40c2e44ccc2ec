# The option lister.
kv_program(tagview SOURCES tagview.cpp LIBS kv_optfile kv_jobio kv_fields kv_nodes kv_paths kv_nls kv_hooks_tool)
