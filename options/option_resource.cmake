# The option resource for a resource script, written from the one definition
# of its layout: the names and numbers are read from option_resource.h beside
# this file, and the layout below is the one it describes.
#
#   ov_option_resource_rc(<out-var> <wait-for-runner> <log-path>)
#       sets <out-var> to the resource's lines (empty when neither is asked for):
#       the magic, the flags as a 32-bit number (bit kWaitForRunner), then with a
#       log path the record of kind kRecordLogPath holding its bytes (UTF-8, as
#       CMake holds them), written as 16-bit words (low byte first, the last one
#       padded with a zero byte), so no quoting or code page of the resource
#       compiler touches them.

set(OV_OPTION_RESOURCE_HEADER ${CMAKE_CURRENT_LIST_DIR}/option_resource.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OV_OPTION_RESOURCE_HEADER})

function(ov_option_resource_rc out_var wait_for_runner log)
  file(STRINGS ${OV_OPTION_RESOURCE_HEADER} _lines REGEX "^constexpr ")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^constexpr const char (k[A-Za-z]+)\\[\\] = \"([^\"]*)\";")
      set(_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    elseif(_line MATCHES "^constexpr [a-z0-9_]+ (k[A-Za-z]+) = (0x[0-9A-Fa-f]+|[0-9]+);")
      math(EXPR _${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  foreach(_needed _kType _kName _kMagic _kWaitForRunner _kRecordLogPath)
    if(NOT DEFINED ${_needed})
      message(FATAL_ERROR "${OV_OPTION_RESOURCE_HEADER}: no line for ${_needed} in the form this file reads")
    endif()
  endforeach()
  if(NOT wait_for_runner AND "${log}" STREQUAL "")
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  set(_flags 0)
  if(wait_for_runner)
    set(_flags ${_kWaitForRunner})
  endif()
  set(_data "\"${_kMagic}\", ${_flags}L")
  if(NOT "${log}" STREQUAL "")
    string(HEX "${log}" _hex)
    string(LENGTH "${_hex}" _hex_length)
    math(EXPR _bytes "${_hex_length} / 2")
    string(APPEND _data ", ${_kRecordLogPath}, ${_bytes}")
    math(EXPR _last "${_hex_length} - 1")
    foreach(_at RANGE 0 ${_last} 4)
      string(SUBSTRING "${_hex}" ${_at} 2 _low)
      math(EXPR _next "${_at} + 2")
      set(_high "00")
      if(_next LESS _hex_length)
        string(SUBSTRING "${_hex}" ${_next} 2 _high)
      endif()
      string(APPEND _data ", 0x${_high}${_low}")
    endforeach()
  endif()
  string(TOUPPER "${_kType}" _type)
  set(${out_var} "${_kName} ${_type}\nBEGIN\n  ${_data}\nEND\n" PARENT_SCOPE)
endfunction()
