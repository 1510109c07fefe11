# Installation: the two programs, the help text, the man pages, and examples of running
# "ticksmith A" unattended (a systemd service and timer, a cron line).
#
#   cmake --install build                      # under /usr/local
#   cmake --install build --prefix /usr        # or wherever the packager wants
include(GNUInstallDirs)

install(TARGETS ticksmith tksmodem RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/ticksmith.1 ${CMAKE_SOURCE_DIR}/docs/tksmodem.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The help text F1 shows; ticksmith reads it from the TKS directory (see ticksmith(1)).
install(FILES ${CMAKE_SOURCE_DIR}/docs/tks550.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/ticksmith OPTIONAL)

# The examples name the program by its installed path. The prefix is known only when
# "cmake --install" runs (--prefix may differ from the configured one), so they are written then.
install(CODE "
  set(TKS_EXAMPLES_SOURCE \"${CMAKE_SOURCE_DIR}/docs\")
  set(TKS_EXAMPLES_STAGING \"${CMAKE_BINARY_DIR}/install-examples\")
  set(TKS_EXAMPLES_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TKS_EXAMPLES_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_examples.cmake)
