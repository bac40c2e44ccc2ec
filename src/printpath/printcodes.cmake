# Printer-code escapes and the expression calculator, used by the formatter.
add_library(kv_printcodes STATIC escapes.cpp)
target_include_directories(kv_printcodes PUBLIC "${PROJECT_SOURCE_DIR}/src")
