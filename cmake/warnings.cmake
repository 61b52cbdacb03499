# The warning flags themselves are set in CMakeLists.txt; this turns them into errors where a warning must not
# slip through unnoticed (scripts/test.sh builds with it on). Off by default so a newer compiler's new warning
# does not stop someone building a release from source.
option(TRACKWELD_WERROR "Treat compiler warnings as errors" OFF)
if(TRACKWELD_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
endif()
