# The WebAssembly build (emscripten): the presenter's own libraries compiled unchanged,
# libopenmpt compiled from Debian's source package of the version the native build links, and
# the build-time tools (cruncher, font converter, composer, the site's pictures and texts) taken
# from a native build.

# Exceptions cross the program's ends; ASYNCIFY is a link option of the programs that block.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

set(KOV_NATIVE_TOOLS "" CACHE PATH "The bin folder of a native build, for its build-time tools")
foreach(tool kov0793-cruncher kov0793-fontconv composer kov0793-site-files)
  if(NOT EXISTS ${KOV_NATIVE_TOOLS}/${tool})
    message(FATAL_ERROR "${tool} is not in KOV_NATIVE_TOOLS (${KOV_NATIVE_TOOLS}): build natively first")
  endif()
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${KOV_NATIVE_TOOLS}/${tool})
endforeach()

# libopenmpt: the sources are fetched once into the build tree; the library is an ordinary
# target there, so a rebuild compiles nothing of it.
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-libopenmpt-source ${CMAKE_BINARY_DIR}/libopenmpt-source
  OUTPUT_VARIABLE openmpt_tree
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "Could not fetch libopenmpt's sources")
endif()
# The library's own list of sources, from its automake file.
file(STRINGS ${openmpt_tree}/Makefile.am openmpt_lines
     REGEX "^MPT_FILES_(COMMON|SOUNDLIB|SOUNDDSP) \\+= .*\\.cpp$")
set(openmpt_sources)
foreach(line ${openmpt_lines})
  string(REGEX REPLACE "^.* \\+= " "" source ${line})
  list(APPEND openmpt_sources ${openmpt_tree}/${source})
endforeach()
foreach(source libopenmpt_c libopenmpt_cxx libopenmpt_ext_impl libopenmpt_impl)
  list(APPEND openmpt_sources ${openmpt_tree}/libopenmpt/${source}.cpp)
endforeach()
add_library(kov_libopenmpt STATIC ${openmpt_sources})
set_target_properties(kov_libopenmpt PROPERTIES CXX_STANDARD 17)
target_compile_definitions(kov_libopenmpt PRIVATE LIBOPENMPT_BUILD)
target_compile_options(kov_libopenmpt PRIVATE -w)
target_include_directories(kov_libopenmpt PRIVATE ${openmpt_tree}/src ${openmpt_tree}/common
                                                  ${openmpt_tree}/build/svn_version)
target_include_directories(kov_libopenmpt SYSTEM PUBLIC ${openmpt_tree})
add_library(PkgConfig::OPENMPT ALIAS kov_libopenmpt)
