# Copies the program into a folder without a usable ffprobe and checks that it
# refuses to start, naming the full path it expected.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(app_name ${APP} NAME)
file(COPY ${APP} DESTINATION ${WORK})
set(expected "${WORK}/ffprobe")

function(expect_refusal case)
  execute_process(COMMAND ${WORK}/${app_name}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(status EQUAL 0)
    message(FATAL_ERROR "${case}: the program started (status 0)")
  endif()
  string(FIND "${err}" "ffprobe not found or not executable: ${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${case}: standard error did not name ${expected}:\n${err}")
  endif()
endfunction()

expect_refusal("missing ffprobe")

file(WRITE ${expected} "#!/bin/sh\nexit 0\n")
file(CHMOD ${expected} PERMISSIONS OWNER_READ OWNER_WRITE)
expect_refusal("ffprobe without execute permission")
