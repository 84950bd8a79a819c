if(QUOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzzers see coverage of the libraries they drive only when those are
# instrumented too; the instrumentation is inert in ordinary programs.
if(QUOR_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
