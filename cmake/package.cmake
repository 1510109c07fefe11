# The Debian package: cmake --build --preset release --target package makes
# build/ticksmith_VERSION_ARCH.deb with everything "cmake --install" puts under /usr (the
# programs, the help text in /usr/share/ticksmith where the programs find it, the man pages, the
# examples), and besides, for the system to run: the service and timer in /lib/systemd/system,
# naming /usr/bin/ticksmith, and the state directory /var/lib/ticksmith. Installing the package
# enables and starts the timer; removing it stops and disables the timer and keeps the data in
# /var/lib/ticksmith (purging removes it). cmake/debian/ holds the maintainer scripts.
#
# The units and the state directory are the component "system", left out of a plain
# "cmake --install": a build installed by hand under /usr/local gets the units as examples only.

set(tks_unit_dir /lib/systemd/system)
install(CODE "
  set(TKS_EXAMPLES_SOURCE \"${CMAKE_SOURCE_DIR}/docs\")
  set(TKS_EXAMPLES_STAGING \"${CMAKE_BINARY_DIR}/install-examples\")
  set(TKS_EXAMPLES_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TKS_EXAMPLES_UNITDIR \"${tks_unit_dir}\")
" COMPONENT system EXCLUDE_FROM_ALL)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_examples.cmake COMPONENT system EXCLUDE_FROM_ALL)
install(DIRECTORY DESTINATION /var/lib/ticksmith
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
        COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ticksmith)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TICKSMITH developers <ticksmith@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a PC's clock accurate by its measured drift")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "TICKSMITH measures how fast the PC's clock gains or loses against a reference (a time\n"
       "signal, the NIST dial-up time service by modem, or a network time server), stores the rate,\n"
       "and corrects the system clock and the RTC in proportion to the time elapsed. The package\n"
       "runs ticksmith A from a systemd timer at every boot and every hour.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # ticksmith_5.50_amd64.deb
# The install rules run with the prefix /usr and the staging tree as DESTDIR, so what they write
# into files (the units' /usr/bin/ticksmith) is the installed path, not the staging one.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package of both components: what "cmake --install" installs and the system part.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified system)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The libraries the programs load, as dpkg-shlibdeps (dpkg-dev) finds them in the binaries;
# without it, the list they need as linked here.
find_program(TKS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TKS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(TKS_STATIC_RUNTIME AND NOT TKS_SANITIZE AND NOT TKS_FUZZ)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libncursesw6, libtinfo6, libstdc++6, libgcc-s1")
endif()

include(CPack)
