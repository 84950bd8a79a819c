# The engine's core resources as programs of the build tree find them: the files of
# resources/CoreResources linked into one folder of the build tree, beside the resources
# the build itself writes there (tools/overlay-lens). The target quor_core_resources
# brings the written ones up to date.
#
# The engine's built-in shader files ("shaders") are stored enciphered, as the engine reads
# them: resource-cipher (tools/resource-cipher) writes each one into the build tree's folder
# under the key setting the programs are built with (target quor_enciphered_core_resources).
# The system-include fixtures of the shader tests are read as plain bundle files: linked.
# The face tracking data ("TrackingData") is written into the build tree's folder by
# tools/face-fixtures, so that folder is made there and only the source entries below it
# (the hand detector's "objectdetection") are linked: nothing is written through a link
# into the sources.
set(QUOR_CORE_RESOURCES_BUILD_DIR ${CMAKE_BINARY_DIR}/CoreResources)
set(QUOR_CORE_RESOURCES_SOURCE_DIR ${CMAKE_SOURCE_DIR}/resources/CoreResources)
set(QUOR_ENCIPHERED_CORE_RESOURCES shaders)
set(QUOR_WRITTEN_CORE_RESOURCES TrackingData)
set(QUOR_PLAIN_CORE_RESOURCES shaders/tests/includes TrackingData/objectdetection)
file(MAKE_DIRECTORY ${QUOR_CORE_RESOURCES_BUILD_DIR})
file(GLOB QUOR_CORE_RESOURCE_ENTRIES RELATIVE ${QUOR_CORE_RESOURCES_SOURCE_DIR} ${QUOR_CORE_RESOURCES_SOURCE_DIR}/*)
foreach(entry IN LISTS QUOR_CORE_RESOURCE_ENTRIES)
  if(entry IN_LIST QUOR_ENCIPHERED_CORE_RESOURCES OR entry IN_LIST QUOR_WRITTEN_CORE_RESOURCES)
    # A tree configured before held a link to the source folder here; the files the build
    # writes must never go through it into the sources.
    if(IS_SYMLINK ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry})
      file(REMOVE ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry})
    endif()
    if(IS_SYMLINK ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry})
      message(FATAL_ERROR "Cannot replace the link ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry}")
    endif()
    file(MAKE_DIRECTORY ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry})
  elseif(NOT EXISTS ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry})
    file(CREATE_LINK ${QUOR_CORE_RESOURCES_SOURCE_DIR}/${entry} ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry} SYMBOLIC)
  endif()
endforeach()
foreach(entry IN LISTS QUOR_PLAIN_CORE_RESOURCES)
  get_filename_component(parent ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry})
    file(CREATE_LINK ${QUOR_CORE_RESOURCES_SOURCE_DIR}/${entry} ${QUOR_CORE_RESOURCES_BUILD_DIR}/${entry} SYMBOLIC)
  endif()
endforeach()

# One command per enciphered file; called where resource-cipher is made.
function(quor_encipher_core_resources)
  set(outputs)
  foreach(entry IN LISTS QUOR_ENCIPHERED_CORE_RESOURCES)
    file(GLOB_RECURSE files RELATIVE ${QUOR_CORE_RESOURCES_SOURCE_DIR} CONFIGURE_DEPENDS
      ${QUOR_CORE_RESOURCES_SOURCE_DIR}/${entry}/*)
    foreach(file IN LISTS files)
      set(plain FALSE)
      foreach(kept IN LISTS QUOR_PLAIN_CORE_RESOURCES)
        string(FIND "${file}" "${kept}/" at)
        if(at EQUAL 0)
          set(plain TRUE)
        endif()
      endforeach()
      if(plain)
        continue()
      endif()
      set(output ${QUOR_CORE_RESOURCES_BUILD_DIR}/${file})
      add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:resource-cipher> ${QUOR_CORE_RESOURCES_SOURCE_DIR}/${file} ${output}
        DEPENDS resource-cipher ${QUOR_CORE_RESOURCES_SOURCE_DIR}/${file}
        COMMENT "Enciphering the core resource ${file}" VERBATIM)
      list(APPEND outputs ${output})
    endforeach()
  endforeach()
  add_custom_target(quor_enciphered_core_resources ALL DEPENDS ${outputs})
  # Programs that wait for the core resources wait for these too.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies quor_core_resources
    quor_enciphered_core_resources)
endfunction()
