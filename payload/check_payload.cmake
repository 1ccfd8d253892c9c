# Checks a payload folder before the build packs it: a mistyped or incomplete
# folder is an error naming what is missing, never a launcher that lacks an
# archive or its setup runner.
#
# Included by payload.cmake, which calls ov_check_payload(). Also a script:
#   cmake -DPAYLOAD_DIR=<folder> [-DADD_STANDINS=ON] -P payload/check_payload.cmake
# ends with an error (exit code 1) or prints what the build would add.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
endif()

set(OV_PAYLOAD_FOLDERS BASE SETUPBASE SETUPPHOTO PHOTOEDITION OVIMAGE OVVERSION APPBASE PHOTOUNINST)

# ov_check_payload(<dir> <add_standins> <out_var>): stops with FATAL_ERROR when
# the payload is unusable; <out_var> receives the programs (Zelvan, wait4pid)
# for which the build adds a stand-in to SETUPBASE.
function(ov_check_payload dir add_standins out_var)
  string(REPLACE ";" ", " _all "${OV_PAYLOAD_FOLDERS}")
  if(dir STREQUAL "")
    message(FATAL_ERROR "No payload folder given.")
  endif()
  if(NOT IS_DIRECTORY "${dir}")
    if(EXISTS "${dir}")
      set(_what "is a file, not a folder")
    else()
      set(_what "does not exist")
    endif()
    message(FATAL_ERROR "ORVANE_PAYLOAD_DIR: ${dir} ${_what}. It must be a folder holding one folder per archive: ${_all}.")
  endif()
  set(_missing)
  foreach(_name IN LISTS OV_PAYLOAD_FOLDERS)
    if(NOT IS_DIRECTORY "${dir}/${_name}")
      list(APPEND _missing ${_name})
    endif()
  endforeach()
  if(_missing)
    list(LENGTH _missing _n)
    string(REPLACE ";" ", " _list "${_missing}")
    if(_n EQUAL 1)
      set(_text "has no folder ${_list}")
    elseif(_n EQUAL 8)
      set(_text "has none of the archive folders (one level too high or too low?)")
    else()
      set(_text "has no folders ${_list}")
    endif()
    message(FATAL_ERROR "ORVANE_PAYLOAD_DIR: ${dir} ${_text}. A payload needs all eight (${_all}); "
                        "an archive with nothing to carry is an empty folder.")
  endif()

  # The two programs at the top of SETUPBASE, whose names Windows reads
  # without regard to case.
  file(GLOB _top RELATIVE "${dir}/SETUPBASE" "${dir}/SETUPBASE/*")
  string(TOLOWER "${_top}" _top)
  set(_lacking)
  foreach(_prog Zelvan wait4pid)
    string(TOLOWER "${_prog}.exe" _lower)
    if(NOT _lower IN_LIST _top)
      list(APPEND _lacking ${_prog})
    endif()
  endforeach()
  if(add_standins)
    set(${out_var} ${_lacking} PARENT_SCOPE)
    return()
  endif()
  set(${out_var} "" PARENT_SCOPE)
  if("Zelvan" IN_LIST _lacking)
    message(FATAL_ERROR "ORVANE_PAYLOAD_DIR: ${dir} has no setup runner: SETUPBASE/Zelvan.exe is missing, and the "
                        "launcher would have nothing to start. Put the runner there; to try the build with the "
                        "stand-in of payload/standins (never for shipping), configure with -DORVANE_ADD_STANDINS=ON.")
  endif()
  if("wait4pid" IN_LIST _lacking)
    message(WARNING "ORVANE_PAYLOAD_DIR: ${dir} has no SETUPBASE/wait4pid.exe: the clean-up script cannot wait for "
                    "the setup runner to end and may leave files of the setup in the temp folder.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED ADD_STANDINS)
    set(ADD_STANDINS OFF)
  endif()
  ov_check_payload("${PAYLOAD_DIR}" ${ADD_STANDINS} _added)
  if(_added)
    string(REPLACE ";" ".exe, " _added "${_added}")
    message("stand-ins added: ${_added}.exe")
  else()
    message("payload complete")
  endif()
endif()
