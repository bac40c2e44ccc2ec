# The tag-file reader, sniffing, printer-code lookup, and the formatter program.
kv_gtest(printpath_formatter_test SOURCES formatter_optfile_test.cpp formatter_codes_test.cpp
  LIBS kv_formatter kv_optfile kv_codelookup)
kv_gtest(printpath_formatter_program_test SOURCES formatter_program_test.cpp LIBS kv_lpscript)
add_dependencies(printpath_formatter_program_test kv_printpath_stage)
kv_gtest(printpath_damaged_tagfiles_test SOURCES damaged_tagfiles_test.cpp LIBS kv_lpscript)
add_dependencies(printpath_damaged_tagfiles_test kv_printpath_stage)
