# Authenticode signing of the programs we ship (SHA-256, through osslsigncode).
#
# Signing is on when ORVANE_SIGN_CERT is set; then ORVANE_SIGN_KEY is required.
#   ORVANE_SIGN_CERT               code-signing certificate, PEM or DER (with its chain, if any)
#   ORVANE_SIGN_KEY                its private key, PEM or DER
#   ORVANE_SIGN_PASSFILE           file holding the key's password, when the key is encrypted
#   ORVANE_SIGN_TIMESTAMP_URL      time-stamp server (RFC 3161); empty: no time stamp
#   ORVANE_SIGN_TIMESTAMP_AUTHENTICODE  ON: the server speaks the older Authenticode protocol
#
# ov_sign(<target>)
#   Signs the target's file as a POST_BUILD step. Call it after every other
#   POST_BUILD step of the target: nothing may change the file once it is signed.
# ov_sign_command(<out-var> <file>)
#   Sets <out-var> to a command line that signs <file> in place (a no-op when
#   signing is off), for custom commands that sign files no target of this
#   build makes, before they are packed.
# By hand, for any file:
#   cmake -DFILE=x.exe -DCERT=cert.pem -DKEY=key.pem [-DPASSFILE=..] [-DTIMESTAMP_URL=..]
#         -P cmake/sign-file.cmake
include_guard(GLOBAL)

set(ORVANE_SIGN_CERT "" CACHE FILEPATH "Authenticode certificate (PEM or DER); empty: the build does not sign")
set(ORVANE_SIGN_KEY "" CACHE FILEPATH "Private key of ORVANE_SIGN_CERT (PEM or DER)")
set(ORVANE_SIGN_PASSFILE "" CACHE FILEPATH "File holding the password of ORVANE_SIGN_KEY, if it is encrypted")
set(ORVANE_SIGN_TIMESTAMP_URL "" CACHE STRING "Time-stamp server URL (RFC 3161); empty: no time stamp")
option(ORVANE_SIGN_TIMESTAMP_AUTHENTICODE "The time-stamp server speaks the older Authenticode protocol" OFF)

set(_OV_SIGN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/sign-file.cmake)

if(ORVANE_SIGN_CERT)
  # Asked to sign: every piece must be there, or the build would ship unsigned files.
  if(NOT ORVANE_SIGN_KEY)
    message(FATAL_ERROR "ORVANE_SIGN_CERT is set but ORVANE_SIGN_KEY is not")
  endif()
  foreach(_f ORVANE_SIGN_CERT ORVANE_SIGN_KEY ORVANE_SIGN_PASSFILE)
    if(${_f} AND NOT EXISTS "${${_f}}")
      message(FATAL_ERROR "${_f}: no such file: ${${_f}}")
    endif()
  endforeach()
  find_program(OV_OSSLSIGNCODE osslsigncode)
  if(NOT OV_OSSLSIGNCODE)
    message(FATAL_ERROR "Signing needs osslsigncode (Debian package osslsigncode)")
  endif()
  message(STATUS "Authenticode signing with ${ORVANE_SIGN_CERT}")
elseif(ORVANE_SIGN_KEY)
  message(FATAL_ERROR "ORVANE_SIGN_KEY is set but ORVANE_SIGN_CERT is not")
endif()

# The arguments of sign-file.cmake for the configured certificate.
function(_ov_sign_args out file)
  set(args -DFILE=${file} -DCERT=${ORVANE_SIGN_CERT} -DKEY=${ORVANE_SIGN_KEY}
           -DOSSLSIGNCODE=${OV_OSSLSIGNCODE})
  if(ORVANE_SIGN_PASSFILE)
    list(APPEND args -DPASSFILE=${ORVANE_SIGN_PASSFILE})
  endif()
  if(ORVANE_SIGN_TIMESTAMP_URL)
    list(APPEND args -DTIMESTAMP_URL=${ORVANE_SIGN_TIMESTAMP_URL})
    if(ORVANE_SIGN_TIMESTAMP_AUTHENTICODE)
      list(APPEND args -DTIMESTAMP_AUTHENTICODE=ON)
    endif()
  endif()
  set(${out} ${args} PARENT_SCOPE)
endfunction()

function(ov_sign target)
  if(NOT ORVANE_SIGN_CERT)
    return()
  endif()
  _ov_sign_args(args $<TARGET_FILE:${target}>)
  # A failed signing removes the file: the build tool would otherwise take the
  # unsigned file for up to date on the next run.
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} ${args} -DREMOVE_ON_FAILURE=ON -P ${_OV_SIGN_SCRIPT}
                     COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
                     VERBATIM)
endfunction()

function(ov_sign_command out file)
  if(NOT ORVANE_SIGN_CERT)
    set(${out} ${CMAKE_COMMAND} -E true PARENT_SCOPE)
    return()
  endif()
  _ov_sign_args(args ${file})
  set(${out} ${CMAKE_COMMAND} ${args} -P ${_OV_SIGN_SCRIPT} PARENT_SCOPE)
endfunction()
