# Installation: the programs (ticksmith, tksmodem, tksntp, tksreport), the help text, the man pages, and examples of running
# "ticksmith A" unattended (a systemd service and timer, a cron line).
#
#   cmake --install build                      # under /usr/local
#   cmake --install build --prefix /usr        # or wherever the packager wants
include(GNUInstallDirs)

install(TARGETS ticksmith tksmodem tksntp tksreport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/ticksmith.1 ${CMAKE_SOURCE_DIR}/docs/tksmodem.1 ${CMAKE_SOURCE_DIR}/docs/tksntp.1
              ${CMAKE_SOURCE_DIR}/docs/tksreport.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The help text F1 shows; ticksmith reads it from the TKS directory, else from here (see
# ticksmith(1)).
install(FILES ${CMAKE_SOURCE_DIR}/docs/tks550.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/ticksmith OPTIONAL)

# ticksmith finds that directory from its own: with both directories relative to the prefix, as
# the path from the binary directory to it ("../share/ticksmith"), which holds for any --prefix
# or DESTDIR given at install time and for a tree moved afterwards; with either one configured
# absolute, as the absolute data directory.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
  set(tks_installed_data_dir "${CMAKE_INSTALL_FULL_DATADIR}/ticksmith")
else()
  file(RELATIVE_PATH tks_installed_data_dir "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_DATADIR}/ticksmith")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/main/installed_files.cc DIRECTORY ${CMAKE_SOURCE_DIR}/main
                            PROPERTIES COMPILE_DEFINITIONS "TKS_INSTALLED_DATA_DIR=\"${tks_installed_data_dir}\"")

# The examples name the program by its installed path. The prefix is known only when
# "cmake --install" runs (--prefix may differ from the configured one), so they are written then.
install(CODE "
  set(TKS_EXAMPLES_SOURCE \"${CMAKE_SOURCE_DIR}/docs\")
  set(TKS_EXAMPLES_STAGING \"${CMAKE_BINARY_DIR}/install-examples\")
  set(TKS_EXAMPLES_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TKS_EXAMPLES_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_examples.cmake)
