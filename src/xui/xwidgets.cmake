# The icon-label widget class and the tree view: a library of their own for the front end.
if(NOT KV_BUILD_X)
  return()
endif()
find_package(X11 REQUIRED)
find_package(Motif REQUIRED)
# CMake's X11 module looks for an Athena header Debian does not have: find libXaw7 directly.
find_library(KV_XAW7_LIBRARY NAMES Xaw7 Xaw)
if(NOT TARGET X11::Xt OR NOT TARGET X11::Xmu OR NOT TARGET X11::Xext OR NOT KV_XAW7_LIBRARY)
  message(FATAL_ERROR "The X widgets need libXt, libXmu, libXext and libXaw7 (scripts/deps.sh)")
endif()
add_library(kv_xwidgets STATIC iconlabel.cpp treeview.cpp)
target_include_directories(kv_xwidgets PUBLIC "${PROJECT_SOURCE_DIR}/src" ${MOTIF_INCLUDE_DIR})
target_compile_definitions(kv_xwidgets PUBLIC _CONST_X_STRING=1)
# Motif before Athena: both define the vendor shell class, and the other order breaks every
# Motif dialog of a program that links this library.
target_link_libraries(kv_xwidgets PUBLIC ${MOTIF_LIBRARIES} ${KV_XAW7_LIBRARY} X11::Xmu X11::Xext X11::Xt X11::X11)
