# pesk_add_plugin(<Name> <folder>)
# Builds the sources of a plug-in folder twice over: a static library that tests link
# (pesk_<folder>) and the Qt plug-in module lib<Name> in plugins/ that the client loads.
function(pesk_add_plugin name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  set(lib pesk_${folder})
  add_library(${lib} STATIC ${sources} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.json)
  target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${lib} PUBLIC peskcore)
  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/cmake/plugin_stub.cpp)
  target_link_libraries(${name} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PESK_PLUGIN_DIR})
  if(APPLE)
    set_target_properties(${name} PROPERTIES SUFFIX ".dylib")
  endif()
endfunction()

# pesk_use_client_allocator(<target>)
# The client's allocator, for the client and for the benchmarks that run its code in
# their own process. A job list of thousands makes tens of thousands of small strings,
# lists and objects a reply; glibc's allocator spends a third of such a reply merging
# and splitting its free chunks. jemalloc replaces malloc for the whole process, the
# plug-ins and Qt included. Not with the sanitizers, which bring their own.
if(NOT APPLE AND NOT PESK_SANITIZE)
  find_library(PESK_JEMALLOC_LIBRARY NAMES jemalloc)
  if(NOT PESK_JEMALLOC_LIBRARY)
    message(FATAL_ERROR "jemalloc not found: scripts/setup installs it (libjemalloc-dev)")
  endif()
endif()
function(pesk_use_client_allocator target)
  if(PESK_JEMALLOC_LIBRARY)
    # Nothing calls it by name: kept on the link line whatever the linker's defaults.
    target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" ${PESK_JEMALLOC_LIBRARY}
                                            "-Wl,--pop-state")
  endif()
endfunction()
