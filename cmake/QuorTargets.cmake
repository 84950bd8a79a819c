# Header visibility. Headers are included by their path from the repository
# root ("Src/Common/Logging.h"), but a target sees only the headers of the
# targets it links: each library exports a folder of its own in the build tree
# (include/<target>/) that mirrors, by symbolic links, the public headers of
# its package folder. Headers under an "internal/" folder are the package's
# own: they are mirrored for its sources and tests only. Sub-folders with a
# CMakeLists.txt of their own are other packages, and tests/, fuzz/ and
# testing/ belong to the package's test programs and test support.
set(QUOR_HEADER_FARMS ${CMAKE_BINARY_DIR}/include)

# Lists the headers under <folder> (relative to it) that are not in a
# sub-folder with a CMakeLists.txt of its own: those are other packages.
function(quor_headers_of_folder folder out)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${folder}
    ${folder}/*.h ${folder}/*.hpp ${folder}/*.inl)
  file(GLOB_RECURSE nested RELATIVE ${folder} ${folder}/*/CMakeLists.txt)
  set(kept)
  foreach(header IN LISTS headers)
    set(own TRUE)
    foreach(list_file IN LISTS nested)
      get_filename_component(package ${list_file} DIRECTORY)
      string(FIND "${header}" "${package}/" at)
      if(at EQUAL 0)
        set(own FALSE)
        break()
      endif()
    endforeach()
    if(own)
      list(APPEND kept ${header})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Lists the headers of <folder> that belong to its package into <out_public>
# and <out_private>.
function(quor_package_headers folder out_public out_private)
  quor_headers_of_folder(${folder} headers)
  list(FILTER headers EXCLUDE REGEX "(^|/)(tests|fuzz|testing)/")
  set(public)
  set(private)
  foreach(header IN LISTS headers)
    if(header MATCHES "(^|/)internal/")
      list(APPEND private ${folder}/${header})
    else()
      list(APPEND public ${folder}/${header})
    endif()
  endforeach()
  set(${out_public} ${public} PARENT_SCOPE)
  set(${out_private} ${private} PARENT_SCOPE)
endfunction()

# Mirrors <headers> (absolute paths) into <farm>, keeping their paths from the
# repository root.
function(quor_mirror_headers farm)
  file(REMOVE_RECURSE ${farm})
  file(MAKE_DIRECTORY ${farm})
  set_property(GLOBAL APPEND PROPERTY QUOR_HEADER_FARM_DIRS ${farm})
  foreach(header IN LISTS ARGN)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${header})
    get_filename_component(dir ${farm}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${header} ${farm}/${rel} SYMBOLIC)
  endforeach()
endfunction()

# quor_remove_stale_farms()
# Removes the farms a former configure made for targets that no longer mirror headers, so
# that a reused build tree offers no header twice.
function(quor_remove_stale_farms)
  get_property(farms GLOBAL PROPERTY QUOR_HEADER_FARM_DIRS)
  file(GLOB entries LIST_DIRECTORIES true ${QUOR_HEADER_FARMS}/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${entry} AND NOT entry IN_LIST farms)
      file(REMOVE_RECURSE ${entry})
    endif()
  endforeach()
endfunction()

# quor_export_headers(<target> <folder> <INTERFACE|PUBLIC>)
# Gives <target>'s users the public headers of <folder> and <target> itself
# (when it has sources) the internal ones too.
function(quor_export_headers name folder scope)
  quor_package_headers(${folder} public private)
  quor_export_header_lists(${name} ${scope} "${public}" "${private}")
endfunction()

# Gives <target>'s users the <public> headers and <target> itself the <private> ones too.
function(quor_export_header_lists name scope public private)
  set_property(TARGET ${name} APPEND PROPERTY QUOR_OWN_HEADERS ${public} ${private})
  quor_mirror_headers(${QUOR_HEADER_FARMS}/${name} ${public})
  target_include_directories(${name} ${scope} ${QUOR_HEADER_FARMS}/${name})
  if(private AND NOT scope STREQUAL "INTERFACE")
    quor_mirror_headers(${QUOR_HEADER_FARMS}/${name}.internal ${private})
    target_include_directories(${name} PRIVATE ${QUOR_HEADER_FARMS}/${name}.internal)
    set_target_properties(${name} PROPERTIES QUOR_INTERNAL_HEADERS ${QUOR_HEADER_FARMS}/${name}.internal)
  endif()
