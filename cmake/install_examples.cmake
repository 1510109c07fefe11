# Run by "cmake --install" (see install.cmake): installs the examples for running "ticksmith A"
# unattended into the documentation directory, with /usr/local/bin, the path the files are
# written for, replaced by the directory the programs are installed into.
function(tks_absolute out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

tks_absolute(bindir "${TKS_EXAMPLES_BINDIR}")
tks_absolute(docdir "${TKS_EXAMPLES_DOCDIR}")

set(examples ticksmith-adjust.service ticksmith-adjust.timer ticksmith.cron)
set(staged)
file(MAKE_DIRECTORY "${TKS_EXAMPLES_STAGING}")
foreach(name IN LISTS examples)
  file(READ "${TKS_EXAMPLES_SOURCE}/${name}" text)
  string(REPLACE "/usr/local/bin/" "${bindir}/" text "${text}")
  file(WRITE "${TKS_EXAMPLES_STAGING}/${name}" "${text}")
  list(APPEND staged "${TKS_EXAMPLES_STAGING}/${name}")
endforeach()
file(INSTALL DESTINATION "${docdir}/examples" TYPE FILE FILES ${staged})
