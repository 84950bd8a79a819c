# Warnings of GCC and clang for the project's own code. Third-party headers come
# in as system headers (imported targets, or target_include_directories SYSTEM),
# so only our code is judged; third-party code we compile (quor_duktape) builds
# with -w.
#
# Unused parameters are left alone: overrides of the platform and engine
# interfaces, callbacks and test doubles take parameters they do not need.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Warnings fail the build of every target, so none creeps back in. Turn it off
# (-DQUOR_WERROR=OFF, or cmake --compile-no-warning-as-error) to try a compiler
# the code has not met yet.
option(QUOR_WERROR "Treat compiler warnings as errors" ON)
set(CMAKE_COMPILE_WARNING_AS_ERROR ${QUOR_WERROR})
