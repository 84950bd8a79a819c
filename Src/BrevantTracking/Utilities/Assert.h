#pragma once
// The package's assertion reports. Levels 0 to 4 end the process after the report;
// levels 5 and above only report. Checks that data from files can trip use a
// reporting level and then fail the call; aborting levels guard misuse by code.

namespace BV::Diagnostics::Detail {

struct Assert {
    char const* expression;
    char const* file;
    int line;
    int level;

    void operator()() const;
    void operator()(char const* format, ...) const __attribute__((format(printf, 2, 3)));
};

}  // namespace BV::Diagnostics::Detail

namespace BV::Diagnostics::Levels {
inline constexpr int FATAL = 0;
inline constexpr int REPORT = 5;
}  // namespace BV::Diagnostics::Levels

// The source path the reports of a file name: its own, unless a source file whose
// reports are known by another name redefines this after its includes.
#define BV_REPORTED_SOURCE __FILE__

// Reports and aborts when `expr` is false.
#define BV_ASSERT(expr)                                                            \
    do {                                                                           \
        if (!(expr))                                                               \
            ::BV::Diagnostics::Detail::Assert{#expr, BV_REPORTED_SOURCE, __LINE__, \
                                              ::BV::Diagnostics::Levels::FATAL}(); \
    } while (false)

// As BV_ASSERT, but the report names the check by `text`: where the condition is
// spelled with guards of its own, the report still reads as the check is known.
#define BV_ASSERT_TEXT(expr, text)                                                  \
    do {                                                                            \
        if (!(expr))                                                                \
            ::BV::Diagnostics::Detail::Assert{(text), BV_REPORTED_SOURCE, __LINE__, \
                                              ::BV::Diagnostics::Levels::FATAL}();  \
    } while (false)

// Reports `text` at `level` when `expr` is false; evaluates to whether `expr` held.
#define BV_CHECK_TEXT(expr, text, level) \
    ((expr) ? true : (::BV::Diagnostics::Detail::Assert{(text), BV_REPORTED_SOURCE, __LINE__, (level)}(), false))

// Reports `expr` at `level`, without a message; evaluates to whether `expr` held.
#define BV_CHECK(expr, level) \
    ((expr) ? true : (::BV::Diagnostics::Detail::Assert{#expr, BV_REPORTED_SOURCE, __LINE__, (level)}(), false))

// Reports `expr` with a message at `level`; evaluates to whether `expr` held.
#define BV_CHECK_MSG(expr, level, ...) \
    ((expr) ? true                     \
            : (::BV::Diagnostics::Detail::Assert{#expr, BV_REPORTED_SOURCE, __LINE__, (level)}(__VA_ARGS__), false))

// As BV_CHECK_MSG, but the report gives `file` and `line`: the place by which readers
// of the reports know the check, wherever it now lies. No message: a report without one.
#define BV_CHECK_AT(expr, file, line, level, ...) \
    ((expr) ? true : (::BV::Diagnostics::Detail::Assert{#expr, (file), (line), (level)}(__VA_ARGS__), false))
