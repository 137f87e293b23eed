# installUserUnit: installs the systemd user unit of the headless run, written
# at install time for the prefix it goes under (`cmake --install --prefix`,
# `make install PREFIX=...`, the package's /usr), so that its ExecStart names
# the program installed with it and `systemctl --user` finds it:
# - a prefix in the home of the user who installs (PREFIX=$HOME/.local): that
#   user's own unit folder, $XDG_DATA_HOME/systemd/user
#   (~/.local/share/systemd/user), as systemd searches no prefix of a home;
# - any other prefix: its lib/systemd/user, where systemd looks for /usr (the
#   package) and /usr/local; for another prefix one line says how to link it.
# DESTDIR goes before the folder, as for every other file.
# Run by cmake_install.cmake (install(SCRIPT)), which sets
# CMAKE_INSTALL_PREFIX; needs USER_UNIT_TEMPLATE (the unit, @INSTALLED_PROGRAM@
# for the program), USER_UNIT_SCRATCH (a folder of the build's that it may
# make and remove) and USER_UNIT_BINDIR (the program's folder in the prefix).

set(installPrefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(SET INSTALLED_PROGRAM NORMALIZE "${installPrefix}/${USER_UNIT_BINDIR}/colortracker")

set(prefixInHome FALSE)
if(IS_ABSOLUTE "$ENV{HOME}" AND NOT "$ENV{HOME}" STREQUAL "/")
  set(home "$ENV{HOME}")
  cmake_path(IS_PREFIX home "${installPrefix}" NORMALIZE prefixInHome)
endif()
if(prefixInHome)
  if(IS_ABSOLUTE "$ENV{XDG_DATA_HOME}")
    set(unitFolder "$ENV{XDG_DATA_HOME}/systemd/user")
  else()
    set(unitFolder "$ENV{HOME}/.local/share/systemd/user")
  endif()
else()
  set(unitFolder "${installPrefix}/lib/systemd/user")
endif()
cmake_path(SET unitFolder NORMALIZE "${unitFolder}")

# The unit under its own name in a scratch folder, removed again: an install
# through sudo leaves nothing of root's in the build folder.
file(REMOVE_RECURSE "${USER_UNIT_SCRATCH}")
configure_file("${USER_UNIT_TEMPLATE}" "${USER_UNIT_SCRATCH}/colortracker.service" @ONLY)
file(INSTALL DESTINATION "${unitFolder}" TYPE FILE FILES "${USER_UNIT_SCRATCH}/colortracker.service")
file(REMOVE_RECURSE "${USER_UNIT_SCRATCH}")

if(NOT prefixInHome AND NOT unitFolder MATCHES "^/usr(/local)?/lib/systemd/user$")
  message(STATUS "systemctl --user does not look in ${unitFolder}; to run colortracker as a service: "
                 "systemctl --user link ${unitFolder}/colortracker.service")
endif()
