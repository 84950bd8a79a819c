#pragma once
// The base of the code image generator: binds a code variant to the side of a
// square picture, derives the picture's geometry from the variant's
// proportions, and turns a version and bytes into the dot bits to draw.

#include <cstdint>
#include <string>
#include <vector>

namespace quorscan {
class Quorcode;
}

namespace quorscan::generator {

namespace CodeTypes {
constexpr int CODE_18X18 = 0;
constexpr int CODE_10X10 = 3;
constexpr int CODE_AVATAR = 6;
}  // namespace CodeTypes

class QuorcodeGenerator {
public:
    // Creates and owns the variant of a code type number (0, 3 or 6); any other
    // number is IllegalArgumentException "Unknown code type".
    QuorcodeGenerator(int size, int type);
    // Uses the caller's variant, which must outlive the generator.
    QuorcodeGenerator(int size, Quorcode* quorcode);
    virtual ~QuorcodeGenerator();
    QuorcodeGenerator(const QuorcodeGenerator&) = delete;
    QuorcodeGenerator& operator=(const QuorcodeGenerator&) = delete;

    virtual std::string generate(const std::vector<unsigned char>& bytes) = 0;
    virtual std::string generate(int version, const std::vector<unsigned char>& bytes) = 0;

    // Re-initialises for another size and variant (the caller's). A variant the
    // generator made itself is released.
    void setReferenceQuorcodeAndSizes(int size, Quorcode* quorcode);
    void calculateSizes();
    static double getIconBoxSize(int size);
    void setSize(int size);
    void setBorderSize(double border);
    int getDotDensity() const;
    std::vector<int> quorcodeDataMap() const;
    // One entry per dot position of the dot map, row-major; true draws a dot.
    std::vector<bool> encodedDots(int version, const std::vector<unsigned char>& bytes) const;
    // ORs the bit-reversed word d0..d3 (with bit 14 set) into the first four
    // bytes; shorter lists are left as they are.
    static void maskData10by10Only(std::vector<unsigned char>& bytes);

    // Emblem outline documents (224-unit box) and the names the path parser caches them under.
    static const std::string ghostInteriorSVGReference;
    static const std::string ghostExteriorSVGReference;
    static const std::string ghostInteriorSVG;
    static const std::string ghostExteriorSVG;

    double borderSize = 0.0;
    std::int32_t blackBoxColor = static_cast<std::int32_t>(0xFF000000u);
    std::int32_t backgroundColor = static_cast<std::int32_t>(0xFFFFFC00u);
    std::int32_t ghostColor = static_cast<std::int32_t>(0xFFFFFFFFu);
    double cornerRadius = 0.0;
    std::int32_t size = 0;
    double innerSize = 0.0;
    double dotSize = 0.0;
    double dotSpacing = 0.0;
    double dotOffset = 0.0;
    double ghostScale = 0.0;
    double ghostOffset = 0.0;
    double dotScale = 1.0;

protected:
    Quorcode* quorcode = nullptr;
    bool ownsQuorcode = false;

private:
    void initialise(int newSize, Quorcode* newQuorcode);
};

}  // namespace quorscan::generator
