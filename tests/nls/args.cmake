# Every call that shows a message by number passes the arguments its text converts.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME nls.message_arguments_match_texts
  COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/scripts/check_message_args.py" "${PROJECT_SOURCE_DIR}")
