# The version lives in project(... VERSION ...). The C++ gets it as TRACKWELD_VERSION; the UI's package.json
# keeps its own copy because npm wants one, so the configure step refuses to go on when the two disagree.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/package.json)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/ui/package.json TRACKWELD_UI_PACKAGE_JSON)
string(JSON TRACKWELD_UI_VERSION ERROR_VARIABLE ui_version_error GET "${TRACKWELD_UI_PACKAGE_JSON}" version)
if(ui_version_error)
  message(FATAL_ERROR "ui/package.json has no readable \"version\": ${ui_version_error}")
endif()
if(NOT TRACKWELD_UI_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "Version mismatch: CMakeLists.txt project() says ${PROJECT_VERSION} but ui/package.json says "
                      "${TRACKWELD_UI_VERSION}. Set ui/package.json's \"version\" to ${PROJECT_VERSION} "
                      "(and package-lock.json with `npm version ${PROJECT_VERSION} --no-git-tag-version` in ui/).")
endif()
