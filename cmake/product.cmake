# The launcher's own build settings (win32 build): what keeps OrvaneSetup.exe
# small without slowing its data path. Included by the top CMakeLists.txt after
# every target exists; bench/size_budget.py shows what each part adds.
#
#  - The C++ runtime of MinGW's win32 thread variant. The posix variant's
#    runtime locks through winpthreads (about 31 KB), which the launcher, with
#    its one thread, never needs. Tests keep the posix variant: GoogleTest and
#    some tests need std::mutex and std::thread, which the win32 variant's
#    runtime of this GCC lacks. The product's objects are compiled by the same
#    compiler as the tests and use no thread facility of the runtime, so only
#    the runtime libraries differ: the link takes libstdc++, libgcc and the
#    start files from the win32 variant (-B) and leaves winpthreads out
#    (-no-pthread drops the posix driver's -lpthread). Product code that came
#    to use a thread facility would then fail to link instead of mixing the
#    two variants.
#  - No run-time type information: nothing asks a type at run time; the
#    exceptions' own type information is made regardless.
#  - Every function and object in a section of its own, and the sections no
#    one reaches dropped at the link (the exported VqString entry points are
#    reached through the export table and stay).
#  - Link-time optimisation across our own files (the system's libraries
#    are linked as they come).
#  - -Os for code where speed does not matter: the launch sequence, the
#    splash, the string class, the archive walk. The data path (the stream
#    library: inflating copier and file stream) is built with -O2 (speed
#    without -O3's larger code); zlib is linked as the system builds it, but
#    for its CRC-32 (streams/zlib_crc32.cpp), which only gzip streams use.
if(NOT OV_WIN32 OR NOT TARGET OrvaneSetup)
  return()
endif()

set(OV_PRODUCT_RUNTIME_COMPILER "i686-w64-mingw32-g++-win32" CACHE STRING
    "MinGW-w64 driver of the win32 thread variant, whose runtime libraries the launcher links")
execute_process(COMMAND ${OV_PRODUCT_RUNTIME_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE _ov_runtime_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _ov_rc ERROR_QUIET)
if(NOT _ov_rc EQUAL 0 OR NOT EXISTS "${_ov_runtime_libgcc}")
  message(FATAL_ERROR "The launcher links the runtime of MinGW's win32 thread variant: "
                      "${OV_PRODUCT_RUNTIME_COMPILER} not found (bash scripts/setup.sh installs it)")
endif()
get_filename_component(OV_PRODUCT_RUNTIME_DIR "${_ov_runtime_libgcc}" DIRECTORY)

# Our libraries that end up in the launcher, and the launcher itself.
set(_ov_product_targets OrvaneSetup ov_launch ov_launcher ov_ovarc ov_strings ov_splash ov_streams
    ov_inflate ov_safeload ov_vqstring_guards bench_unprivileged)
# Where speed matters: the inflating copier (ov_inflate) and the file stream it writes to.
set(_ov_speed_targets ov_streams ov_inflate)

foreach(_t IN LISTS _ov_product_targets)
  if(TARGET ${_t})
    set_property(TARGET ${_t} APPEND PROPERTY COMPILE_OPTIONS -ffunction-sections -fdata-sections -fno-rtti)
    # Optimised across files at the link (LTO): the entry points, the launch
    # sequence and the string class shrink by about a third; each function
    # keeps the optimisation level it was compiled with (-Os or -O2, below).
    # The objects carry machine code too (fat), for the tests, which link
    # them without LTO (see below).
    set_property(TARGET ${_t} PROPERTY INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
    set_property(TARGET ${_t} PROPERTY INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
    set_property(TARGET ${_t} APPEND PROPERTY COMPILE_OPTIONS -ffat-lto-objects)
    if(_t IN_LIST _ov_speed_targets)
      set_property(TARGET ${_t} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Release,MinSizeRel>:-O2>)
    else()
      set_property(TARGET ${_t} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Release,MinSizeRel>:-Os>)
    endif()
  endif()
endforeach()

# The launcher and the same launcher without payload (OrvaneSetupStub, which
# `ovpack build` turns into setups) are linked alike; so is the benchmark's
# launcher that takes the path of a run without rights (bench/CMakeLists.txt).
foreach(_exe OrvaneSetup OrvaneSetupStub bench_unprivileged)
  if(TARGET ${_exe})
    target_link_options(${_exe} PRIVATE -B${OV_PRODUCT_RUNTIME_DIR}/ -no-pthread -Wl,--gc-sections)
    set_property(TARGET ${_exe} PROPERTY INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
    set_property(TARGET ${_exe} PROPERTY INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
    # The runtime's default terminate handler, replaced by one without the name
    # demangler; the containers' allocation failures, without std::string.
    # zlib's CRC-32 (gzip only, never used here) without its tables.
    target_sources(${_exe} PRIVATE ${PROJECT_SOURCE_DIR}/launcher/terminate.cpp
                                   ${PROJECT_SOURCE_DIR}/launcher/runtime_throw.cpp
                                   ${PROJECT_SOURCE_DIR}/streams/zlib_crc32.cpp)
  endif()
endforeach()

# Every other program and library of the build links our libraries without
# LTO, from the machine code of their fat objects: this toolchain's linker
# does not merge the same inline definition (a type's typeinfo, say) coming
# from an LTO object and from an ordinary one, and reports it defined twice.
function(_ov_links_without_lto dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(_type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT _t MATCHES "^(OrvaneSetup(Stub)?|bench_unprivileged)$")
      target_link_options(${_t} PRIVATE -fno-lto)
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_d IN LISTS _subdirs)
    _ov_links_without_lto(${_d})
  endforeach()
endfunction()
_ov_links_without_lto(${PROJECT_SOURCE_DIR})
