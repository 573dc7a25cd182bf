# cmake -DGZIP=... -DIN=FILE -DOUT=FILE.gz -P gzip.cmake
# Compressed as Debian wants its documents: best compression, and neither
# name nor time stamp in the header, so that the same text gives the same
# bytes.
get_filename_component(directory ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
execute_process(COMMAND ${GZIP} -9n INPUT_FILE ${IN} OUTPUT_FILE ${OUT}
                RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ${IN}: ${status} ${error}")
endif()
