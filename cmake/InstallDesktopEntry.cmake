# Run by cmake --install: installs the menu entry with the velmora command by
# its full path in Exec, since a desktop session that began before the
# install does not have a new ~/.local/bin on its path. A path holding a
# blank or another reserved character is quoted, with ", `, $ and \ escaped
# inside the quotes; then every \ is doubled once more for the file's own
# string escapes. VELMORA_DESKTOP_ENTRY names the entry of the sources,
# VELMORA_DESKTOP_WORK a folder of the build for the filled-in copy.
set(exec "${CMAKE_INSTALL_PREFIX}/bin/velmora")
if(exec MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
file(READ "${VELMORA_DESKTOP_ENTRY}" entry)
string(REPLACE "\nExec=velmora\n" "\nExec=${exec}\n" entry "${entry}")
file(WRITE "${VELMORA_DESKTOP_WORK}/velmora.desktop" "${entry}")
file(INSTALL "${VELMORA_DESKTOP_WORK}/velmora.desktop" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
