# Compiles one definition text with the built compiler into the staged installation and stages
# the text beside it. Run with cmake -P; the compiler's report is shown only when it fails.
#   DEFCOMP      the compiler
#   SOURCE       the definition text
#   OUTPUT_BASE  the node file without ".b"
#   TEXT_COPY    where the text is staged
#   ROOT         the staged installation root (its description file records the definition)
#   DEV_ROOT     ON when the compiler honours KV_ROOT
set(ENV{KV_ROOT} "${ROOT}")
# Leak reports of a sanitizer build belong to the tests, not to the build.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(
  COMMAND "${DEFCOMP}" -f "${SOURCE}" -o "${OUTPUT_BASE}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "defcomp failed (${rc}) on ${SOURCE}:\n${out}${err}")
endif()
file(COPY_FILE "${SOURCE}" "${TEXT_COPY}" ONLY_IF_DIFFERENT)

if(NOT DEV_ROOT)
  # A packaging build's compiler writes only the installed description file; record the
  # staged one here the same way: the last line naming DESCRIPTION decides.
  file(STRINGS "${SOURCE}" lines REGEX "DESCRIPTION")
  list(LENGTH lines n)
  if(n GREATER 0)
    list(GET lines -1 last)
    string(FIND "${last}" "DESCRIPTION:" at)
    if(at GREATER -1)
      string(FIND "${last}" ":" colon)
      math(EXPR colon "${colon} + 1")
      string(SUBSTRING "${last}" ${colon} -1 value)
      string(REGEX REPLACE "^[ \t]+" "" value "${value}")
      get_filename_component(key "${OUTPUT_BASE}" NAME)
      set(desc "${ROOT}/usr/kestrovane/etc/pdd/bin/desc.file")
      set(kept "")
      if(EXISTS "${desc}")
        file(STRINGS "${desc}" old)
        foreach(line IN LISTS old)
          if(NOT line MATCHES "^${key}\\.b=")
            string(APPEND kept "${line}\n")
          endif()
        endforeach()
      endif()
      file(WRITE "${desc}" "${kept}${key}.b=${value}\n")
    endif()
  endif()
endif()
