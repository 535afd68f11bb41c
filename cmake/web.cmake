# The WebAssembly build (emscripten): the presenter's own libraries compiled unchanged,
# libopenmpt compiled from Debian's source package of the version the native build links, and
# the build-time tools (cruncher, font converter, composer, the site's pictures and texts) taken
# from a native build.

# Exceptions cross the program's ends; ASYNCIFY is a link option of the programs that block.
# Built for size: the page's bytes are what a visitor waits for (-Oz came out smaller than
# -Os, with the same output), with emscripten's small allocator; link-time optimization
# drops what libopenmpt reaches of libc++ but never calls (15 KB gzip of the audio module).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
set(CMAKE_C_FLAGS_RELEASE "-Oz -flto -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -flto -DNDEBUG")
add_link_options($<$<CONFIG:Release>:-Oz> $<$<CONFIG:Release>:-flto> -sMALLOC=emmalloc)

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
# The page plays only the pack's MODs: of the format loaders' files, MOD's (it reads the
# 15-sample kind too) and the two whose sample unpackers the sample reader calls, and the
# library's table of loaders cut to MOD's two.
foreach(line ${openmpt_lines})
  string(REGEX REPLACE "^.* \\+= " "" source ${line})
  if(source MATCHES "^soundlib/Load_" AND NOT source MATCHES "^soundlib/Load_(mod|ams|dmf)\\.cpp$")
    continue()
  endif()
  if(source STREQUAL "soundlib/Sndfile.cpp")
    file(READ ${openmpt_tree}/${source} sndfile)
    string(REGEX REPLACE "\n\tMPT_DECLARE_FORMAT\\(([^)]*)\\)," "\n@\\1@" sndfile "${sndfile}")
    string(REGEX REPLACE "\n@(MOD|M15)@" "\n\tMPT_DECLARE_FORMAT(\\1)," sndfile "${sndfile}")
    string(REGEX REPLACE "\n@[A-Za-z0-9_]+@" "" sndfile "${sndfile}")
    file(WRITE ${CMAKE_BINARY_DIR}/libopenmpt-mod/Sndfile.cpp.new "${sndfile}")
    configure_file(${CMAKE_BINARY_DIR}/libopenmpt-mod/Sndfile.cpp.new
                   ${CMAKE_BINARY_DIR}/libopenmpt-mod/Sndfile.cpp COPYONLY)
    list(APPEND openmpt_sources ${CMAKE_BINARY_DIR}/libopenmpt-mod/Sndfile.cpp)
    continue()
  endif()
  list(APPEND openmpt_sources ${openmpt_tree}/${source})
endforeach()
foreach(source libopenmpt_c libopenmpt_cxx libopenmpt_ext_impl libopenmpt_impl)
  list(APPEND openmpt_sources ${openmpt_tree}/libopenmpt/${source}.cpp)
endforeach()
add_library(kov_libopenmpt STATIC ${openmpt_sources})
set_target_properties(kov_libopenmpt PROPERTIES CXX_STANDARD 17)
# No reverb: a MOD has none (the library builds only with its plugins).
target_compile_definitions(kov_libopenmpt PRIVATE LIBOPENMPT_BUILD NO_REVERB)
target_compile_options(kov_libopenmpt PRIVATE -w)
target_include_directories(kov_libopenmpt PRIVATE ${openmpt_tree}/src ${openmpt_tree}/soundlib
                                                  ${openmpt_tree}/common
                                                  ${openmpt_tree}/build/svn_version)
target_include_directories(kov_libopenmpt SYSTEM PUBLIC ${openmpt_tree})
add_library(PkgConfig::OPENMPT ALIAS kov_libopenmpt)
