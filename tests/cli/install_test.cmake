# Installs the build into STAGE as a package would (DESTDIR, prefix /usr),
# runs the installed programs, and builds the Debian package.
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE}/root)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
unset(ENV{DESTDIR})

set(tree ${STAGE}/root/usr)
foreach(program vemo vemo-replay vemo-capture)
  if(NOT EXISTS ${tree}/share/man/man1/${program}.1)
    message(FATAL_ERROR "not installed: share/man/man1/${program}.1")
  endif()
  execute_process(COMMAND ${tree}/bin/${program} --version
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${program} ${VERSION}\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "installed ${program} --version: status ${status}, out '${out}', err '${err}'")
  endif()
endforeach()
execute_process(COMMAND ${tree}/bin/vemo-replay ${SAMPLE}
                OUTPUT_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "^PID\tPPID\t#OPEN\tPROCESS\n")
  message(FATAL_ERROR "installed vemo-replay on the sample: status ${status}")
endif()

find_program(DPKG_DEB dpkg-deb)
if(DPKG_DEB)
  execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${STAGE}/package
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(GLOB packages ${STAGE}/package/*.deb)
  if(NOT status EQUAL 0 OR NOT packages)
    message(FATAL_ERROR "cpack -G DEB failed: ${out}")
  endif()
  execute_process(COMMAND ${DPKG_DEB} --contents ${packages} OUTPUT_VARIABLE contents)
  foreach(path ./usr/bin/vemo ./usr/bin/vemo-replay ./usr/bin/vemo-capture
               ./usr/share/man/man1/vemo.1)
    string(FIND "${contents}" " ${path}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the package lacks ${path}:\n${contents}")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${STAGE})
