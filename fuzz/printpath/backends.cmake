# What print servers send the network back ends: IR messages, start-job responses, responses.
kv_fuzz_target(backends_fuzz backends_fuzz.cpp corpus/backends kv_backend kv_hooks_tool)
