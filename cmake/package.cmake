# The Debian package, built from an existing build tree with
#   cpack --config build/CPackConfig.cmake -G DEB
# (./package does all of it). It holds /usr/bin/zerobyte and its manual page.

set(ZEROBYTE_MAINTAINER "zerobyte maintainers <maintainers@zerobyte.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME zerobyte)
set(CPACK_PACKAGE_VENDOR "zerobyte")
set(CPACK_PACKAGE_CONTACT "${ZEROBYTE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "create zero-byte files named by an edited DIR listing")
set(CPACK_PACKAGE_DESCRIPTION
"zerobyte is a full-screen terminal utility for the operator of a dial-up
bulletin board. It reads an edited directory listing (the text a DIR command
prints), forms an 8.3 file name from fixed columns of every line and creates
each named file with length zero in the current directory, showing a running
count and every name on an 80x25 colour text screen.

Names are confined to the current directory, symbolic links are not followed,
read-only files and the listing itself are never cut. Sound through ALSA when
a sound card is there; silence or a WAV file otherwise.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEROBYTE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The run-time dependencies are exactly the shared libraries the binary links: libc6,
# libstdc++6 and libgcc-s1. ALSA's library is not linked but loaded when the sound card
# is first tried, so a build with ALSA only recommends libasound2: without it, or without
# a sound card, the program is silent.
# CPack asks dpkg-shlibdeps (dpkg-dev) about the binaries that file(1) finds.
find_program(ZEROBYTE_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(ZEROBYTE_FILE file)
if(ZEROBYTE_DPKG_SHLIBDEPS AND ZEROBYTE_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without them: the same list by hand, with Debian 12's versions as floors.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.3.1), libstdc++6 (>= 12)")
endif()
if(ALSA_FOUND)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2")
endif()

include(CPack)
