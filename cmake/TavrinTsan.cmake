# Thread-sanitizer build, for the page-model stress test and other races: configure a separate build
# directory with -DTAVRIN_TSAN=ON and run documentTests --gtest_filter='PageModelStress*' (or
# locationsTests --gtest_filter='enclosingFileListThreads*') with
# TSAN_OPTIONS=suppressions=tools/tsan-suppressions.txt, which leaves out the hand-offs through Qt's
# uninstrumented thread pool.
# It instruments our own code through tavrinPolicy and cannot be combined with TAVRIN_SANITIZE.
option(TAVRIN_TSAN "Build our code with the thread sanitizer" OFF)
if(TAVRIN_TSAN)
  if(TAVRIN_SANITIZE)
    message(FATAL_ERROR "TAVRIN_TSAN and TAVRIN_SANITIZE cannot be combined")
  endif()
  target_compile_options(tavrinPolicy INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tavrinPolicy INTERFACE -fsanitize=thread)
endif()
