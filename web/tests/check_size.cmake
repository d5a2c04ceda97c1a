# Fails when FILE is larger than MOST bytes.
file(SIZE "${FILE}" size)
message(STATUS "${FILE}: ${size} bytes, at most ${MOST}")
if(size GREATER MOST)
  message(FATAL_ERROR "${FILE} is ${size} bytes, more than ${MOST}")
endif()
