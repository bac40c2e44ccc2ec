# The character-terminal front end. An object library: its objects fill the display switch's
# table of character operations at start, so every program that links it gets them.
find_library(KV_TINFO_LIBRARY NAMES tinfo ncurses REQUIRED)
add_library(kv_charui OBJECT terminal.cpp screen.cpp keys.cpp input.cpp render.cpp panel.cpp printers.cpp frontend.cpp)
target_include_directories(kv_charui PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_charui PUBLIC kv_printerlist kv_admin ${KV_TINFO_LIBRARY})
