# Packing archives at build time, and the launcher's payload.
#
# Included by launcher/CMakeLists.txt. Provides:
#   ov_pack_archive(OUTPUT <file> SOURCE <dir> [EXTRA <name>=<file>...] [DEPENDS ...])
#       packs every file below <dir> (plus each EXTRA file, at the top level
#       under <name>) into the OVArc archive <file> with ovpack;
#   ov_payload_archives(<out-var>)        (win32 build)
#       packs ORVANE_PAYLOAD_DIR into the eight archives, writes
#       ${CMAKE_BINARY_DIR}/generated/archives.rc (the archives and, with
#       ORVANE_WAIT_FOR_RUNNER or ORVANE_LOG, the option resource) and returns
#       the archive files.
#
# File names never pass through a CMake list (a ';' in a name would split it):
# ovpack walks the folder itself, and the build learns that a folder changed
# from a fingerprint written at build time (tree_stamp.py).
#
# ovpack runs on the build machine: on the host build that is the project's own
# ovpack target; the win32 build makes a native copy from tools/ovpack with
# ExternalProject (its own small CMake project), since its own ovpack.exe is a
# Windows program.

# The eight archive names: OV_ARCHIVE_NAMES, read from ovarc/archive_names.txt (ovarc/CMakeLists.txt).

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Cached: ov_pack_archive is called from other directories too, where
# find_package's result is not seen.
set(OV_TREE_STAMP ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/tree_stamp.py CACHE INTERNAL "folder fingerprint")
include(${CMAKE_CURRENT_LIST_DIR}/check_payload.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../options/option_resource.cmake)

