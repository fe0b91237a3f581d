# cmake -DREPLAY=<program> [-DMODE=--refused] -DINPUTS=<folder> -DREASON=<text> -P QxReplayMustFail.cmake
# Runs a fuzz replay that must fail, and fails unless it does so for the reason given: a replay that fails only
# because it found no inputs, or could not read one, proves nothing about its verdict.
execute_process(COMMAND ${REPLAY} ${MODE} ${INPUTS} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the replay passed where it must fail:\n${out}${err}")
endif()
string(FIND "${err}" "${REASON}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the replay failed, but not because ${REASON}:\n${out}${err}")
endif()
message(STATUS "the replay failed as it must: ${REASON}")
