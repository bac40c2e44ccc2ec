kv_gtest(deffiles_test
  SOURCES deffiles_def_file_test.cpp deffiles_status_test.cpp deffiles_fullgui_test.cpp deffiles_printer_addr_test.cpp
          deffiles_selection_test.cpp deffiles_data_test.cpp deffiles_panel_test.cpp
  LIBS kv_deffiles)
