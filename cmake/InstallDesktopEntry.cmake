# Run by cmake --install: installs the menu entry with the velmora command by
# its full path in Exec, since a desktop session that began before the
# install does not have a new ~/.local/bin on its path. A path holding a
# blank or another reserved character is quoted, with ", `, $ and \ escaped
# inside the quotes; then every \ is doubled once more for the file's own
# string escapes. VELMORA_DESKTOP_ENTRY names the entry of the sources.
# The filled-in copy is written beside its destination, never into the
# build folder: installs of one build into two prefixes may run at once, and
# each would install the other's entry, or one cut short.
set(exec "${CMAKE_INSTALL_PREFIX}/bin/velmora")
if(exec MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
file(READ "${VELMORA_DESKTOP_ENTRY}" entry)
string(REPLACE "\nExec=velmora\n" "\nExec=${exec}\n" entry "${entry}")
set(part "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/.velmora.desktop.part")
file(WRITE "${part}" "${entry}")
file(INSTALL "${part}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" RENAME velmora.desktop)
file(REMOVE "${part}")
