# `cpack -G DEB` in a build folder makes trackweld_<version>_<arch>.deb from the install() rules: the executable,
# the .desktop entry and the icon, under /usr. The shared libraries it needs become package dependencies through
# dpkg-shlibdeps (package dpkg-dev); ffmpeg is added by hand since the program runs it rather than linking it.
set(TRACKWELD_PACKAGE_MAINTAINER "TrackWeld developers <trackweld@korvane.dev>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME trackweld)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TrackWeld")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Batch audio replacement for video without re-rendering")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "TrackWeld replaces the audio of many video files in one batch: each video and audio pair becomes one ffmpeg\n"
  "run that copies the picture, copies or transcodes the new audio, and keeps subtitles, chapters, metadata\n"
  "and timecode.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRACKWELD_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TRACKWELD_HOME_PAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")

include(CPack)
