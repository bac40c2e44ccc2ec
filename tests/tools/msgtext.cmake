find_program(KV_GENCAT_TOOLTEST gencat REQUIRED)
kv_gtest(msgtext_test msgtext_test.cpp)
target_compile_definitions(msgtext_test PRIVATE KV_GENCAT="${KV_GENCAT_TOOLTEST}")
add_dependencies(msgtext_test msgtext kv_catalogs)
