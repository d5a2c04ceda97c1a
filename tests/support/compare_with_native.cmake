# Converts the same modules with a native zrvn and with zrvn.exe under the
# cross-compiling emulator, each in a directory of its own, and requires the
# same images, consoles (line ends aside) and exit statuses.
#   cmake -DNATIVE=... -DTARGET=... -DEMULATOR=... -DWORK=... -DMODULES=a;b
#         [-DREQUIRED=ON] -P this
# Without a native build the comparison is skipped, or fails when REQUIRED.
if(NOT EXISTS "${NATIVE}")
  if(REQUIRED)
    message(FATAL_ERROR "no native zrvn at ${NATIVE}: build the default preset first")
  endif()
  message("SKIP: no native zrvn at ${NATIVE}; build the default preset first")
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
foreach(module IN LISTS MODULES)
  get_filename_component(name "${module}" NAME)
  get_filename_component(stem "${module}" NAME_WE)
  foreach(side native target)
    file(MAKE_DIRECTORY "${WORK}/${side}")
    file(COPY "${module}" DESTINATION "${WORK}/${side}")
  endforeach()
  execute_process(COMMAND "${NATIVE}" "${name}" WORKING_DIRECTORY "${WORK}/native"
    RESULT_VARIABLE native_status OUTPUT_VARIABLE native_out)
  execute_process(COMMAND ${EMULATOR} "${TARGET}" "${name}" WORKING_DIRECTORY "${WORK}/target"
    RESULT_VARIABLE target_status OUTPUT_VARIABLE target_out)
  string(REPLACE "\r\n" "\n" target_out "${target_out}")
  if(NOT native_status EQUAL target_status)
    message(FATAL_ERROR "${name}: status ${native_status} natively, ${target_status} here")
  endif()
  if(NOT native_out STREQUAL target_out)
    message(FATAL_ERROR "${name}: console differs:\n${native_out}\n--\n${target_out}")
  endif()
  set(native_image "${WORK}/native/${stem}.sav")
  set(target_image "${WORK}/target/${stem}.sav")
  if(EXISTS "${native_image}" OR EXISTS "${target_image}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
      "${native_image}" "${target_image}" RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "${name}: images differ, or only one build wrote one")
    endif()
  endif()
  message(STATUS "${name}: same image, console and status")
endforeach()
