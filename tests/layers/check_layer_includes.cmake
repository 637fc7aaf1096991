# Preprocesses, with one layer's own include directories, a header of that
# layer (it must be found) and a header of a layer it may not use (it must not).
#   cmake -DCXX=compiler -DDIRS="a;b;…" -DOWN=core/paths.h -DFOREIGN=encode/history.h -DWORK=dir -P this
file(MAKE_DIRECTORY ${WORK})
set(flags)
foreach(dir ${DIRS})
  list(APPEND flags -I${dir})
endforeach()
foreach(header OWN FOREIGN)
  file(WRITE ${WORK}/${header}.cpp "#include \"${${header}}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fPIC -E ${flags} ${WORK}/${header}.cpp -o ${WORK}/${header}.i
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  set(${header}_status ${status})
  set(${header}_errors "${errors}")
endforeach()
if(NOT OWN_status EQUAL 0)
  message(FATAL_ERROR "${OWN} is not found with its own layer's directories:\n${OWN_errors}")
endif()
if(FOREIGN_status EQUAL 0)
  message(FATAL_ERROR "${FOREIGN} is reachable from a layer that may not use it")
endif()
if(NOT FOREIGN_errors MATCHES "No such file")
  message(FATAL_ERROR "${FOREIGN} failed for another reason:\n${FOREIGN_errors}")
endif()
