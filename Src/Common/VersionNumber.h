#pragma once
// A version of up to four integer components (major first), made from a text
// such as "10.15.7" or from a list of integers; missing components are 0.

#include <array>
#include <compare>
#include <initializer_list>
#include <string>
#include <vector>

namespace BV {

class VersionNumber {
public:
    static constexpr std::size_t MAX_COMPONENTS = 4;

    VersionNumber() = default;
    // Splits at `separator`, trims blanks, drops empty pieces and reads the
    // first four with std::stoi rules ("3beta" is 3). Throws BV::Exception
    // when a piece has no number or is out of range.
    VersionNumber(const std::string& text, char separator);
    // Throws BV::Exception with more than four components.
    explicit VersionNumber(const std::vector<int>& components);
    VersionNumber(std::initializer_list<int> components);

    int component(std::size_t index) const { return components_.at(index); }
    const std::array<int, MAX_COMPONENTS>& components() const noexcept { return components_; }

    // Always four parts: "10.15.0.0".
    std::string toString() const;

    friend auto operator<=>(const VersionNumber&, const VersionNumber&) = default;

private:
    std::array<int, MAX_COMPONENTS> components_{};
};

}  // namespace BV
