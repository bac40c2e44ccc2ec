kv_gtest(fields_test SOURCES fields_values_test.cpp fields_charclass_test.cpp fields_validators_test.cpp
  fields_flashfile_test.cpp fields_tagfile_test.cpp fields_create_test.cpp LIBS kv_fields)
