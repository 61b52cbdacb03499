# ThreadSanitizer build (g++ or clang): every target with -fsanitize=thread, and a test binary of the suites where
# threads meet (the dispatcher, the runner and its cancel, the download, serve). It cannot be combined with
# AddressSanitizer, so it is its own build folder (build-tsan in scripts/test.sh).
option(TRACKWELD_TSAN "Build with ThreadSanitizer" OFF)
if(TRACKWELD_TSAN)
  if(TRACKWELD_SANITIZE OR TRACKWELD_FUZZ)
    message(FATAL_ERROR "TRACKWELD_TSAN cannot be combined with TRACKWELD_SANITIZE or TRACKWELD_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # g++ warns that TSan does not model std::atomic_thread_fence, which Boost.Asio's handler fences use. Asio
  # orders its handlers with mutexes as well, which TSan does see; a race the fences alone would hide shows up.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
endif()
