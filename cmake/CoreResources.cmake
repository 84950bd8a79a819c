# The engine's core resources as programs of the build tree find them: the files of
# resources/CoreResources linked into one folder of the build tree, beside the resources
# the build itself writes there (tools/overlay-lens). The target quor_core_resources
# brings the written ones up to date.
set(QUOR_CORE_RESOURCES_BUILD_DIR ${CMAKE_BINARY_DIR}/CoreResources)
file(MAKE_DIRECTORY ${QUOR_CORE_RESOURCES_BUILD_DIR})
file(GLOB QUOR_CORE_RESOURCE_ENTRIES RELATIVE ${CMAKE_SOURCE_DIR}/resources/CoreResources
  ${CMAKE_SOURCE_DIR}/resources/CoreResources/*)
foreach(entry IN LISTS QUOR_CORE_RESOURCE_ENTRIES)
  if(NOT EXISTS ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/resources/CoreResources/${entry}
      ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry} SYMBOLIC)
  endif()
endforeach()
