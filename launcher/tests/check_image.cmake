# The launcher must be a 32-bit GUI program for i386.
execute_process(COMMAND file -b ${EXE} OUTPUT_VARIABLE kind OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT kind MATCHES "^PE32 executable \\(GUI\\) Intel 80386")
  message(FATAL_ERROR "launcher image is '${kind}'")
endif()
message(STATUS "launcher image: ${kind}")
