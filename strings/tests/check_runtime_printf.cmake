# The string library formats with the platform runtime's printf (msvcrt), never
# with MinGW's own: its objects must import _vsnprintf and _vscprintf and must
# not reference any __mingw_*printf.
#   cmake -DNM=<nm> -DLIB=<libov_strings.a> -P check_runtime_printf.cmake
execute_process(COMMAND ${NM} -u ${LIB} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -u ${LIB} failed")
endif()
string(REGEX MATCHALL "[_a-zA-Z0-9]*mingw_[_a-zA-Z0-9]*printf[_a-zA-Z0-9]*" mingw "${undefined}")
if(mingw)
  message(FATAL_ERROR "the string library calls MinGW's printf: ${mingw}")
endif()
# The product's objects are LTO objects: nm then reads the compiler's symbol
# table, which names the runtime's function itself (__vsnprintf) where the
# machine code names its import (__imp___vsnprintf).
foreach(name __vsnprintf __vscprintf)
  if(NOT undefined MATCHES "U (__imp_)?${name}\n")
    message(FATAL_ERROR "the string library does not import ${name} from the platform runtime")
  endif()
endforeach()
message(STATUS "the string library formats with the platform runtime's _vsnprintf/_vscprintf")