if(OV_WIN32)
  include(ExternalProject)
  set(OV_OVPACK_NATIVE_DIR ${CMAKE_BINARY_DIR}/ovpack-native)
  set(OV_OVPACK_EXE ${OV_OVPACK_NATIVE_DIR}/ovpack CACHE INTERNAL "ovpack for the build machine")
  ExternalProject_Add(ovpack_native
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/ovpack
    BINARY_DIR ${OV_OVPACK_NATIVE_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${OV_OVPACK_EXE})
  # Cached like OV_OVPACK_EXE: ov_pack_archive is called from other directories
  # (tests/e2e), and without the dependency there a fresh build could pack
  # before the tool exists.
  set(OV_OVPACK_DEPENDS ovpack_native ${OV_OVPACK_EXE} CACHE INTERNAL "what packing waits for")
else()
  set(OV_OVPACK_EXE $<TARGET_FILE:ovpack> CACHE INTERNAL "ovpack for the build machine")
  set(OV_OVPACK_DEPENDS ovpack CACHE INTERNAL "what packing waits for")
endif()

function(ov_pack_archive)
  cmake_parse_arguments(A "" "OUTPUT;SOURCE" "EXTRA;DEPENDS" ${ARGN})
  # A folder of the source side is fingerprinted at every build; the stamp
  # changes, and the archive is packed again, only when a file in it did.
  # A folder the build writes itself is tracked through DEPENDS (its stamp).
  set(_files)
  string(FIND "${A_SOURCE}/" "${CMAKE_BINARY_DIR}/" _in_build)
  if(NOT _in_build EQUAL 0)
    string(MD5 _key "${A_OUTPUT}")
    string(SUBSTRING ${_key} 0 12 _key)
    set(_stamp ${CMAKE_BINARY_DIR}/pack-stamps/${_key}.stamp)
    add_custom_target(ov_tree_stamp_${_key}
      COMMAND ${OV_TREE_STAMP} ${A_SOURCE} ${_stamp}
      BYPRODUCTS ${_stamp}
      VERBATIM)
    set(_files ${_stamp} ov_tree_stamp_${_key})
  endif()
  set(_pack_dir ${A_SOURCE})
  set(_stage_cmds)
  set(_extra_files)
  if(A_EXTRA)
    # The source tree and the extra files are put together in a staging folder
    # of the build tree, made afresh each time.
    get_filename_component(_base ${A_OUTPUT} NAME_WE)
    set(_pack_dir ${CMAKE_BINARY_DIR}/payload-stage/${_base})
    list(APPEND _stage_cmds COMMAND ${CMAKE_COMMAND} -E rm -rf ${_pack_dir}
                            COMMAND ${CMAKE_COMMAND} -E copy_directory ${A_SOURCE} ${_pack_dir})
    foreach(_extra ${A_EXTRA})
      string(FIND "${_extra}" "=" _eq)
      string(SUBSTRING "${_extra}" 0 ${_eq} _name)
      math(EXPR _eq "${_eq} + 1")
      string(SUBSTRING "${_extra}" ${_eq} -1 _file)
      list(APPEND _stage_cmds COMMAND ${CMAKE_COMMAND} -E copy ${_file} ${_pack_dir}/${_name})
      list(APPEND _extra_files ${_file})
    endforeach()
  endif()
  get_filename_component(_name ${A_OUTPUT} NAME)
  # Ninja makes an output's folder itself; the Makefile generators do not.
  get_filename_component(_out_dir ${A_OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${_out_dir})
  add_custom_command(OUTPUT ${A_OUTPUT}
    ${_stage_cmds}
    COMMAND ${OV_OVPACK_EXE} pack ${_pack_dir} -o ${A_OUTPUT} --quiet
    DEPENDS ${_files} ${_extra_files} ${OV_OVPACK_DEPENDS} ${A_DEPENDS}
    COMMENT "Packing ${_name}"
    VERBATIM)
endfunction()

if(OV_WIN32)
  set(ORVANE_PAYLOAD_DIR "" CACHE PATH
      "Payload of the launcher: one folder per archive (BASE, SETUPBASE, ... PHOTOUNINST); empty: the reference payload the build generates, with the demo runner (payload/reference)")
  option(ORVANE_ADD_STANDINS
         "Add the stand-in Zelvan.exe and wait4pid.exe (payload/standins) to SETUPBASE where ORVANE_PAYLOAD_DIR has none: for trying a build, never for shipping" OFF)
  option(ORVANE_NO_PAYLOAD
         "Build the launcher without any archive (a stub that a payload is added to later); ORVANE_PAYLOAD_DIR is not used" OFF)
  option(ORVANE_WAIT_FOR_RUNNER
         "Deployment mode: the launcher waits for the setup runner and ends with its exit code, shows no message box (failures end with their exit code) and ends with 1618 when a setup window is open" OFF)
  set(ORVANE_LOG "" CACHE STRING
      "Launch log: a path the launcher appends one line per phase to, environment variables expanded when it runs (e.g. %TEMP%\\MyApp-setup.log); empty: no log")
  if(NOT ORVANE_LOG STREQUAL "")
    string(LENGTH "${ORVANE_LOG}" _ov_log_bytes)
    if(_ov_log_bytes GREATER 32767)
      message(FATAL_ERROR "ORVANE_LOG is ${_ov_log_bytes} bytes long; a path has at most 32767.")
    endif()
  endif()
  # The folder actually packed. The reference payload is written by the build
  # itself (payload/runner), so its files are not known when CMake configures:
  # its archives depend on the generator's stamp instead of on the files.
  set(_ov_payload_added)
  if(ORVANE_NO_PAYLOAD)
    set(OV_PAYLOAD_SOURCE "" CACHE INTERNAL "payload folder packed into the launcher" FORCE)
    set(_ov_payload_generated OFF)
  elseif(ORVANE_PAYLOAD_DIR)
    get_filename_component(_ov_dir "${ORVANE_PAYLOAD_DIR}" ABSOLUTE)
    # A mistyped or incomplete folder stops the configuration here.
    ov_check_payload("${_ov_dir}" ${ORVANE_ADD_STANDINS} _ov_payload_added)
    set(OV_PAYLOAD_SOURCE ${_ov_dir} CACHE INTERNAL "payload folder packed into the launcher" FORCE)
    set(_ov_payload_generated OFF)
    if(_ov_payload_added)
      string(REPLACE ";" ".exe and " _list "${_ov_payload_added}")
      message(WARNING "ORVANE_ADD_STANDINS: SETUPBASE gets the stand-in ${_list}.exe of payload/standins. "
                      "The stand-ins install nothing: do not ship this launcher.")
    endif()
  else()
    set(OV_PAYLOAD_SOURCE ${CMAKE_BINARY_DIR}/payload/reference CACHE INTERNAL "payload folder packed into the launcher" FORCE)
    set(_ov_payload_generated ON)
  endif()

  # Stand-ins for the payload's two programs (payload/standins/).
  add_executable(zelvan_standin WIN32 ${PROJECT_SOURCE_DIR}/payload/standins/zelvan.cpp)
  set_target_properties(zelvan_standin PROPERTIES OUTPUT_NAME Zelvan
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standins)
  add_executable(wait4pid_standin ${PROJECT_SOURCE_DIR}/payload/standins/wait4pid.cpp)
  set_target_properties(wait4pid_standin PROPERTIES OUTPUT_NAME wait4pid
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standins)
  # Stripped: they travel inside the launcher.
  target_link_options(zelvan_standin PRIVATE -s)
  target_link_options(wait4pid_standin PRIVATE -s)
  ov_sign(zelvan_standin)
  ov_sign(wait4pid_standin)

  function(ov_payload_archives out_var)
    set(_archives)
    set(_rc "// Generated from ${OV_PAYLOAD_SOURCE}; do not edit.\n")
    set(_standins OFF)
    string(APPEND _rc "// The packed archives, stored under German (Germany) as the launcher's own.\n")
    string(APPEND _rc "LANGUAGE 7, 1\n\n")
    set(_names ${OV_ARCHIVE_NAMES})
    if(ORVANE_NO_PAYLOAD)
      set(_names)
    endif()
    foreach(_name ${_names})
      set(_src ${OV_PAYLOAD_SOURCE}/${_name})
      set(_extra)
      set(_deps)
      if(_ov_payload_generated)
        list(APPEND _deps ${CMAKE_BINARY_DIR}/payload/reference.stamp ov_reference_payload)
      endif()
      if(_name STREQUAL "SETUPBASE")
        # Only what the payload lacks, and only when asked (ov_check_payload).
        foreach(_prog ${_ov_payload_added})
          string(TOLOWER ${_prog} _t)
          list(APPEND _extra "${_prog}.exe=$<TARGET_FILE:${_t}_standin>")
          list(APPEND _deps ${_t}_standin)
          if(_prog STREQUAL "Zelvan")
            set(_standins ON)
          endif()
        endforeach()
      endif()
      set(_out ${CMAKE_BINARY_DIR}/generated/archives/${_name}.ovarc)
      ov_pack_archive(OUTPUT ${_out} SOURCE ${_src} EXTRA ${_extra} DEPENDS ${_deps})
      string(APPEND _rc "${_name} OVARC \"${_out}\"\n")
      list(APPEND _archives ${_out})
    endforeach()
    # The option resource (options/option_resource.h).
    ov_option_resource_rc(_options "${ORVANE_WAIT_FOR_RUNNER}" "${ORVANE_LOG}")
    if(NOT _options STREQUAL "")
      string(APPEND _rc "\n// Deployment mode (ORVANE_WAIT_FOR_RUNNER) and the launch log (ORVANE_LOG).\n${_options}")
    endif()
    string(APPEND _rc "\n// Back to the language the including script started with.\nLANGUAGE 9, 1\n")
    # Written only when it changes, so a new configure does not rebuild the launcher.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/archives.rc CONTENT "${_rc}" @ONLY)
    set(${out_var} ${_archives} PARENT_SCOPE)
    # Whether the runner in the payload is the stand-in (tests that drive it need to know).
    set(OV_PAYLOAD_HAS_STANDINS ${_standins} PARENT_SCOPE)
  endfunction()
endif()
