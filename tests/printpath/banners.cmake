kv_gtest(banner_test SOURCES banner_test.cpp LIBS kv_banner)
kv_gtest(banner_programs_test SOURCES banner_programs_test.cpp LIBS kv_banner)
add_dependencies(banner_programs_test coverpage5 coverpage3 coverpagehg)
