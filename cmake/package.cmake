# Install and package as Debian users expect: the presenter and the user tools in bin/, the
# sample pack in share/kov0793/pack/, the man pages (the presenter's in section 6) and a
# desktop entry that starts the presenter in the installed pack. `make package` builds the
# .deb with CPack; dpkg-shlibdeps works out the libraries it depends on.
include(GNUInstallDirs)

install(TARGETS kov0793 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool kov0793-snapshots kov0793-record)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES ${PACK_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/kov0793/pack)

# Debian keeps its man pages and changelogs compressed: the presenter's page in section 6
# (games and demos), the tools' in section 1.
set(docs kov0793.6:${CMAKE_INSTALL_MANDIR}/man6 kov0793-snapshots.1:${CMAKE_INSTALL_MANDIR}/man1
         changelog:${CMAKE_INSTALL_DOCDIR})
if(TARGET kov0793-record)
  list(APPEND docs kov0793-record.1:${CMAKE_INSTALL_MANDIR}/man1)
endif()
set(compressed_docs)
foreach(doc ${docs})
  string(REPLACE ":" ";" doc ${doc})
  list(GET doc 0 file)
  list(GET doc 1 destination)
  # The pages carry the project's version.
  configure_file(${PROJECT_SOURCE_DIR}/dist/${file} ${CMAKE_BINARY_DIR}/dist/${file} @ONLY)
  set(compressed ${CMAKE_BINARY_DIR}/dist/${file}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${CMAKE_BINARY_DIR}/dist/${file} ${compressed}
    DEPENDS ${CMAKE_BINARY_DIR}/dist/${file}
    VERBATIM)
  install(FILES ${compressed} DESTINATION ${destination})
  list(APPEND compressed_docs ${compressed})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})

# The desktop entry names the pack where it is installed, which only the install knows (a
# prefix given to `cmake --install`, or the package's /usr).
install(CODE "
  set(KOV_INSTALLED_PACK \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/kov0793/pack\")
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/kov0793.desktop\")
  message(STATUS \"Installing: \${entry}\")
  configure_file(${PROJECT_SOURCE_DIR}/dist/kov0793.desktop.in \${entry} @ONLY)
")
# In Debian's machine-readable form, naming the GPL's copy every Debian system has.
install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kov0793)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "presenter for KOV's monthly text-art release pack")
set(CPACK_PACKAGE_DESCRIPTION
    "kov0793 presents the pack the way the DOS original did, in an 80 x 25 colour\n"
    "text grid: a sound device menu, an intro with tracker music, then a browser for\n"
    "the pack's text files. It runs in a window with the VGA text look, or in a\n"
    "terminal. The sample pack is included.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "kov0793 maintainers <maintainers@users.noreply.c-seed-64a6cc59.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
include(CPack)