endfunction()

# quor_program_headers(<target> <source>... [SEES <folder>...])
# A program (test, benchmark, fuzzer, tool) sees the headers beside its own
# sources and in the SEES folders (test support of another package).
function(quor_program_headers name)
  cmake_parse_arguments(ARG "" "" "SEES" ${ARGN})
  set(dirs ${ARG_SEES})
  foreach(source IN LISTS ARG_UNPARSED_ARGUMENTS)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    string(FIND "${source}" "${CMAKE_SOURCE_DIR}/" in_source)
    string(FIND "${source}" "${CMAKE_BINARY_DIR}/" in_build)
    if(in_source EQUAL 0 AND NOT in_build EQUAL 0)
      get_filename_component(dir ${source} DIRECTORY)
      list(APPEND dirs ${dir})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(headers)
  foreach(dir IN LISTS dirs)
    quor_headers_of_folder(${dir} found)
    list(TRANSFORM found PREPEND ${dir}/)
    list(APPEND headers ${found})
  endforeach()
  list(REMOVE_DUPLICATES headers)
  quor_mirror_headers(${QUOR_HEADER_FARMS}/${name}.program ${headers})
  target_include_directories(${name} PRIVATE ${QUOR_HEADER_FARMS}/${name}.program)
endfunction()

# quor_program_sees_internals(<target> <lib>...)
function(quor_program_sees_internals name)
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      target_include_directories(${name} PRIVATE
        $<$<BOOL:$<TARGET_PROPERTY:${lib},QUOR_INTERNAL_HEADERS>>:$<TARGET_PROPERTY:${lib},QUOR_INTERNAL_HEADERS>>)
    endif()
  endforeach()
endfunction()

