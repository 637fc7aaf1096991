# Test labels, so that a quick loop runs what needs no tools:
#   fast     no child processes, servers or windows
#   media    runs ffmpeg/ffprobe, the program or other child processes
#   server   talks to a loopback server
#   gui      a real window, offscreen
#   cluster  plans, job arrays and merges of a cluster run
# A test file gets the heaviest label its text calls for; a test suite spread
# over files gets the heaviest of theirs. `ctest -L fast` is the quick loop.

set(KORVA_LABELS fast media server cluster gui)

function(korva_file_label file out)
  get_filename_component(dir ${file} DIRECTORY)
  get_filename_component(area ${dir} NAME)
  get_filename_component(name ${file} NAME)
  file(READ ${file} text)
  if(area STREQUAL "ui")
    set(label gui)
  elseif(name MATCHES "^cluster")
    set(label cluster)
  elseif(text MATCHES "LoopbackServer")
    set(label server)
  elseif(text MATCHES "make_clip|TestContext|ChildProcess|QProcess|run_cli|RunningCli|write_script|CrashingRun|locate_tools|ffmpeg|ffprobe|fork\\(")
    set(label media)
  else()
    set(label fast)
  endif()
  set(${out} ${label} PARENT_SCOPE)
endfunction()

# gtest_discover_tests for `target`, once per label, with the suites of `files`.
# Tests of suites no file names (made by other macros) are discovered as media.
function(korva_discover_labelled_tests target files)
  set(suites)
  foreach(file ${files})
    korva_file_label(${file} label)
    list(FIND KORVA_LABELS ${label} rank)
    file(STRINGS ${file} lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\([A-Za-z0-9_]+,")
    foreach(line ${lines})
      string(REGEX REPLACE "^[A-Z_]+\\(([A-Za-z0-9_]+),.*" "\\1" suite "${line}")
      if(NOT DEFINED rank_${suite} OR rank_${suite} LESS rank)
        set(rank_${suite} ${rank})
      endif()
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(all_patterns)
  set(common ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  foreach(label ${KORVA_LABELS})
    list(FIND KORVA_LABELS ${label} rank)
    set(patterns)
    foreach(suite ${suites})
      if(rank_${suite} EQUAL rank)
        list(APPEND patterns "${suite}.*" "*/${suite}.*")
      endif()
    endforeach()
    if(patterns)
      list(APPEND all_patterns ${patterns})
      list(JOIN patterns ":" filter)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}" PROPERTIES LABELS ${label} ${common})
    endif()
  endforeach()
  list(JOIN all_patterns ":" known)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${known}" PROPERTIES LABELS media ${common})
endfunction()
