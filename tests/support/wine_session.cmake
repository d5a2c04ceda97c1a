# Starts and ends the wine session the cross build's tests run in.
#   cmake -DWINE=... -DWINESERVER=... -DACTION=start|stop -P this
# The first program run in a fresh session starts wine's server and services
# (services.exe, explorer.exe, winedevice.exe...), and those keep that
# program's output open until the session ends. Under CTest, with the tests
# running side by side, the session ends only after the last test: the first
# tests were held past their time limit though they had passed. So the
# session starts here, with its output on /dev/null, and lasts until the
# tests end.
set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
if(ACTION STREQUAL "start")
  execute_process(COMMAND "${WINESERVER}" -p RESULT_VARIABLE started ${quiet})
  if(NOT started EQUAL 0)
    # A server already runs, most often the one the test discovery started,
    # for its few seconds: the lasting one starts after it.
    execute_process(COMMAND "${WINESERVER}" -w TIMEOUT 60 ${quiet})
    execute_process(COMMAND "${WINESERVER}" -p ${quiet})
  endif()
  # Makes the prefix on the first run, then starts the services.
  execute_process(COMMAND "${WINE}" wineboot --init RESULT_VARIABLE booted ${quiet})
  if(NOT booted EQUAL 0)
    message(FATAL_ERROR "wineboot --init failed: ${booted}")
  endif()
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND "${WINESERVER}" -k ${quiet})
else()
  message(FATAL_ERROR "ACTION must be start or stop, not '${ACTION}'")
endif()
