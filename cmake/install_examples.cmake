# Run by "cmake --install" (see install.cmake): installs the examples for running "ticksmith A"
# unattended into the documentation directory, with /usr/local/bin, the path the files are
# written for, replaced by the directory the programs are installed into. With
# TKS_EXAMPLES_UNITDIR set (the package does, see package.cmake) it installs the systemd service
# and timer there instead, as the units the system runs.
function(tks_absolute out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

tks_absolute(bindir "${TKS_EXAMPLES_BINDIR}")
if(TKS_EXAMPLES_UNITDIR)
  set(examples ticksmith-adjust.service ticksmith-adjust.timer)
  set(destination "${TKS_EXAMPLES_UNITDIR}")
  set(staging "${TKS_EXAMPLES_STAGING}/units")
else()
  set(examples ticksmith-adjust.service ticksmith-adjust.timer ticksmith.cron)
  tks_absolute(docdir "${TKS_EXAMPLES_DOCDIR}")
  set(destination "${docdir}/examples")
  set(staging "${TKS_EXAMPLES_STAGING}")
endif()

set(staged)
file(MAKE_DIRECTORY "${staging}")
foreach(name IN LISTS examples)
  file(READ "${TKS_EXAMPLES_SOURCE}/${name}" text)
  string(REPLACE "/usr/local/bin/" "${bindir}/" text "${text}")
  file(WRITE "${staging}/${name}" "${text}")
  list(APPEND staged "${staging}/${name}")
endforeach()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES ${staged})
