# `cmake --install` lays the program out as a desktop program:
#   <prefix>/lib/korva-encoder/   both executables, current_version.txt, icon.png and
#                                 links to the system's ffmpeg, ffprobe and ffplay
#                                 (the program looks for its tools only beside itself)
#   <prefix>/bin/                 korva-encoder and korva-encoder-cli, links into that folder
#   <prefix>/share/applications/  the menu entry
#   <prefix>/share/metainfo/      the AppStream description
#   <prefix>/share/icons/hicolor/ the icon at the usual sizes
include(GNUInstallDirs)

set(KORVA_INSTALL_PROGRAM_DIR "lib/korva-encoder" CACHE STRING
    "Folder under the prefix that holds the program, its files and its tools")
set(KORVA_RELEASE_DATE "2025-06-01" CACHE STRING "Release date of this version, for the AppStream metainfo")

set(desktop_dir ${CMAKE_BINARY_DIR}/desktop)
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/korva-encoder.desktop.in
               ${desktop_dir}/${KORVA_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/korva-encoder.metainfo.xml.in
               ${desktop_dir}/${KORVA_APP_ID}.metainfo.xml @ONLY)

install(TARGETS korva-encoder korva-encoder-cli RUNTIME DESTINATION ${KORVA_INSTALL_PROGRAM_DIR})
install(FILES ${KORVA_BIN_DIR}/current_version.txt ${CMAKE_SOURCE_DIR}/resources/icon.png
        DESTINATION ${KORVA_INSTALL_PROGRAM_DIR})
install(FILES ${desktop_dir}/${KORVA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/${KORVA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${size}x${size}/korva-encoder.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${KORVA_APP_ID}.png)
endforeach()

# Links, made at install time: "name|target" pairs, paths under the prefix.
set(korva_links "")
foreach(program korva-encoder korva-encoder-cli)
  file(RELATIVE_PATH target /${CMAKE_INSTALL_BINDIR} /${KORVA_INSTALL_PROGRAM_DIR}/${program})
  list(APPEND korva_links "${CMAKE_INSTALL_BINDIR}/${program}|${target}")
endforeach()
foreach(tool ffmpeg ffprobe ffplay)
  string(TOUPPER ${tool} tool_var)
  if(KORVA_${tool_var}_EXECUTABLE)
    list(APPEND korva_links "${KORVA_INSTALL_PROGRAM_DIR}/${tool}${CMAKE_EXECUTABLE_SUFFIX}|${KORVA_${tool_var}_EXECUTABLE}")
  endif()
endforeach()
install(CODE "set(KORVA_LINKS \"${korva_links}\")\ninclude(\"${CMAKE_SOURCE_DIR}/cmake/InstallLinks.cmake\")")
