# The program only ever looks for its tools beside its own executable, so the
# build folder gets links to the system's ffmpeg, ffprobe and ffplay, plus the
# version file and the icon.
file(MAKE_DIRECTORY ${KORVA_BIN_DIR})

foreach(tool ffmpeg ffprobe ffplay)
  string(TOUPPER ${tool} tool_var)
  find_program(KORVA_${tool_var}_EXECUTABLE ${tool})
  set(link ${KORVA_BIN_DIR}/${tool}${CMAKE_EXECUTABLE_SUFFIX})
  if(KORVA_${tool_var}_EXECUTABLE)
    if(NOT EXISTS ${link} AND NOT IS_SYMLINK ${link})
      file(CREATE_LINK ${KORVA_${tool_var}_EXECUTABLE} ${link} COPY_ON_ERROR SYMBOLIC)
    endif()
  else()
    message(WARNING "${tool} not found; install the ffmpeg package so the program can find it beside itself")
  endif()
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/src/core/current_version.txt.in ${KORVA_BIN_DIR}/current_version.txt @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/icon.png ${KORVA_BIN_DIR}/icon.png COPYONLY)
