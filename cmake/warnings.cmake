# The warning flags themselves are set in CMakeLists.txt; this turns them into errors where a warning must not
# slip through unnoticed (scripts/test.sh builds with it on). Off by default so a newer compiler's new warning
# does not stop someone building a release from source.
option(TRACKWELD_WERROR "Treat compiler warnings as errors" OFF)
if(TRACKWELD_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
endif()
# clang reports libstdc++'s own use of std::get_temporary_buffer (deprecated in C++20) inside std::stable_sort,
# wherever our code sorts stably; GCC keeps it quiet as a system header's. It stays a warning there.
if(TRACKWELD_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-error=deprecated-declarations>)
endif()
