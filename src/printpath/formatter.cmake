# The formatter and the parts of the print path it shares with the transport program and the
# option lister: the tag-file reader, printer-code lookup and the per-job output helpers.
add_library(kv_optfile STATIC optfile.cpp)
target_include_directories(kv_optfile PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_optfile PUBLIC kv_fields kv_nls)

add_library(kv_jobio STATIC formatter_io.cpp)
target_include_directories(kv_jobio PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_jobio PUBLIC kv_client kv_common kv_fields)

add_library(kv_codelookup STATIC printcodes_lookup.cpp)
target_include_directories(kv_codelookup PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_codelookup PUBLIC kv_optfile kv_printcodes kv_fields kv_nodes kv_common kv_nls)

add_library(kv_formatter STATIC formatter.cpp)
target_include_directories(kv_formatter PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_formatter PUBLIC kv_codelookup kv_optfile kv_jobio kv_fields kv_nodes kv_paths kv_nls)

kv_program(formatter SOURCES formatter_main.cpp LIBS kv_formatter kv_hooks_tool)

# Plain banner names are looked up in etc/banners: the banner programs are found there too.
set(kv_banner_dir "${KV_STAGE_ETC}/banners")
set(kv_banner_links "")
foreach(b coverpage5 coverpage3 coverpagehg)
  list(APPEND kv_banner_links COMMAND ${CMAKE_COMMAND} -E create_symlink "../../bin/${b}" "${kv_banner_dir}/${b}")
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/kestrovane/etc/banners\")
    file(CREATE_LINK \"../../bin/${b}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/kestrovane/etc/banners/${b}\" SYMBOLIC)")
endforeach()
add_custom_target(kv_banner_links ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory "${kv_banner_dir}"
  ${kv_banner_links}
  DEPENDS coverpage5 coverpage3 coverpagehg
  COMMENT "Linking the banner programs into etc/banners"
  VERBATIM)
