# Signs one file in place with Authenticode, SHA-256 (cmake -P; see sign.cmake).
#   -DFILE=<exe or dll> -DCERT=<certificate> -DKEY=<private key>
#   [-DPASSFILE=<file with the key's password>] [-DTIMESTAMP_URL=<url>]
#   [-DTIMESTAMP_AUTHENTICODE=ON] [-DOSSLSIGNCODE=<path>] [-DREMOVE_ON_FAILURE=ON]
# The signed copy replaces the file only when signing succeeded, time stamp
# included; otherwise the file is left as it was (or removed, with
# REMOVE_ON_FAILURE) and the script fails.
foreach(v FILE CERT KEY)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "sign-file: -D${v}=... is required")
  endif()
endforeach()
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "sign-file: no such file: ${FILE}")
endif()
if(NOT OSSLSIGNCODE)
  find_program(OSSLSIGNCODE osslsigncode)
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "sign-file: osslsigncode not found")
  endif()
endif()

set(args sign -h sha256 -certs ${CERT} -key ${KEY})
if(PASSFILE)
  # Read from the file by osslsigncode: the password never shows on a command line.
  list(APPEND args -readpass ${PASSFILE})
endif()
if(TIMESTAMP_URL)
  if(TIMESTAMP_AUTHENTICODE)
    list(APPEND args -t ${TIMESTAMP_URL})
  else()
    list(APPEND args -ts ${TIMESTAMP_URL})
  endif()
endif()

set(signed "${FILE}.signing")
file(REMOVE "${signed}")
execute_process(COMMAND ${OSSLSIGNCODE} ${args} -in ${FILE} -out ${signed}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS "${signed}")
  file(REMOVE "${signed}")
  if(REMOVE_ON_FAILURE)
    file(REMOVE "${FILE}")
  endif()
  message(FATAL_ERROR "sign-file: signing ${FILE} failed (${rc}):\n${out}${err}")
endif()
file(RENAME "${signed}" "${FILE}")
message(STATUS "Signed ${FILE}")
