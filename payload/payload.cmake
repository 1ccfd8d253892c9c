# Packing archives at build time, and the launcher's payload.
#
# Included by launcher/CMakeLists.txt. Provides:
#   ov_pack_archive(OUTPUT <file> SOURCE <dir> [EXTRA <name>=<file>...] [DEPENDS ...])
#       packs every file below <dir> (plus each EXTRA file, at the top level
#       under <name>) into the OVArc archive <file> with ovpack;
#   ov_payload_archives(<out-var>)        (win32 build)
#       packs ORVANE_PAYLOAD_DIR into the eight archives, writes
#       ${CMAKE_BINARY_DIR}/generated/archives.rc and returns the archive files.
#
# ovpack runs on the build machine: on the host build that is the project's own
# ovpack target; the win32 build makes a native copy from tools/ovpack with
# ExternalProject (its own small CMake project), since its own ovpack.exe is a
# Windows program.

# Global (cache) so that other directories (tools/ tests) see them too.
set(OV_ARCHIVE_NAMES BASE SETUPBASE SETUPPHOTO PHOTOEDITION OVIMAGE OVVERSION APPBASE PHOTOUNINST
    CACHE INTERNAL "The eight packed archives of the launcher")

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
  set(OV_OVPACK_DEPENDS ovpack_native ${OV_OVPACK_EXE})
else()
  set(OV_OVPACK_EXE $<TARGET_FILE:ovpack> CACHE INTERNAL "ovpack for the build machine")
  set(OV_OVPACK_DEPENDS ovpack)
endif()

function(ov_pack_archive)
  cmake_parse_arguments(A "" "OUTPUT;SOURCE" "EXTRA;DEPENDS" ${ARGN})
  # A folder the build writes itself is tracked through DEPENDS (its stamp);
  # globbing it would make every build configure again once it exists.
  set(_files)
  string(FIND "${A_SOURCE}/" "${CMAKE_BINARY_DIR}/" _in_build)
  if(NOT _in_build EQUAL 0)
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${A_SOURCE}/*)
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
  # The folder actually packed. The reference payload is written by the build
  # itself (payload/runner), so its files are not known when CMake configures:
  # its archives depend on the generator's stamp instead of on the files.
  if(ORVANE_PAYLOAD_DIR)
    set(OV_PAYLOAD_SOURCE ${ORVANE_PAYLOAD_DIR} CACHE INTERNAL "payload folder packed into the launcher" FORCE)
    set(_ov_payload_generated OFF)
  else()
    set(OV_PAYLOAD_SOURCE ${CMAKE_BINARY_DIR}/payload/reference CACHE INTERNAL "payload folder packed into the launcher" FORCE)
    set(_ov_payload_generated ON)
  endif()
  option(ORVANE_PAYLOAD_STANDINS
         "Add the stand-in Zelvan.exe and wait4pid.exe to SETUPBASE when the payload has none" ON)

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
    foreach(_name ${OV_ARCHIVE_NAMES})
      set(_src ${OV_PAYLOAD_SOURCE}/${_name})
      set(_extra)
      set(_deps)
      if(_ov_payload_generated)
        list(APPEND _deps ${CMAKE_BINARY_DIR}/payload/reference.stamp ov_reference_payload)
      elseif(NOT IS_DIRECTORY ${_src})
        message(WARNING "Payload ${ORVANE_PAYLOAD_DIR} has no folder ${_name}: the launcher carries no ${_name} archive.")
        continue()
      endif()
      if(_name STREQUAL "SETUPBASE" AND ORVANE_PAYLOAD_STANDINS AND NOT _ov_payload_generated)
        # Only what the payload lacks (Windows names ignore case).
        file(GLOB _top RELATIVE ${_src} ${_src}/*)
        string(TOLOWER "${_top}" _top)
        foreach(_prog Zelvan wait4pid)
          string(TOLOWER "${_prog}.exe" _lower)
          if(NOT _lower IN_LIST _top)
            string(TOLOWER ${_prog} _t)
            list(APPEND _extra "${_prog}.exe=$<TARGET_FILE:${_t}_standin>")
            list(APPEND _deps ${_t}_standin)
            if(_prog STREQUAL "Zelvan")
              set(_standins ON)
            endif()
          endif()
        endforeach()
      endif()
      set(_out ${CMAKE_BINARY_DIR}/generated/archives/${_name}.ovarc)
      ov_pack_archive(OUTPUT ${_out} SOURCE ${_src} EXTRA ${_extra} DEPENDS ${_deps})
      string(APPEND _rc "${_name} OVARC \"${_out}\"\n")
      list(APPEND _archives ${_out})
    endforeach()
    string(APPEND _rc "\n// Back to the language the including script started with.\nLANGUAGE 9, 1\n")
    # Written only when it changes, so a new configure does not rebuild the launcher.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/archives.rc CONTENT "${_rc}" @ONLY)
    set(${out_var} ${_archives} PARENT_SCOPE)
    # Whether the runner in the payload is the stand-in (tests that drive it need to know).
    set(OV_PAYLOAD_HAS_STANDINS ${_standins} PARENT_SCOPE)
  endfunction()
endif()
