# Where an installed Morvane puts its files (GNUInstallDirs, under any prefix).
# The filter and the platform library are the command's own, not libraries
# for other programs: they go to a private folder, found from the command
# through a run path relative to it, so an installed tree works wherever it
# is unpacked (a staging root, a package, a prefix).
set(CMAKE_INSTALL_DOCDIR share/doc/morvane CACHE PATH "Documentation root (share/doc/morvane)")
include(GNUInstallDirs)

set(MORVANE_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/morvane)
set(MORVANE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/morvane)
# The private folder as seen from the command's folder (../lib/morvane).
file(RELATIVE_PATH MORVANE_PRIVATE_LIBDIR_FROM_BINDIR
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/morvane)
set(MORVANE_INSTALL_FULL_PRIVATE_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR}/morvane)
set(MORVANE_INSTALL_FULL_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/morvane)
