/*
 * Binds a code variant to a picture size, works out from the variant's ratios where dots, emblem
 * and rounded corners go, and turns bytes into dot bits. Both constructors and
 * setReferenceQuorcodeAndSizes end in initialise, which resets the drawing settings. The geometry
 * fields derive from size, borderSize and the variant, so they hold only after calculateSizes has
 * run; the setters rerun it on a change.
 */
#include "quorscan/generator/QuorcodeGenerator.h"

#include <memory>

#include "quorscan/Exception.h"
#include "quorscan/Quorcode.h"
#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"

namespace quorscan::generator {

namespace {

Quorcode* makeVariant(int type) {
    switch (type) {
        case CodeTypes::CODE_18X18: return new Quorcode18x18();
        case CodeTypes::CODE_10X10: return new Quorcode10x10();
        case CodeTypes::CODE_AVATAR: return new QuorcodeAvatoon();
        default: throw IllegalArgumentException("Unknown code type");
    }
}

}  // namespace

QuorcodeGenerator::QuorcodeGenerator(int size, int type) {
    // An unknown type throws here, before anything is owned; otherwise the flag below makes the
    // destructor delete the new variant.
    Quorcode* variant = makeVariant(type);
    ownsQuorcode = true;
    initialise(size, variant);
}

QuorcodeGenerator::QuorcodeGenerator(int size, Quorcode* quorcode) {
    ownsQuorcode = false;
    initialise(size, quorcode);
}

QuorcodeGenerator::~QuorcodeGenerator() {
    if (ownsQuorcode)
        delete quorcode;
}

void QuorcodeGenerator::setReferenceQuorcodeAndSizes(int newSize, Quorcode* newQuorcode) {
    // Refused before the own variant is released: a refused call leaves the
    // generator working on the variant it had.
    if (!newQuorcode)
        throw IllegalArgumentException("Unknown code type");
    // A variant passed back in must survive, since initialise reads it next; from here on the
    // caller owns it.
    if (ownsQuorcode && quorcode != newQuorcode)
        delete quorcode;
    ownsQuorcode = false;
    initialise(newSize, newQuorcode);
}

void QuorcodeGenerator::initialise(int newSize, Quorcode* newQuorcode) {
    if (!newQuorcode)
        throw IllegalArgumentException("Unknown code type");
    quorcode = newQuorcode;
    size = newSize;
    // Border, dot scale and colours return to their defaults, so custom values must be set again
    // after a change of variant. The border has to be reset before calculateSizes reads it.
    borderSize = 0.0;
    cornerRadius = quorcode->getCornerRadiusRatio() * size;
    dotScale = 1.0;
    calculateSizes();
    blackBoxColor = static_cast<std::int32_t>(0xFF000000u);
    backgroundColor = static_cast<std::int32_t>(0xFFFFFC00u);
    ghostColor = static_cast<std::int32_t>(0xFFFFFFFFu);
}

void QuorcodeGenerator::calculateSizes() {
    innerSize = size - 2.0 * borderSize;
    const double inner = innerSize;
    const double margin = quorcode->getPaddingRatio() * inner;
    const double usable = inner - 2.0 * margin;
    const double ghostBox = quorcode->getGhostSizeRatio() * inner;
    dotSize = quorcode->getDotSizeRatio() * inner;
    const int n = quorcode->getDotDensity();
    // Dots sit in the middle of equal cells: 200 usable units and 10 dots a side give a spacing of
    // 20 and a first centre 10 past border and margin.
    dotSpacing = usable / n;
    dotOffset = dotSpacing * 0.5 + borderSize + margin;
    if (quorcode->hasFixedDotSpacing()) {
        dotSpacing = quorcode->getDotSpacingRatio() * inner;
        // With fixed spacing the first dot's edge touches the margin, so a dotSize of 12 puts its
        // centre 6 further in.
        dotOffset = margin + (dotSize * 0.5 + borderSize);
    }
    ghostScale = ghostBox / 224.0;
    ghostOffset = (inner - ghostBox) * 0.5 + borderSize;
    // Taken from the full size, so the border does not alter the outer corners.
    cornerRadius = quorcode->getCornerRadiusRatio() * size;
}

double QuorcodeGenerator::getIconBoxSize(int size) { return size / 320.0 * 114.0; }

void QuorcodeGenerator::setSize(int newSize) {
    if (newSize == size)
        return;
    size = newSize;
    calculateSizes();
}

void QuorcodeGenerator::setBorderSize(double border) {
    if (border == borderSize)
        return;
    borderSize = border;
    calculateSizes();
}

int QuorcodeGenerator::getDotDensity() const { return quorcode->getDotDensity(); }

std::vector<int> QuorcodeGenerator::quorcodeDataMap() const { return quorcode->getDataMap(); }

std::vector<bool> QuorcodeGenerator::encodedDots(int version, const std::vector<unsigned char>& bytes) const {
    std::unique_ptr<QuorcodeData> data = quorcode->createQuorcodeDataWithVersion(version, bytes);
    std::vector<bool> bits(static_cast<std::size_t>(quorcode->getTotalBits()), false);
    // A refusal by the variant becomes an exception, so callers never draw a partly filled bit
    // list.
    if (!quorcode->encode(bits, *data))
        throw IllegalArgumentException("Provided bad Quorcode data");
    return bits;
}

void QuorcodeGenerator::maskData10by10Only(std::vector<unsigned char>& bytes) {
    if (bytes.size() < 4)
        return;
    std::uint32_t word = (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
                         (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
    word |= 0x4000u;
    for (int i = 0; i < 32; ++i) {
        // Bit i counts from the word's low end but lands from the high end of byte i / 8. Bytes 0,
        // 0, 0, 1 give bits 0 and 14, and become 0x80, 0x02, 0, 1.
        if ((word >> i) & 1u)
            bytes[static_cast<std::size_t>(i / 8)] |= static_cast<unsigned char>(1u << (7 - i % 8));
    }
}

}  // namespace quorscan::generator
