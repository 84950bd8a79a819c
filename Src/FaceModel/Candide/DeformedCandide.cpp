/*
 * Keeps a fixed table of deformation units and adds them, weighted, to the shaped and expressed
 * vertices. A unit comes from a text file or from a Deformation; both forms become one record that
 * appendUnit checks against the model and puts in the next free slot. setDeformationUnits then
 * rebuilds the deformed vertices, indexing without further checks because records are checked when
 * stored. Weights pair with units by position, so the order of the add calls decides which weight
 * drives which unit.
 */
#include "Src/FaceModel/Candide/DeformedCandide.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumericLocale.h"
#include "Src/FaceModel/Candide/Deformation.h"
#include "Src/FaceModel/Candide/internal/CandideUnitReader.h"

#include <algorithm>
#include <cstring>

namespace BV {

using namespace CandideConstants;

// The count is zeroed after the base is built because deformationUnits_ starts with blank records;
// a count left by the base would let weights apply to them.
DeformedCandide::DeformedCandide() : Candide(true) { deformationUnitsCount = 0; }

DeformedCandide::DeformedCandide(const DeformedCandide& other)
    : Candide(other), deformationUnits_(other.deformationUnits_) {}

DeformedCandide& DeformedCandide::operator=(const DeformedCandide& other) {
    if (this == &other)
        return *this;
    Candide::operator=(other);
    deformationUnits_ = other.deformationUnits_;
    return *this;
}

DeformedCandide::~DeformedCandide() = default;

namespace {

// A stored record is applied unchecked every frame, so it must fit the model.
void checkUnit(const CandideDeformationUnit& unit, std::size_t vertices, const std::string& where) {
    // Runs before the loop so that vertexIndices is not read past its end: 116 entries pass, 117
    // are refused.
    if (unit.entryCount < 0 || static_cast<std::size_t>(unit.entryCount) > DEFORMATION_UNIT_ENTRIES)
        CandideUnitReader::refuse(where, "it has " + std::to_string(unit.entryCount) + " points (at most " +
                                             std::to_string(DEFORMATION_UNIT_ENTRIES) + ")");
    for (std::int32_t j = 0; j < unit.entryCount; ++j) {
        const std::int32_t index = unit.vertexIndices[static_cast<std::size_t>(j)];
        // For a model of 100 vertices, indices 0 to 99 pass; -1 and 100 are refused.
        if (index < 0 || static_cast<std::size_t>(index) >= vertices)
            CandideUnitReader::refuse(where,
                                      "it moves vertex " + std::to_string(index) + " of " + std::to_string(vertices));
    }
}

std::string unitWhere(std::size_t index) { return "Deformation unit " + std::to_string(index); }

}  // namespace

// A record placed at or beyond the count takes no weight and is not listed by name, and an append
// that reaches its slot overwrites it.
void DeformedCandide::processDeformationUnit(std::size_t index, const CandideDeformationUnit& unit) {
    if (index >= MAX_DEFORMATION_UNITS)
        CandideUnitReader::refuse(unitWhere(index),
                                  "the model holds at most " + std::to_string(MAX_DEFORMATION_UNITS) + " units");
    checkUnit(unit, verticesCount, unitWhere(index));
    deformationUnits_[index] = unit;
}

void DeformedCandide::appendUnit(const CandideDeformationUnit& unit, const std::string& where) {
    if (deformationUnitsCount >= MAX_DEFORMATION_UNITS)
        CandideUnitReader::refuse(where, "the model holds at most " + std::to_string(MAX_DEFORMATION_UNITS) + " units");
    checkUnit(unit, verticesCount, where);
    // Both checks come first, so a refused unit leaves the table and the count as they were.
    deformationUnits_[deformationUnitsCount] = unit;
    ++deformationUnitsCount;
}

void DeformedCandide::addDeformationUnit(const std::string& path) {
    auto file = IO::File::tryOpenRead(path);
    if (!file)
        throw FilterException("", 0, path, "StretchFilter: Can't open file");
    auto unit = std::make_unique<CandideDeformationUnit>();
    char line[LINE_BYTES] = {};
    const std::string where = "Deformation unit file '" + path + "'";
    const NumericLocale::CInThisThread numbers;  // the file's decimal points, whatever the process locale
    // The header must be read first: it sets entryCount, which readEntries checks and loops on.
    CandideUnitReader::readNamedHeader(unit->unitName, unit->entryCount, file->getHandle(), line, true);
    CandideUnitReader::readEntries(*unit, file->getHandle(), verticesCount, where);
    appendUnit(*unit, where);
}

void DeformedCandide::addDeformationUnit(const Deformation& deformation) {
    const std::string where = "Deformation '" + deformation.name + "'";
    if (deformation.points.size() > DEFORMATION_UNIT_ENTRIES)
        CandideUnitReader::refuse(where, "it has " + std::to_string(deformation.points.size()) + " points (at most " +
                                             std::to_string(DEFORMATION_UNIT_ENTRIES) + ")");
    auto unit = std::make_unique<CandideDeformationUnit>();
    // A longer name is cut so that the last byte of unitName is not written and can serve as
    // terminator.
    const std::size_t nameLength = std::min(deformation.name.size(), UNIT_NAME_BYTES - 1);
    std::memcpy(unit->unitName, deformation.name.data(), nameLength);
    // Only index and shift are carried over. The weights of the points and of the deformation
    // itself are dropped; the unit is scaled by what setDeformationUnits receives.
    for (std::size_t k = 0; k < deformation.points.size(); ++k) {
        unit->vertexIndices[k] = deformation.points[k].vertexIndex;
        unit->vertexOffsets[k] = deformation.points[k].shift;
    }
    unit->entryCount = static_cast<std::int32_t>(deformation.points.size());
    appendUnit(*unit, where);
}

// The records stay in the array; later appends overwrite them from slot 0.
void DeformedCandide::clearDeformationUnits() { deformationUnitsCount = 0; }

std::vector<std::string> DeformedCandide::getDeformationUnitsName() const {
    std::vector<std::string> names;
    names.reserve(deformationUnitsCount);
    for (std::size_t i = 0; i < deformationUnitsCount; ++i)
        names.emplace_back(deformationUnits_[i].unitName, strnlen(deformationUnits_[i].unitName, UNIT_NAME_BYTES));
    return names;
}

void DeformedCandide::setDeformationUnits(const std::vector<float>& weights) {
    if (!supportedDeformationUnits)
        BV_LOG_ERROR(
            "This candide doesn't support deformation units, please set candide.supportedDeformationUnits(true)\n");
    // Starting again from the shaped vertices keeps calls from accumulating: the same weights give
    // the same result twice. After a change to the shaped vertices this must be called again.
    std::copy_n(shapedAndActionsVertices.begin(), verticesCount, deformatedVertices.begin());
    // With 3 units and 2 weights, units 0 and 1 are applied and unit 2 adds nothing; with 5
    // weights the last two are ignored.
    const std::size_t weighted = std::min(deformationUnitsCount, weights.size());
    for (std::size_t i = 0; i < weighted; ++i) {
        const CandideDeformationUnit& unit = deformationUnits_[i];
        for (std::int32_t j = 0; j < unit.entryCount; ++j) {
            const auto index = static_cast<std::size_t>(unit.vertexIndices[static_cast<std::size_t>(j)]);
            // Units that move the same vertex add up: weights 0.5 and 2 on y offsets of 4 and 1
            // raise it by 4.
            deformatedVertices[index] += weights[i] * unit.vertexOffsets[static_cast<std::size_t>(j)];
        }
    }
}

}  // namespace BV
