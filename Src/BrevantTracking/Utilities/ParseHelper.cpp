#include "Src/BrevantTracking/Utilities/ParseHelper.h"

#include <algorithm>
#include <locale>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "Src/BrevantTracking/Utilities/Assert.h"
#include "Src/BrevantTracking/Utilities/internal/CNumbers.h"

#undef BV_REPORTED_SOURCE
#define BV_REPORTED_SOURCE "Src/BrevantTracking/Utilities/ParseHelper"  // the name its reports are known by

namespace BV::ParseHelper {
namespace {

using Detail::CNumbers::Scanner;

// Draws before an unreachable truncated Gaussian gives up.
constexpr int MAX_TRUNCATED_DRAWS = 1000;
// Widest index set kept as a bit table.
constexpr int MAX_TABLE_SPAN = 0x3FFF;

template <class Generator>
std::function<double(Generator&)> distribution(char const* text) {
    double a, b, c, d;
    if (Scanner(text).literal("Uniform(").number(a).literal(",").number(b).literal(")").ok()) {
        if (a == b)
            return [a](Generator&) { return a; };
        return [a, b](Generator& g) { return std::uniform_real_distribution<double>(a, b)(g); };
    }
    if (Scanner(text).literal("Gaussian(").number(a).literal(",").number(b).literal(")").ok())
        // One distribution per variable: it keeps the second value of each pair it draws.
        return [normal = std::normal_distribution<double>(a, b)](Generator& g) mutable { return normal(g); };
    if (Scanner(text)
            .literal("TruncatedGaussian(")
            .number(a)
            .literal(",")
            .number(b)
            .literal(",")
            .number(c)
            .literal(",")
            .number(d)
            .literal(")")
            .ok()) {
        if (!(a <= b))
            return {};
        return [a, b, c, normal = std::normal_distribution<double>(c, d)](Generator& g) mutable {
            for (int i = 0; i < MAX_TRUNCATED_DRAWS; ++i) {
                double v = normal(g);
                if (a <= v && v <= b)
                    return v;
            }
            return std::clamp(c, a, b);  // practically unreachable: the bound nearest the mean
        };
    }
    if (Scanner(text).number(a).ok())
        return [a](Generator&) { return a; };
    return {};
}

struct Range {
    int first;
    int last;
};

}  // namespace

template <class Generator>
std::function<double(Generator&)> parseRandomVariable(String const& text) {
    return distribution<Generator>(text.c_str());
}

template <class Generator>
std::function<double()> parseRandomVariable(String const& text, Generator& generator) {
    auto draw = parseRandomVariable<Generator>(text);
    std::uint32_t g1 = generator(), g2 = generator(), g3 = generator(), g4 = generator();
    XorshiftRng own(g1);
    own.x ^= g2;
    own.y ^= g3;
    own.z ^= g4;
    auto state = std::make_shared<Generator>(own);
    return [draw, state]() { return draw(*state); };
}

template std::function<double(XorshiftRng&)> parseRandomVariable<XorshiftRng>(String const&);
template std::function<double(Random<XorshiftRng>&)> parseRandomVariable<Random<XorshiftRng>>(String const&);
template std::function<double()> parseRandomVariable<XorshiftRng>(String const&, XorshiftRng&);
template std::function<double()> parseRandomVariable<Random<XorshiftRng>>(String const&, Random<XorshiftRng>&);

template <class T>
std::vector<T> parseVector(String const& text) {
    std::vector<T> values;
    if (text.empty())
        return values;
    std::string copy(text.view());
    for (char& c : copy)
        if (c == '(' || c == ')' || c == '[' || c == ']' || c == ',')
            c = ' ';
    std::istringstream stream(copy);
    stream.imbue(std::locale::classic());
    T value;
    while (stream >> value)
        values.push_back(value);
    return values;
}

template std::vector<int> parseVector<int>(String const&);
template std::vector<float> parseVector<float>(String const&);

std::function<bool(int)> parseIndices(String const& text) {
    char const* start = text.c_str();
    std::size_t length = std::string_view(start).size();
    if (length == 0)
        return [](int) { return false; };
    std::vector<Range> ranges;
    std::size_t at = 0;
    while (at < length) {
        int a = 0, b = 0;
        Scanner range(start + at);
        Scanner single(start + at);
        const bool isRange = range.integer(a).spaces().literal("-").integer(b).spaces().ok();
        if (isRange ? range.outOfRange() : single.integer(a).outOfRange()) {
            // A saturated end would stand for another index than the one written.
            Diagnostics::Detail::Assert{"index within int", BV_REPORTED_SOURCE, __LINE__, Diagnostics::Levels::REPORT}(
                "An index is out of range in \"%s\"", text.c_str());
            return {};
        }
        if (isRange) {
            ranges.push_back({a, b});  // a range ending below its start holds nothing
            at += range.consumed();
        } else {
            if (!single.spaces().ok())
                return {};  // not an index: refused rather than skipped
            ranges.push_back({a, a});
            at += single.consumed();
        }
        if (at < length && start[at] == ',')
            ++at;
    }
    if (ranges.empty())
        return [](int) { return false; };
    std::sort(ranges.begin(), ranges.end(),
              [](Range const& x, Range const& y) { return x.first != y.first ? x.first < y.first : x.last < y.last; });
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        int x = ranges[i].first;
        std::pair<int, int> interval{ranges[i - 1].first, ranges[i - 1].last};
        if (x <= interval.second) {
            Diagnostics::Detail::Assert{"x <= interval.first", BV_REPORTED_SOURCE, __LINE__,
                                        Diagnostics::Levels::REPORT}("There are intersecting intervals in \"%s\"",
                                                                     text.c_str());
            return {};
        }
    }
    // The table spans up to the largest end: a range running backwards may end below
    // the ranges before it.
    long long s = ranges.front().first;
    int largestEnd = ranges.front().last;
    for (Range const& r : ranges)
        largestEnd = std::max(largestEnd, r.last);
    long long d = static_cast<long long>(largestEnd) - s;
    if (d >= 0 && d <= MAX_TABLE_SPAN) {
        auto table = std::make_shared<std::vector<bool>>(static_cast<std::size_t>(d + 1), false);
        for (Range const& r : ranges)
            for (long long i = r.first; i <= r.last; ++i)
                (*table)[static_cast<std::size_t>(i - s)] = true;
        return [table, s, d](int i) {
            long long offset = static_cast<long long>(i) - s;
            return offset >= 0 && offset <= d && (*table)[static_cast<std::size_t>(offset)];
        };
    }
    auto sorted = std::make_shared<std::vector<Range>>(std::move(ranges));
    return [sorted](int i) {
        auto after =
            std::upper_bound(sorted->begin(), sorted->end(), i, [](int v, Range const& r) { return v < r.first; });
        return after != sorted->begin() && std::prev(after)->last >= i;
    };
}

