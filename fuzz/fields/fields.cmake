# Tag files and firmware flash files are read from outside: both readers are fuzzed.
kv_fuzz_target(tagfile_fuzz tagfile_fuzz.cpp corpus/tagfile kv_fields kv_hooks_tool)
kv_fuzz_target(flashfile_fuzz flashfile_fuzz.cpp corpus/flashfile kv_fields kv_hooks_tool)
