# scdoc reads standard input and writes standard output; CMake's custom commands cannot redirect
# portably, so this runs it with the files as given: -DSCDOC= -DINPUT= -DOUTPUT=
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${INPUT}")
endif()
