# ThreadSanitizer build (g++ or clang): every target, the tests included, with -fsanitize=thread. It cannot be
# combined with AddressSanitizer, so it is its own build folder (build-tsan in scripts/test.sh).
option(TRACKWELD_TSAN "Build with ThreadSanitizer" OFF)
if(TRACKWELD_TSAN)
  if(TRACKWELD_SANITIZE OR TRACKWELD_FUZZ)
    message(FATAL_ERROR "TRACKWELD_TSAN cannot be combined with TRACKWELD_SANITIZE or TRACKWELD_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
