# Runs lintian on the Debian package in PACKAGE: an error fails the test,
# the warnings are shown.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message("vemo skips: lintian not found, so the package is not checked against Debian's norms "
          "(apt-get install lintian)")
  return()
endif()
file(GLOB package ${PACKAGE}/*.deb)
if(NOT package)
  message("vemo skips: no Debian package was built (dpkg-deb not found)")
  return()
endif()
execute_process(COMMAND ${LINTIAN} ${package}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "(^|\n)E: [^\n]*" errors "${out}")
if(NOT status EQUAL 0 OR errors)
  message(FATAL_ERROR "lintian ${package}: status ${status}\n${out}${err}")
endif()
if(out STREQUAL "")
  message("lintian: no error, no warning")
else()
  message("lintian: no error\n${out}")
endif()
