# Included by the install script for each manual page and the changelog, so
# that `cmake --install` needs nothing built beforehand:
#   DOCUMENT  the source file;   NAME  the installed name, without .gz
#   DESTINATION  the directory under the prefix;  WORK  a scratch directory
#   DOCDIR  the documents' directory under the prefix;  GZIP  gzip, or empty
# The documents' directory a page names is the one of the prefix it is
# installed under. Compressed as Debian wants its documents: best
# compression, neither name nor time stamp in the header.
file(READ ${DOCUMENT} text)
string(REPLACE "/usr/share/doc/vemo" "${CMAKE_INSTALL_PREFIX}/${DOCDIR}" text "${text}")
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/${NAME} "${text}")
set(installed ${WORK}/${NAME})
if(GZIP)
  execute_process(COMMAND ${GZIP} -9n INPUT_FILE ${WORK}/${NAME} OUTPUT_FILE ${WORK}/${NAME}.gz
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${DOCUMENT}: ${status} ${error}")
  endif()
  set(installed ${WORK}/${NAME}.gz)
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${DESTINATION}" TYPE FILE FILES ${installed})