# quor_layer(<target> <level> [FOLDER dir] [BELOW_PARENT])
# Declares the layer of a library: it links and includes only libraries of its own level or
# lower (tools/layers/check_layers.py). FOLDER is its package folder (default: this
# CMakeLists.txt's folder). A package nested in the folder of another has at least that
# package's level, unless it is declared BELOW_PARENT: a package of its own that the folder
# around it only holds. quor_library and quor_header_library declare it through their LAYER
# argument; a library made by add_library calls this after it.
function(quor_layer name level)
  cmake_parse_arguments(ARG "BELOW_PARENT" "FOLDER" "" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH declared ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
  set_target_properties(${name} PROPERTIES QUOR_LAYER "${level}" QUOR_PACKAGE_FOLDER "${ARG_FOLDER}"
    QUOR_BELOW_PARENT "${ARG_BELOW_PARENT}" QUOR_DECLARED_IN "${declared}")
  set_property(GLOBAL APPEND PROPERTY QUOR_LAYERED_TARGETS ${name})
endfunction()

# quor_library(<name> SOURCES ... LAYER n [BELOW_PARENT] [STATIC] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]
#              [FOLDER dir | FOLDERS dir...])
# A library (static; shared under QUOR_SHARED_LIBS) of the package in FOLDER (default: this CMakeLists.txt's
# folder), whose public headers its users include by their path from the
# repository root, e.g. #include "Src/Common/Logging.h". LAYER: see quor_layer.
# STATIC: static in every tree (a library whose symbols must end up in the program itself).
# FOLDERS: one package folder holds several libraries. Each library names its folders
# (relative to this CMakeLists.txt's folder; the first is its package folder) and owns
# their headers down to the folders of other packages and to the folders that another
# library names in its FOLDERS: a folder nested in one library's folder may be another's.
function(quor_library name)
  cmake_parse_arguments(ARG "BELOW_PARENT;STATIC" "FOLDER;LAYER" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;FOLDERS" ${ARGN})
  # A library that links GoogleTest stays static: Debian ships GoogleTest as static
  # archives, and a shared object holding a second copy of it would destroy its flags
  # a second time at exit.
  set(type ${QUOR_LIBRARY_TYPE})
  if(ARG_STATIC OR "GTest::gtest" IN_LIST ARG_PUBLIC_LIBS OR "GTest::gtest" IN_LIST ARG_PRIVATE_LIBS)
    set(type STATIC)
  endif()
  add_library(${name} ${type} ${ARG_SOURCES})
  if(ARG_FOLDERS)
    if(ARG_FOLDER)
      message(FATAL_ERROR "quor_library(${name}): FOLDER and FOLDERS exclude each other")
    endif()
    set(folders)
    foreach(folder IN LISTS ARG_FOLDERS)
      get_filename_component(folder ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND folders ${folder})
    endforeach()
    list(GET folders 0 ARG_FOLDER)
    set_target_properties(${name} PROPERTIES QUOR_PACKAGE_FOLDERS "${folders}")
    set_property(GLOBAL APPEND PROPERTY QUOR_CLAIMED_FOLDERS ${folders})
    # Once this list file is read, every library of its folder has named its folders.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL quor_export_folders [[${name}]])")
  else()
    if(NOT ARG_FOLDER)
      set(ARG_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    quor_export_headers(${name} ${ARG_FOLDER} PUBLIC)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  quor_declared_layer(${name} "${ARG_LAYER}" ${ARG_FOLDER} "${ARG_BELOW_PARENT}")
endfunction()

# The headers of a library of several folders (quor_library FOLDERS).
function(quor_export_folders name)
  get_target_property(folders ${name} QUOR_PACKAGE_FOLDERS)
  get_property(claimed GLOBAL PROPERTY QUOR_CLAIMED_FOLDERS)
  # The folders of other libraries nested in this one's.
  set(others)
  foreach(other IN LISTS claimed)
    if(other IN_LIST folders)
      continue()
    endif()
    foreach(folder IN LISTS folders)
      string(FIND "${other}/" "${folder}/" at)
      if(at EQUAL 0)
        list(APPEND others ${other})
        break()
      endif()
    endforeach()
  endforeach()
  set(public)
  set(private)
  foreach(folder IN LISTS folders)
    quor_package_headers(${folder} folder_public folder_private)
    list(APPEND public ${folder_public})
    list(APPEND private ${folder_private})
  endforeach()
  foreach(kind public private)
    set(kept)
    foreach(header IN LISTS ${kind})
      set(own TRUE)
      foreach(other IN LISTS others)
        string(FIND "${header}" "${other}/" at)
        if(at EQUAL 0)
          set(own FALSE)
          break()
        endif()
      endforeach()
      if(own)
        list(APPEND kept ${header})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES kept)
    set(${kind} ${kept})
  endforeach()
  quor_export_header_lists(${name} PUBLIC "${public}" "${private}")
endfunction()

# quor_header_library(<name> LAYER n [BELOW_PARENT] [LIBS ...] [FOLDER dir])
# A package of headers only.
function(quor_header_library name)
  cmake_parse_arguments(ARG "BELOW_PARENT" "FOLDER;LAYER" "LIBS" ${ARGN})
  add_library(${name} INTERFACE)
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  quor_export_headers(${name} ${ARG_FOLDER} INTERFACE)
  target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  quor_declared_layer(${name} "${ARG_LAYER}" ${ARG_FOLDER} "${ARG_BELOW_PARENT}")
endfunction()

# A library whose call left out LAYER is still listed, so the layer check names it.
function(quor_declared_layer name level folder below_parent)
  if(below_parent)
    quor_layer(${name} "${level}" FOLDER ${folder} BELOW_PARENT)
  else()
    quor_layer(${name} "${level}" FOLDER ${folder})
  endif()
endfunction()

# Every target made in <dir> and the folders below it.
function(quor_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    quor_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# quor_write_layers(<file>)
# Writes every library's declared layer and package folder (its folders, for one of
# several) and every program's folder, one target a line: name, kind, level (empty when undeclared), BELOW_PARENT flag, folder and
# the file that declares it.
# The layer check reads it beside the link graph of `cmake --graphviz`.
function(quor_write_layers file)
  set(lines "# target\tkind\tlevel\tbelow_parent\tfolder\tdeclared\n")
  get_property(layered GLOBAL PROPERTY QUOR_LAYERED_TARGETS)
  foreach(name IN LISTS layered)
    get_target_property(level ${name} QUOR_LAYER)
    get_target_property(below ${name} QUOR_BELOW_PARENT)
    get_target_property(folder ${name} QUOR_PACKAGE_FOLDER)
    get_target_property(folders ${name} QUOR_PACKAGE_FOLDERS)
    get_target_property(declared ${name} QUOR_DECLARED_IN)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
    # A library of several folders lists them all, the package folder first, joined by ";".
    if(folders)
      set(joined)
      foreach(each IN LISTS folders)
        file(RELATIVE_PATH each ${CMAKE_SOURCE_DIR} ${each})
        if(joined)
          string(APPEND joined ";")
        endif()
        string(APPEND joined "${each}/")
      endforeach()
      string(REGEX REPLACE "/$" "" folder "${joined}")
    endif()
    if(below)
      set(below 1)
    else()
      set(below 0)
    endif()
    string(APPEND lines "${name}\tlibrary\t${level}\t${below}\t${folder}/\t${declared}\n")
  endforeach()
  quor_targets_below(${CMAKE_SOURCE_DIR} all)
  foreach(name IN LISTS all)
    get_target_property(type ${name} TYPE)
    get_target_property(dir ${name} SOURCE_DIR)
    if(type STREQUAL "EXECUTABLE")
      file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir}/CMakeLists.txt)
      get_filename_component(folder ${folder} DIRECTORY)
      string(APPEND lines "${name}\tprogram\t\t0\t${folder}/\t${folder}/CMakeLists.txt\n")
    endif()
    # The files each target compiles and the headers it owns (its package's, mirrored for
    # its users), by their path from the source root.
    get_target_property(sources ${name} SOURCES)
    get_target_property(headers ${name} QUOR_OWN_HEADERS)
    foreach(kind source header)
      if(kind STREQUAL "source")
        set(files ${sources})
      else()
        set(files ${headers})
      endif()
      foreach(file IN LISTS files)
        if(file MATCHES "^\\$<" OR file MATCHES "-NOTFOUND$")
          continue()
        endif()
        if(NOT IS_ABSOLUTE ${file})
          set(file ${dir}/${file})
        endif()
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
        if(NOT rel MATCHES "^\\.\\.")
          string(APPEND lines "${name}\t${kind}\t\t0\t${rel}\t\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  file(WRITE ${file}.new "${lines}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
endfunction()

# The usual limit of a test and of a benchmark's smoke run, in seconds. The sanitizers make
# the same work three to ten times slower, and their suite shares the machine with other work:
# there the limit grows with the work, so a test that takes a minute or two alone still ends
# far inside it on a busy machine.
if(QUOR_SANITIZE)
  set(QUOR_TEST_TIMEOUT 1200)
else()
  set(QUOR_TEST_TIMEOUT 300)
endif()

# quor_watch_test_program(<target> <timeout seconds>)
# ctest runs the program's tests under the watchdog (tools/ctest): one still running a tenth
# of its limit before it (at least 20 s, for gdb) has the stacks of its threads printed and
# is ended, where ctest's own limit would kill it without a word.
function(quor_watch_test_program name timeout)
  math(EXPR margin "${timeout} / 10")
  if(margin LESS 20)
    set(margin 20)
  endif()
  math(EXPR seconds "${timeout} - ${margin}")
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/tools/ctest/quor_test_watchdog;--seconds;${seconds}")
  add_dependencies(${name} quor_test_watchdog)
endfunction()

# quor_test(<name> SOURCES ... LIBS ... [LABELS ...] [SEES folder...] [NO_START_UP])
# One GoogleTest program; every test case becomes its own CTest test so ctest -j spreads them.
# Its main runs the program's start-up list first (testing/main); NO_START_UP leaves it out,
# for the tests of a program that skipped it.
function(quor_test name)
  if(NOT QUOR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_START_UP" "TIMEOUT" "SOURCES;LIBS;LABELS;SEES" ${ARGN})
  # A test's limit in seconds: QUOR_TEST_TIMEOUT unless the program names its own (those whose
  # cases run a whole network or picture set, which sanitizers make several times slower).
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${QUOR_TEST_TIMEOUT})
  endif()
  # A program that counts its allocations also carries the label allocation: the test
  # command runs those once more under OpenBLAS's AVX-512 kernels, which allocate where
  # the others do not.
  if("quor_testing_allocation_counter" IN_LIST ARG_LIBS)
    list(APPEND ARG_LABELS allocation)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  quor_program_headers(${name} ${ARG_SOURCES} SEES ${ARG_SEES})
  quor_program_sees_internals(${name} ${ARG_LIBS})
  if(ARG_NO_START_UP)
    set(test_main GTest::gtest_main)
  else()
    set(test_main quor_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock ${test_main})
  quor_watch_test_program(${name} ${ARG_TIMEOUT})
  include(GoogleTest)
  # Only TIMEOUT goes through the discovery's PROPERTIES: that list is expanded
  # again on the way, so an empty LABELS value would vanish from it (making
  # "TIMEOUT" a label and leaving no timeout) and two labels would split into
  # a label and a stray property name. The labels are set by a script of our
  # own that runs after the discovered tests are added.
  # A program lists its tests at ctest's start, all programs at once, on a machine that may be
  # busy with other work: CMake's 5 s for a listing is not a bound a loaded machine keeps.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 600 TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_script}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
  endif()
endfunction()

# quor_bench(<name> SOURCES ... LIBS ... [SEES folder...] [TIMEOUT seconds] [ENVIRONMENT VAR=value...])
# A Google Benchmark program; the test build runs each once briefly as a smoke test,
# within TIMEOUT (QUOR_TEST_TIMEOUT unless given: a smoke run whose work is larger gets a
# limit in proportion, so a loaded machine's sanitized run still keeps well inside it).
# ENVIRONMENT adds variables to the smoke run's; its smoke setting stays (a test's
# ENVIRONMENT property set again elsewhere would replace it, and the run would go whole).
function(quor_bench name)
  if(NOT QUOR_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;SEES;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${QUOR_TEST_TIMEOUT})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  quor_program_headers(${name} ${ARG_SOURCES} SEES ${ARG_SEES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark quor_bench_main)
  if(QUOR_TESTS)
    quor_watch_test_program(${name} ${ARG_TIMEOUT})
    add_test(NAME bench_smoke.${name} COMMAND ${name} --benchmark_min_time=0.01 --benchmark_repetitions=1)
    # QUOR_BENCH_SMOKE lets a benchmark with a fixed round count (a soak) run a short one.
    set(environment QUOR_BENCH_SMOKE=1 ${ARG_ENVIRONMENT})
    set_tests_properties(bench_smoke.${name} PROPERTIES LABELS bench TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
  endif()
endfunction()

# quor_fuzzer(<name> SOURCES ... LIBS ... [CORPUS dir] [SECONDS n] [OWN_INITIALIZE])
# A libFuzzer target (clang only); the test build runs it briefly over its seed corpus.
function(quor_fuzzer name)
  if(NOT QUOR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_INITIALIZE" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  quor_program_headers(${name} ${ARG_SOURCES})
  quor_program_sees_internals(${name} ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # OWN_INITIALIZE: the fuzzer's LLVMFuzzerInitialize runs the program's start-up itself.
  if(NOT ARG_OWN_INITIALIZE)
    target_link_libraries(${name} PRIVATE quor_fuzzer_start_up)
  endif()
  set(corpus_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      ${CMAKE_SOURCE_DIR}/tools/run-fuzzer.sh $<TARGET_FILE:${name}> ${corpus_dir} ${ARG_SECONDS} ${ARG_CORPUS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
