# Brands a built launcher in place with `ovpack brand`; on failure the file is
# removed, so that the build tool never takes an unbranded launcher for done.
#   cmake -DOVPACK=<ovpack> -DFILE=<exe> -DARGS_FILE=<options, one a line> -P cmake/brand-file.cmake
cmake_minimum_required(VERSION 3.20)
file(STRINGS ${ARGS_FILE} _args)
execute_process(COMMAND ${OVPACK} brand ${FILE} --quiet ${_args} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  file(REMOVE ${FILE})
  message(FATAL_ERROR "Branding ${FILE} failed (ovpack exit code ${_rc}); the file was removed.")
endif()
