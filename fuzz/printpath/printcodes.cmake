# Printer codes come from definition files: the escape expander and the calculator read them.
kv_fuzz_target(escapes_fuzz escapes_fuzz.cpp corpus/escapes kv_printcodes)
