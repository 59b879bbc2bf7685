# Runs the built command line under several locales and checks the language of its
# message. Run as: cmake -DPROGRAM=... -DWORK=... -P check_cli_language.cmake
cmake_minimum_required(VERSION 3.25)
set(missing "${WORK}/missing.dat")
# Each case: LC_ALL, LC_MESSAGES, LANG (EMPTY for an empty value), then the caption wanted.
set(cases
  "EMPTY|EMPTY|ja_JP.UTF-8|ファイルが開けない"
  "EMPTY|EMPTY|en_US.UTF-8|cannot open the file"
  "EMPTY|EMPTY|C|cannot open the file"
  "ja_JP.UTF-8|EMPTY|C|ファイルが開けない"
  "C|ja_JP.UTF-8|ja_JP.UTF-8|cannot open the file"
  "EMPTY|ja_JP.UTF-8|C|ファイルが開けない")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 lc_all)
  list(GET fields 1 lc_messages)
  list(GET fields 2 lang)
  list(GET fields 3 caption)
  foreach(name lc_all lc_messages lang)
    if(${name} STREQUAL "EMPTY")
      set(${name} "")
    endif()
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=${lc_all} LC_MESSAGES=${lc_messages} LANG=${lang}
            ${PROGRAM} expand ${missing} ${WORK}/out.bin 0
    ERROR_VARIABLE err RESULT_VARIABLE status)
  string(FIND "${err}" "${caption}: ${missing}: " at)
  if(NOT status EQUAL 1 OR NOT at EQUAL 0)
    message(FATAL_ERROR "LC_ALL='${lc_all}' LC_MESSAGES='${lc_messages}' LANG='${lang}': "
                        "exit ${status}, said '${err}', wanted '${caption}: ${missing}: ...'")
  endif()
  message(STATUS "${case}: ${err}")
endforeach()

# A usage error says why before the usage line, in the same language.
set(usage_cases
  "ja_JP.UTF-8|vellox: 不明なオプション --levle"
  "en_US.UTF-8|vellox: unknown option --levle"
  "C|vellox: unknown option --levle")
foreach(case IN LISTS usage_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 lang)
  list(GET fields 1 reason)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL= LC_MESSAGES= LANG=${lang}
            ${PROGRAM} compress --levle 3 ${missing} ${WORK}/out.z
    ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 2 OR NOT err MATCHES "^${reason}\nusage: vellox compress ")
    message(FATAL_ERROR "LANG='${lang}': exit ${status}, said '${err}', wanted '${reason}' "
                        "and the usage line")
  endif()
  message(STATUS "${case}: ${err}")
endforeach()
