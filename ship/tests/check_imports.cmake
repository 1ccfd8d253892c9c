# The launcher may import statically only DLLs that Windows always takes from
# its own copy (the KnownDLLs of every supported version, Vista to 11): the
# loader looks for any other DLL in the program's folder first, before the
# program runs a line, and a downloaded program's folder is the Downloads
# folder. Anything else is loaded late, from the system directory
# (platform/safe_load.h). Delayed imports would be searched for the same way.
#   cmake -DEXE=OrvaneSetup.exe -DOBJDUMP=i686-w64-mingw32-objdump -P check_imports.cmake
cmake_minimum_required(VERSION 3.20)

set(allowed advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll
            oleaut32.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed (${rc})")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
set(imports)
foreach(line ${lines})
  string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  list(APPEND imports ${dll})
endforeach()
list(REMOVE_DUPLICATES imports)
# Every program imports kernel32; without it the dump was not read right.
if(NOT "kernel32.dll" IN_LIST imports)
  message(FATAL_ERROR "No import of kernel32.dll found in the dump of ${EXE}:\n${dump}")
endif()

set(bad)
foreach(dll ${imports})
  if(NOT dll IN_LIST allowed)
    list(APPEND bad ${dll})
  endif()
endforeach()

# The data directory of delayed imports must be empty (address and size 0).
if(NOT dump MATCHES "Entry d 0+ 0+ Delay Import Directory")
  list(APPEND bad "(delayed imports)")
endif()

if(bad)
  message(FATAL_ERROR "${EXE} imports what the program's folder could supply: ${bad}\n"
                      "(imports: ${imports}; allowed: ${allowed})")
endif()
message(STATUS "imports of ${EXE}: ${imports}")
