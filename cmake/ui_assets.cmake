# Builds the UI with Vite and compiles its dist files into the program.
# The files are pulled in with the assembler's .incbin (fast even for megabytes) and listed in a
# generated table of {path, MIME type, bytes}.
# TRACKWELD_UI_DIST names a UI that is already built (another build folder's ui-dist, as scripts/test.sh passes
# build/ui-dist to its other builds): it is embedded as it is and Vite does not run here. That folder then decides
# the home page address too; it is read when this folder builds, so build it first.
find_program(NPM_PROGRAM npm REQUIRED)
set(UI_DIR ${CMAKE_CURRENT_SOURCE_DIR}/ui)
set(TRACKWELD_UI_DIST "" CACHE PATH "An already built UI (Vite's dist folder) to embed instead of building it here")
file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS
  ${UI_DIR}/src/*.ts ${UI_DIR}/src/*.tsx ${UI_DIR}/src/*.css ${UI_DIR}/public/*
  ${UI_DIR}/index.html ${UI_DIR}/package.json ${UI_DIR}/vite.config.ts ${UI_DIR}/tsconfig.json)
list(FILTER UI_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")

# The home page the status bar links to; the UI is rebuilt when it changes.
set(TRACKWELD_HOME_PAGE_URL "https://korvane.dev/trackweld" CACHE STRING "Address of the project's home page, linked from the window's status bar")
set(UI_BUILD_SETTINGS ${CMAKE_CURRENT_BINARY_DIR}/ui-build-settings.txt)
file(CONFIGURE OUTPUT ${UI_BUILD_SETTINGS} CONTENT "VITE_TRACKWELD_HOME_PAGE_URL=${TRACKWELD_HOME_PAGE_URL}\n")

if(TRACKWELD_UI_DIST)
  get_filename_component(UI_DIST "${TRACKWELD_UI_DIST}" ABSOLUTE)
  # The embedding is redone when a file of that folder changes (or one comes or goes, at the next configure).
  file(GLOB_RECURSE UI_STAMP CONFIGURE_DEPENDS ${UI_DIST}/*)
  if(NOT UI_STAMP)
    message(FATAL_ERROR "TRACKWELD_UI_DIST=${TRACKWELD_UI_DIST} holds no files: build the UI there first")
  endif()
else()
  set(UI_DIST ${CMAKE_CURRENT_BINARY_DIR}/ui-dist)
  set(UI_STAMP ${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp)
  add_custom_command(
    OUTPUT ${UI_STAMP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${UI_DIST}
    COMMAND ${CMAKE_COMMAND} -E env VITE_TRACKWELD_HOME_PAGE_URL=${TRACKWELD_HOME_PAGE_URL}
            ${NPM_PROGRAM} run --silent build -- --outDir ${UI_DIST} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP}
    WORKING_DIRECTORY ${UI_DIR}
    DEPENDS ${UI_SOURCES} ${UI_BUILD_SETTINGS}
    COMMENT "Building the UI with Vite"
    VERBATIM)
endif()

set(UI_GENERATED_ASM ${CMAKE_CURRENT_BINARY_DIR}/ui_assets_data.S)
set(UI_GENERATED_CPP ${CMAKE_CURRENT_BINARY_DIR}/ui_assets_index.cpp)
add_custom_command(
  OUTPUT ${UI_GENERATED_ASM} ${UI_GENERATED_CPP}
  COMMAND ${CMAKE_COMMAND} -DDIST=${UI_DIST} -DOUT_ASM=${UI_GENERATED_ASM} -DOUT_CPP=${UI_GENERATED_CPP}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${UI_STAMP} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Embedding the UI"
  VERBATIM)
add_library(tw_ui_assets STATIC ${UI_GENERATED_ASM} ${UI_GENERATED_CPP})
target_include_directories(tw_ui_assets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/backend)
