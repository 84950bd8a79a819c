# The script engine, compiled from the source Debian's duktape-dev ships
# (/usr/share/duktape) with the execution-timeout hook enabled; nothing of it
# is kept in this repository. Target: quor_duktape.
if(TARGET quor_duktape)
  return()
endif()
find_path(DUKTAPE_SOURCE_DIR duktape.c PATHS /usr/share/duktape NO_DEFAULT_PATH REQUIRED)
find_path(DUKTAPE_INCLUDE_DIR duktape.h REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quor_duktape.c.in ${CMAKE_BINARY_DIR}/duktape/quor_duktape.c @ONLY)
add_library(quor_duktape ${QUOR_LIBRARY_TYPE} ${CMAKE_BINARY_DIR}/duktape/quor_duktape.c)
quor_layer(quor_duktape 60 FOLDER ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(quor_duktape SYSTEM PUBLIC ${DUKTAPE_INCLUDE_DIR})
# Third-party C: its warnings are not ours to fix and its deliberate
# undefined-behaviour idioms are not for the sanitizers to judge. The
# interpreter is optimised in every build type, as the prebuilt one was.
target_compile_options(quor_duktape PRIVATE -w -O2 -fno-sanitize=all)
target_link_libraries(quor_duktape PUBLIC m)
