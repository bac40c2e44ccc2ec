# Virtual queue and device files are read by the print path: the check that refuses damaged ones
# and the reader behind it.
kv_fuzz_target(optfile_fuzz optfile_fuzz.cpp corpus/optfile kv_optfile kv_hooks_tool)
