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
