/*
 * Formats values printf-style onto a stream. For each value, formatList copies the literal text up
 * to the next conversion, lets readSpec turn that conversion into stream settings and a Spec, and
 * has writeArg print the value with its own stream operator. The index of the next value is shared
 * with readSpec, since a '*' takes values from the same list. After the last value the rest of the
 * literal text goes out and the stream's former settings are put back.
 */
#include "src/OE/Debug/Format.h"

#include <iostream>

namespace OE {
std::ostream& log_stream = std::cout;
}  // namespace OE

namespace OE::Detail {
namespace {

// Copies literal text up to the next conversion ("%%" prints one '%'); returns
// the '%' that starts it, or the terminator.
const char* copyLiteral(std::ostream& out, const char* format) {
    const char* runStart = format;
    const char* c = format;
    for (; *c != '\0'; ++c) {
        if (*c != '%')
            continue;
        // For "a%%b" this writes "a"; the next run starts at the second '%', so the last write
        // gives "%b".
        out.write(runStart, c - runStart);
        if (c[1] != '%')
            return c;
        runStart = c + 1;  // the second '%' opens the next run
        ++c;
    }
    out.write(runStart, c - runStart);
    return c;
}

// Leaves c on the first character that is not a digit; with no digits at all the result is 0.
int parseInt(const char*& c) {
    int value = 0;
    while (*c >= '0' && *c <= '9') {
        value = value * 10 + (*c - '0');
        ++c;
    }
    return value;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Holds what stream flags cannot express. A truncate of -1 means no cut.
struct Spec {
    char conversion = '\0';
    int truncate = -1;
    bool spacePadPositive = false;
};

// Reads one conversion spec at `c` (its '%') into the stream's settings.
// Takes '*' values from the argument list; returns past the spec.
const char* readSpec(std::ostream& out, const char* c, Spec& spec, const FormatArg* args, int count, int& next) {
    // c stays on the terminator, so further values follow one another: "%d" with 1 and 2 gives
    // "12".
    if (*c != '%')
        return c;  // a value beyond the last conversion: written as it is
    ++c;
    // Back to printf's defaults, or the previous conversion would leak into this one: in "%x %s"
    // an integer given to the second would print in hex as well.
    out.width(0);
    out.precision(6);
    out.fill(' ');
    out.unsetf(std::ios::adjustfield | std::ios::basefield | std::ios::floatfield | std::ios::showbase |
               std::ios::boolalpha | std::ios::showpoint | std::ios::showpos | std::ios::uppercase);
    bool precisionSet = false;
    bool widthSet = false;
    int widthExtra = 0;
    // A flag character continues the loop, which steps past it; anything else leaves the switch
    // and then the loop, with c on the first character after the flags.
    for (;; ++c) {
        switch (*c) {
            case '-':
                out.setf(std::ios::left, std::ios::adjustfield);
                out.fill(' ');
                continue;
            case '0':
                // '-' wins over '0' in either order. Internal adjustment puts the zeros after the
                // sign: "%05d" with -42 gives "-0042".
                if (!(out.flags() & std::ios::left)) {
                    out.fill('0');
                    out.setf(std::ios::internal, std::ios::adjustfield);
                }
                continue;
            case '+':
                out.setf(std::ios::showpos);
                spec.spacePadPositive = false;
                widthExtra = 1;
                continue;
            case ' ':
                if (!(out.flags() & std::ios::showpos))
                    spec.spacePadPositive = true;
                continue;
            case '#': out.setf(std::ios::showpoint | std::ios::showbase); continue;
            default: break;
        }
        break;
    }
    if (isDigit(*c)) {
        out.width(parseInt(c));
        widthSet = true;
    } else if (*c == '*') {
        ++c;
        // Moves next on, so the value to print is the one after the width. A negative width means
        // left-adjusted, as in printf: -5 becomes width 5 on the left.
        int width = next < count ? args[next++].asInt() : 0;
        if (width < 0) {
            out.setf(std::ios::left, std::ios::adjustfield);
            out.fill(' ');
            width = -width;
        }
        out.width(width);
        widthSet = true;
    }
    if (*c == '.') {
        ++c;
        // A '.' with nothing after it means precision 0.
        int precision = 0;
        if (*c == '*') {
            ++c;
            precision = next < count ? args[next++].asInt() : 0;
        } else if (isDigit(*c)) {
            precision = parseInt(c);
        } else if (*c == '-') {
            ++c;
            parseInt(c);
        }
        out.precision(precision);
        precisionSet = true;
    }
    // Length modifiers are skipped because the value brings its own type.
    while (*c == 'h' || *c == 'l' || *c == 'L' || *c == 'j' || *c == 'z' || *c == 't')
        ++c;
    bool integerConversion = false;
    spec.conversion = *c;
    switch (*c) {
        case 'd':
        case 'i':
        case 'u':
            out.setf(std::ios::dec, std::ios::basefield);
            integerConversion = true;
            break;
        case 'o':
            out.setf(std::ios::oct, std::ios::basefield);
            integerConversion = true;
            break;
        case 'X': out.setf(std::ios::uppercase); [[fallthrough]];
        case 'x':
        case 'p':
            out.setf(std::ios::hex, std::ios::basefield);
            integerConversion = true;
            break;
        case 'E': out.setf(std::ios::uppercase); [[fallthrough]];
        case 'e':
            out.setf(std::ios::scientific, std::ios::floatfield);
            out.setf(std::ios::dec, std::ios::basefield);
            break;
        case 'F': out.setf(std::ios::uppercase); [[fallthrough]];
        case 'f': out.setf(std::ios::fixed, std::ios::floatfield); break;
        case 'G': out.setf(std::ios::uppercase); [[fallthrough]];
        case 'g':
            out.setf(std::ios::dec, std::ios::basefield);
            out.unsetf(std::ios::floatfield);
            break;
        case 's':
            // For text the precision is a limit: "%.3s" with "abcdef" gives "abc". boolalpha makes
            // a bool print as true or false.
            if (precisionSet)
                spec.truncate = static_cast<int>(out.precision());
            out.setf(std::ios::boolalpha);
            break;
        default: break;
    }
    // Stays on the terminator when the format ends early, so that the caller does not read past
    // the string.
    if (*c != '\0')
        ++c;
    // Streams ignore precision for integers, so it is imitated by a zero-filled width: "%.4d" with
    // 42 gives "0042". The extra place is for the sign: "%+.3d" with 5 gives "+005". An explicit
    // width takes precedence and the precision is then unused.
    if (integerConversion && precisionSet && !widthSet) {
        out.width(out.precision() + widthExtra);
        out.setf(std::ios::internal, std::ios::adjustfield);
        out.fill('0');
    }
    return c;
}

void writeArg(std::ostream& out, const FormatArg& arg, const Spec& spec) {
    if (!spec.spacePadPositive) {
        arg.write(out, spec.conversion, spec.truncate);
        return;
    }
    // ' ': format with the sign shown, then turn each '+' into a space.
    std::ostringstream temporary;
    temporary.copyfmt(out);
    temporary.setf(std::ios::showpos);
    arg.write(temporary, spec.conversion, spec.truncate);
    std::string text = temporary.str();
    // "% d" with 5 becomes " 5", while -5 keeps its sign.
    for (char& ch : text)
        if (ch == '+')
            ch = ' ';
    out << text;
}

}  // namespace

void formatList(std::ostream& out, const char* format, const FormatArg* args, int count) {
    const std::streamsize width = out.width();
    const std::streamsize precision = out.precision();
    const std::ios::fmtflags flags = out.flags();
    const char fill = out.fill();
    const char* c = format;
    int next = 0;
    // Runs once per value, not per conversion. In "%*d" with 5 and 42, readSpec takes the 5 as
    // width and 42 is left to print.
    while (next < count) {
        c = copyLiteral(out, c);
        Spec spec;
        c = readSpec(out, c, spec, args, count, next);
        if (next >= count)
            return;  // the value was used up by '*': nothing further is written
        writeArg(out, args[next++], spec);
    }
    // Stops at a conversion that has no value: "%d of %d" with only 3 ends as "3 of ".
    copyLiteral(out, c);
    out.width(width);
    out.precision(precision);
    out.flags(flags);
    out.fill(fill);
}

}  // namespace OE::Detail
