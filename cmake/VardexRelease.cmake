# The release folder: `cmake --install <build> --prefix <folder> --strip` lays out everything an
# installation needs in one folder, which is the installation wizard's payload: the programs,
# libVentra.so beside them (found through the RPATH $ORIGIN), SQLMsg.txt, the host database
# stand-in's scripts, the wizard and its polkit action.
set(VARDEX_RELEASE_PROGRAMS vardex vardex-manager MnVardex kelvar installer vardex-terminal
                            vardex-sqlcmd vardex-localdb-server)
foreach(program IN LISTS VARDEX_RELEASE_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
  endif()
endforeach()
if(TARGET Ventra)
  install(TARGETS Ventra LIBRARY DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/recording/error_texts/SQLMsg.txt DESTINATION .)
if(TARGET installer)
  install(FILES ${CMAKE_BINARY_DIR}/bin/org.vardex.installer.policy DESTINATION .)
endif()
