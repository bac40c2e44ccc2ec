# The X start, splash and About box, resources, fonts, help window, error handlers, small
# widgets, the browser-path dialog and the pixmap cache.
target_sources(kv_xui PRIVATE xstart.cpp splash.cpp xresources.cpp xfonts.cpp xhelp.cpp xerrors.cpp
  xwidgets.cpp browser_path.cpp pixmap_cache.cpp)
if(KV_SANITIZE)
  target_sources(kv_xui PRIVATE lsan_x_libraries.cpp)
endif()
