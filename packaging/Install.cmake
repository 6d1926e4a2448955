# The installed tree is self-contained and relocatable:
#   <prefix>/bin/      Orv, OrvSim, orv-advise, orv-sort, and beside them the folders each program expects
#                      (<AppName>Cfg/, <AppName>Gst/, <AppName>Hlp/)
#   <prefix>/lib/      libkvlgraph.so, the simulated bench library (found through $ORIGIN/../lib)
#   <prefix>/include/  the KvlGraph headers
#   <prefix>/share/    desktop entries, icons, the udev rule, example benches and GateSets
include(GNUInstallDirs)

install(TARGETS Orv OrvSim RUNTIME DESTINATION bin)
install(TARGETS Kvl_Graph orvsim LIBRARY DESTINATION lib RUNTIME DESTINATION bin)
if(TARGET orv-advise)
  install(TARGETS orv-advise RUNTIME DESTINATION bin)
endif()
install(TARGETS orv-sort RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/tools/orv-sort.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/graph/include/ DESTINATION include)

foreach(name Orv OrvSim)
  install(DIRECTORY DESTINATION bin/${name}Cfg DIRECTORY_PERMISSIONS
          OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(DIRECTORY DESTINATION bin/${name}Gst DIRECTORY_PERMISSIONS
          OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(share share/orv)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-orv-usb-modules.rules DESTINATION ${share}/udev)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orv.svg ${PROJECT_SOURCE_DIR}/packaging/orvsim.svg
        DESTINATION share/icons/hicolor/scalable/apps)
if(EXISTS ${PROJECT_SOURCE_DIR}/platform/sim/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/sim/examples/ DESTINATION ${share}/examples/benches)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/app/gatesets/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/gatesets/examples/ DESTINATION ${share}/examples/gatesets)
endif()

# Desktop entries name the executables by their installed absolute path, which is only known when
# installing (the tree may be installed anywhere, with or without DESTDIR).
install(CODE "
  foreach(spec \"Orv|Orv|USB data acquisition|orv\" \"OrvSim|OrvSim|USB data acquisition on simulated modules|orvsim\")
    string(REPLACE \"|\" \";\" parts \"\${spec}\")
    list(GET parts 0 exe)
    list(GET parts 1 ORV_DESKTOP_NAME)
    list(GET parts 2 ORV_DESKTOP_COMMENT)
    list(GET parts 3 ORV_DESKTOP_ICON)
    set(ORV_DESKTOP_EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/\${exe}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/orv.desktop.in\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/\${ORV_DESKTOP_ICON}.desktop\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/\${ORV_DESKTOP_ICON}.desktop\")
  endforeach()
")

# systemd user units that run each program without a display; like the desktop entries they name
# the installed executables by their absolute path.
install(CODE "
  foreach(spec \"Orv|orv|Orv USB data acquisition\" \"OrvSim|orvsim|OrvSim USB data acquisition on simulated modules\")
    string(REPLACE \"|\" \";\" parts \"\${spec}\")
    list(GET parts 0 ORV_UNIT_EXE)
    list(GET parts 1 ORV_UNIT_NAME)
    list(GET parts 2 ORV_UNIT_DESCRIPTION)
    set(ORV_UNIT_EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/\${ORV_UNIT_EXE}\")
    set(ORV_UNIT_HELP \"\${CMAKE_INSTALL_PREFIX}/bin/\${ORV_UNIT_EXE}Hlp/Remote.htm\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/orv.service.in\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/orv/systemd/\${ORV_UNIT_NAME}.service\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/orv/systemd/\${ORV_UNIT_NAME}.service\")
  endforeach()
")

# OrvSim's first-run settings and GateSets, only where the installed tree has none yet.
install(CODE "
  set(cfg \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/OrvSimCfg/OrvSim.cfg\")
  if(NOT EXISTS \"\${cfg}\")
    file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/OrvSimDemo.cfg\" DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/OrvSimCfg\" RENAME OrvSim.cfg)
  endif()
  set(gst \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/OrvSimGst/OrvSim.gst\")
  if(NOT EXISTS \"\${gst}\")
    file(INSTALL \"${PROJECT_SOURCE_DIR}/app/gatesets/examples/DemoBench.gst\" DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/OrvSimGst\" RENAME OrvSim.gst)
  endif()
")

# The Python module of the advisory link: PYTHONPATH=<prefix>/share/orv/python, then `import orv`.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/advise/python/orv DESTINATION share/orv/python
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
