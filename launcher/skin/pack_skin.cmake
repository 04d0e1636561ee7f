# Zips the staged skin folder: members at the archive's root, the two image
# folders as folder entries, a fixed time stamp so the archive is the same on
# every build.
file(GLOB files LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip "--mtime=2020-01-01 00:00:00 UTC" -- ie sysset ${files}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot pack the skin archive")
endif()
