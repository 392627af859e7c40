# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# Installing and packaging: the Debian package (cpack -G DEB) on Linux, a zip
# archive for Windows users from the Windows build.

# The same commit gives the same package bytes: see the two scripts.
configure_file(packaging/source-date-epoch.cmake.in source-date-epoch.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/source-date-epoch.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/staged-folders.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/sort-zip.cmake)

if(WIN32)
  # The zip: the program and the demo without their debug sections, the
  # read-me, the licence, and the notices of what is linked into the
  # program, all in Windows line ends.
  add_custom_command(OUTPUT LICENSE.txt
    COMMAND sed "s/$/\r/" ${PROJECT_SOURCE_DIR}/LICENSE > LICENSE.txt
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE VERBATIM)
  add_custom_command(OUTPUT THIRD-PARTY-NOTICES.txt
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/windows/third-party-notices THIRD-PARTY-NOTICES.txt
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/third-party-notices VERBATIM)
  add_custom_target(dmx_windows_notices ALL DEPENDS LICENSE.txt THIRD-PARTY-NOTICES.txt)
  install(TARGETS dmx-terminal dmx-terminal-sim RUNTIME DESTINATION .)
  # The read-me names the version; its lines stay CR LF.
  configure_file(packaging/windows/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt
                ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "dmx-terminal-${PROJECT_VERSION}-windows-i686")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

# The demo over a simulated adapter comes along, to try the keys and the
# dialogue before the adapter arrives; its manual page is the terminal's.
install(TARGETS dmx-terminal dmx-terminal-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page, compressed as Debian wants it (no name or time stamp, so
# the same page gives the same bytes).
add_custom_command(OUTPUT dmx-terminal.1.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/dmx-terminal.1 > dmx-terminal.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/dmx-terminal.1 VERBATIM)
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
# The demo's page is the terminal's. Installed it is an alias, a one-line
# request for the terminal's page (.so), which man resolves only among the
# installed pages; in the build folder it is a copy, so that
# "man ./build/dmx-terminal-sim.1" reads as well.
file(WRITE ${CMAKE_BINARY_DIR}/man-alias/dmx-terminal-sim.1 ".so man1/dmx-terminal.1\n")
configure_file(${PROJECT_SOURCE_DIR}/dmx-terminal.1.in ${CMAKE_BINARY_DIR}/dmx-terminal-sim.1 @ONLY)
add_custom_command(OUTPUT dmx-terminal-sim.1.gz
  COMMAND gzip -9 -n -c man-alias/dmx-terminal-sim.1 > dmx-terminal-sim.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/man-alias/dmx-terminal-sim.1 VERBATIM)
add_custom_target(dmx_compressed_docs ALL DEPENDS dmx-terminal.1.gz dmx-terminal-sim.1.gz changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/dmx-terminal.1.gz ${CMAKE_BINARY_DIR}/dmx-terminal-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Shell completion for both programs, where each shell looks for the
# completions of installed packages: bash and fish by the command's name (the
# demo's name a link to the program's), zsh by the file's #compdef line. zsh
# reads vendor-completions under /usr only; elsewhere site-functions.
set(DMX_COMPLETION_DIR ${PROJECT_SOURCE_DIR}/packaging/completion)
install(FILES ${DMX_COMPLETION_DIR}/dmx-terminal.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dmx-terminal)
install(FILES ${DMX_COMPLETION_DIR}/dmx-terminal.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(CODE "
  set(share \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  file(CREATE_LINK dmx-terminal \"\${share}/bash-completion/completions/dmx-terminal-sim\" SYMBOLIC)
  file(CREATE_LINK dmx-terminal.fish \"\${share}/fish/vendor_completions.d/dmx-terminal-sim.fish\"
       SYMBOLIC)
  # file(INSTALL) puts DESTDIR in front by itself.
  set(zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
  endif()
  file(INSTALL DESTINATION \"\${zsh_dir}\" TYPE FILE
       FILES \"${DMX_COMPLETION_DIR}/dmx-terminal.zsh\" RENAME _dmx-terminal)
")

# The udev rule goes where udev reads it, chosen when installing (cmake
# --install --prefix can change the prefix then): under /usr for a package,
# in /etc for a system-wide install anywhere else. Under any other prefix (a
# user's own, such as ~/.local) udev never looks: the rule goes under the
# prefix, and one line tells how to activate it. DMX_UDEV_RULES_DIR, when
# set, overrides the choice.
set(DMX_UDEV_RULES_DIR "" CACHE PATH "Where the udev rule is installed (empty: chosen by prefix)")
set(DMX_UDEV_RULE ${PROJECT_SOURCE_DIR}/packaging/linux/70-dmx-terminal.rules)
install(CODE "
  set(dir \"${DMX_UDEV_RULES_DIR}\")
  set(activate OFF)
  if(NOT dir)
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(dir /usr/lib/udev/rules.d)
    elseif(CMAKE_INSTALL_PREFIX STREQUAL \"/usr/local\" OR CMAKE_INSTALL_PREFIX STREQUAL \"/opt\")
      set(dir /etc/udev/rules.d)
    else()
      set(dir \"\${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d\")
      set(activate ON)
    endif()
  endif()
  file(INSTALL DESTINATION \"\${dir}\" TYPE FILE FILES \"${DMX_UDEV_RULE}\")
  if(activate)
    message(STATUS \"udev reads no rules under \${CMAKE_INSTALL_PREFIX}; to give the user at the seat access to the adapter: sudo cp \${dir}/70-dmx-terminal.rules /etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=hidraw\")
  endif()
")

# The Debian package: cpack -G DEB in the build folder. Its dependencies come
# from the binary (dpkg-shlibdeps), not from a list kept by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dmx-terminal)
set(CPACK_PACKAGE_VENDOR "dmx-terminal developers")
set(CPACK_PACKAGE_CONTACT "dmx-terminal developers <dmx-terminal@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console terminal for the USB DMX adapter")
set(CPACK_PACKAGE_DESCRIPTION
    "dmx-terminal holds a line-oriented text dialogue with the USB DMX lighting\n\
adapter (USB HID, vendor 0x0F48, product 0x4201): every line typed is sent to\n\
the adapter as one command, and the adapter's answer is printed as it arrives.\n\
A udev rule gives the user at the seat and the plugdev group access to the\n\
adapter. dmx-terminal-sim is the same program over a simulated adapter.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
install(FILES packaging/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(CPack)
