# cmake -DINPUT=file -DOUTPUT=file.gz -P gzip.cmake: compresses as Debian's
# policy asks (best compression, no name or time stamp inside).
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
