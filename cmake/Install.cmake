# cmake --install: the program folder as the build assembles it (the
# binaries, the eight shared libraries, the pages, the skins and the settings
# files of VELMORA_PROGRAM_DIR) under <prefix>/lib/velmora, the velmora
# command in <prefix>/bin, the menu entry and the icon. The program keeps its
# settings and the user's files beside itself, so the folder must be one the
# user can write: a per-user prefix such as ~/.local.
set(VELMORA_INSTALL_DIR lib/velmora)
set(VELMORA_SHARED_LIBS platform platform_desktop qnet qcommon qcwb cxmlkit stockxmlkit coderkit)

# Installed, the binaries find the libraries beside themselves.
set_target_properties(velmora qxsurvey qCall ${VELMORA_SHARED_LIBS} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(standin_updater PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS velmora qxsurvey qCall ${VELMORA_SHARED_LIBS}
  RUNTIME DESTINATION ${VELMORA_INSTALL_DIR}
  LIBRARY DESTINATION ${VELMORA_INSTALL_DIR})
install(TARGETS standin_updater RUNTIME DESTINATION ${VELMORA_INSTALL_DIR}/update)

install(DIRECTORY ${VELMORA_PROGRAM_DIR}/L2Data ${VELMORA_PROGRAM_DIR}/skin ${VELMORA_PROGRAM_DIR}/res
  DESTINATION ${VELMORA_INSTALL_DIR})
install(FILES ${VELMORA_PROGRAM_DIR}/HZNew.txt ${VELMORA_PROGRAM_DIR}/HZNew.txt.LICENSE
  ${VELMORA_PROGRAM_DIR}/public.pem ${VELMORA_PROGRAM_DIR}/update.dat
  DESTINATION ${VELMORA_INSTALL_DIR})
# The user's settings (skin, remembered login, proxy) and server list: a new
# install writes the shipped ones, a reinstall keeps what is there.
foreach(name conf.dat host.dat)
  install(CODE "
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_DIR}/${name}\")
    if(EXISTS \"\${target}\")
      message(STATUS \"Kept: \${target}\")
    else()
      file(INSTALL \"${VELMORA_PROGRAM_DIR}/${name}\" DESTINATION
        \"\${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_DIR}\")
    endif()")
endforeach()

install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/velmora DESTINATION bin)
# The menu entry, with the command's full path (InstallDesktopEntry.cmake).
install(CODE "set(VELMORA_DESKTOP_ENTRY \"${PROJECT_SOURCE_DIR}/packaging/velmora.desktop\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)
install(FILES ${VELMORA_PROGRAM_DIR}/res/velmora.png DESTINATION share/icons/hicolor/128x128/apps)

# Installs the built tree into a fresh prefix and checks what lands there.
add_test(NAME install_tests
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/install-test ${CMAKE_BINARY_DIR})
set_tests_properties(install_tests PROPERTIES TIMEOUT 300
  ENVIRONMENT VELMORA_TEST_ARTEFACTS=${CMAKE_BINARY_DIR}/../test-artefacts)
