# Compresses a file with gzip -9n, which stores neither the name nor a time stamp: the
# same input gives the same bytes, so that the package is reproducible.
#   cmake -DGZIP=/usr/bin/gzip -DINPUT=FILE -DOUTPUT=FILE.gz -P gzip_file.cmake
execute_process(COMMAND "${GZIP}" -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}.new"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.new")
  message(FATAL_ERROR "gzip -9n ${INPUT}: ${status}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
