# Install and package as Debian users expect, in two packages: kov0793 (the presenter, the
# snapshot tool, the sample pack in share/kov0793/pack/, the man pages with the presenter's in
# section 6, a desktop entry that starts the presenter in the installed pack, its icon and
# AppStream metadata) and kov0793-record (the recorder, which alone links FFmpeg, and its
# page). `make package` builds both .debs with CPack; debian/ builds the same files with
# dpkg-buildpackage.
include(GNUInstallDirs)

# The packages' fields are debian/control's: CPack takes them from there, so that both builds
# describe the packages alike.
file(READ ${PROJECT_SOURCE_DIR}/debian/control control)
function(control_field paragraph field out)
  if("${paragraph}" MATCHES "(^|\n)${field}: ([^\n]*(\n [^\n]*)*)")
    string(REPLACE "\n " "\n" value "${CMAKE_MATCH_2}")
    set(${out} "${value}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
function(control_paragraph package out)
  string(FIND "${control}" "\nPackage: ${package}\n" start)
  string(SUBSTRING "${control}" ${start} -1 paragraph)
  string(FIND "${paragraph}" "\n\n" end)
  string(SUBSTRING "${paragraph}" 0 ${end} paragraph)
  set(${out} "${paragraph}" PARENT_SCOPE)
endfunction()
control_field("${control}" Maintainer CPACK_PACKAGE_CONTACT)
control_field("${control}" Homepage KOV_HOMEPAGE)
control_field("${control}" Section source_section)

set(KOV_APPSTREAM_ID example.c_seed_64a6cc59.kov0793)

# A package build (KOV_PACKAGE) fails rather than leave out what a package holds.
option(KOV_PACKAGE "Fail unless everything the packages hold can be built" OFF)
if(KOV_PACKAGE)
  foreach(needed kov0793-record:FFmpeg kov0793-snapshots:libpng kov0793-site-files:libpng)
    string(REPLACE ":" ";" needed ${needed})
    list(GET needed 0 tool)
    list(GET needed 1 library)
    if(NOT TARGET ${tool})
      message(FATAL_ERROR "${tool} cannot be built: ${library}'s development files are missing "
                          "(scripts/install-deps --package)")
    endif()
  endforeach()
endif()

# Debian puts the programs of a package in its games section in /usr/games, in every user's
# PATH; another install keeps them in bin/ with the recorder.
if(KOV_PACKAGE)
  set(presenter_dir games)
else()
  set(presenter_dir ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS kov0793 RUNTIME DESTINATION ${presenter_dir} COMPONENT kov0793)
if(TARGET kov0793-snapshots)
  install(TARGETS kov0793-snapshots RUNTIME DESTINATION ${presenter_dir} COMPONENT kov0793)
endif()
if(TARGET kov0793-record)
  install(TARGETS kov0793-record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT kov0793-record)
endif()
install(FILES ${PACK_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/kov0793/pack COMPONENT kov0793)

# Debian keeps its man pages and changelogs compressed: the presenter's page in section 6
# (games and demos), the tools' in section 1. The pages carry the project's version.
set(docs kov0793.6:man6:kov0793 kov0793-snapshots.1:man1:kov0793)
if(TARGET kov0793-record)
  list(APPEND docs kov0793-record.1:man1:kov0793-record)
endif()
set(compressed_docs)
foreach(doc ${docs})
  string(REPLACE ":" ";" doc ${doc})
  list(GET doc 0 file)
  list(GET doc 1 section)
  list(GET doc 2 component)
  configure_file(${PROJECT_SOURCE_DIR}/dist/${file} ${CMAKE_BINARY_DIR}/dist/${file} @ONLY)
  set(compressed ${CMAKE_BINARY_DIR}/dist/${file}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${CMAKE_BINARY_DIR}/dist/${file} ${compressed}
    DEPENDS ${CMAKE_BINARY_DIR}/dist/${file}
    VERBATIM)
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/${section} COMPONENT ${component})
  list(APPEND compressed_docs ${compressed})
endforeach()

# Each package's own doc folder: Debian's changelog of the source package and its
# machine-readable copyright.
set(changelog ${CMAKE_BINARY_DIR}/dist/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/debian/changelog ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog
  VERBATIM)
list(APPEND compressed_docs ${changelog})
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})
foreach(component kov0793 kov0793-record)
  install(FILES ${changelog} ${PROJECT_SOURCE_DIR}/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()

# The icon, drawn from the program's own logo by the cell renderer, in the hicolor theme.
if(TARGET kov0793-site-files)
  set(icons ${CMAKE_BINARY_DIR}/icons)
  add_custom_command(
    OUTPUT ${icons}/scalable/apps/kov0793.svg
    COMMAND kov0793-site-files --icons ${icons}
    DEPENDS kov0793-site-files
    COMMENT "The desktop icons in ${icons}")
  add_custom_target(icons ALL DEPENDS ${icons}/scalable/apps/kov0793.svg)
  install(DIRECTORY ${icons}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
          COMPONENT kov0793)
endif()
configure_file(${PROJECT_SOURCE_DIR}/dist/kov0793.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/dist/${KOV_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/${KOV_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT kov0793)

# The desktop entry names the pack where it is installed, which only the install knows (a
# prefix given to `cmake --install`, or the package's /usr).
install(CODE "
  set(KOV_INSTALLED_PACK \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/kov0793/pack\")
  set(KOV_PRESENTER \"\${CMAKE_INSTALL_PREFIX}/${presenter_dir}/kov0793\")
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/kov0793.desktop\")
  message(STATUS \"Installing: \${entry}\")
  configure_file(${PROJECT_SOURCE_DIR}/dist/kov0793.desktop.in \${entry} @ONLY)
" COMPONENT kov0793)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kov0793)
if(TARGET kov0793-record)
  list(APPEND CPACK_COMPONENTS_ALL kov0793-record)
endif()
set(CPACK_PACKAGE_NAME kov0793)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KOV_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
foreach(package kov0793 kov0793-record)
  string(TOUPPER ${package} component)
  control_paragraph(${package} paragraph)
  control_field("${paragraph}" Section section)
  control_field("${paragraph}" Description description)
  if(NOT section)
    set(section ${source_section})
  endif()
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${component}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${component}_DESCRIPTION "${description}")
endforeach()
set(CPACK_DEBIAN_KOV0793-RECORD_PACKAGE_DEPENDS "kov0793 (= ${PROJECT_VERSION})")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
include(CPack)