bool parsePadding(String const& text, double& a, double& b, double& c, double& d) {
    double values[4] = {0, 0, 0, 0};
    char tail = 0;
    const int count = Detail::CNumbers::scanPadding(text.c_str(), values, tail);
    a = values[0];
    b = values[1];
    c = values[2];
    d = values[3];
    switch (count) {
        case 1: b = c = d = a; return true;
        case 2:
            c = a;
            d = b;
            return true;
        case 3: d = b; return true;
        case 4: return true;
        case 5: return false;
        default: a = b = c = d = 0; return true;
    }
}

std::vector<Point<float>> parsePoints(String const& text) {
    std::vector<float> values = parseVector<float>(text);
    std::vector<Point<float>> points;
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
        points.push_back({values[i], values[i + 1]});
    return points;
}

std::array<double, 4> parseColor(String const& text) {
    std::vector<int> vector = parseVector<int>(text);
    if (vector.size() == 1)
        return {double(vector[0]), double(vector[0]), double(vector[0]), double(vector[0])};
    if (vector.size() == 3)
        return {double(vector[0]), double(vector[1]), double(vector[2]), 0.0};
    Diagnostics::Detail::Assert{"vector.size() == 3 || vector.size() == 1", BV_REPORTED_SOURCE, __LINE__,
                                Diagnostics::Levels::REPORT}();
    return {0.0, 0.0, 0.0, 0.0};
}

}  // namespace BV::ParseHelper
