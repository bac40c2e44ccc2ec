# The banner page generators: stand-alone, they link nothing of the system's libraries.
add_library(kv_banner STATIC banner_common.cpp)
target_include_directories(kv_banner PUBLIC "${PROJECT_SOURCE_DIR}/src")
kv_program(coverpage5 SOURCES coverpage5.cpp LIBS kv_banner)
kv_program(coverpage3 SOURCES coverpage3.cpp LIBS kv_banner)
kv_program(coverpagehg SOURCES coverpagehg.cpp LIBS kv_banner)
