#pragma once
// A Candide model bent by deformation units: named sets of per-vertex offsets added
// to the shaped and expressed vertices with one weight per unit. Projections of the
// model then show the deformed vertices while deformation units are supported.

#include "Src/FaceModel/Candide/Candide.h"

#include <array>
#include <string>
#include <vector>

namespace BV {

struct Deformation;

namespace CandideConstants {
constexpr std::size_t MAX_DEFORMATION_UNITS = 128;
}

class DeformedCandide : public Candide {
public:
    // The default model with no units: the units a model file declares are not kept,
    // so none of them take a weight.
    DeformedCandide();
    DeformedCandide(const DeformedCandide& other);
    DeformedCandide& operator=(const DeformedCandide& other);
    ~DeformedCandide() override;

    // Stores the record at `index`; the count stays. A slot past the capacity, more than
    // 116 entries or a vertex outside the model is refused (BV::Exception).
    void processDeformationUnit(std::size_t index, const CandideDeformationUnit& unit);
    // Appends one unit read from a plain-text unit file: BV::FilterException
    // ("StretchFilter: Can't open file") when it cannot be opened, BV::Exception when
    // the unit is past the capacities or moves a vertex outside the model.
    void addDeformationUnit(const std::string& path);
    // Appends the deformation's points as a unit; refused like the file form.
    void addDeformationUnit(const Deformation& deformation);
    void clearDeformationUnits();
    std::vector<std::string> getDeformationUnitsName() const;
    const glm::vec3* getDeformatedVertices() const { return deformatedVertices.data(); }
    void setSupportedDeformationUnits(bool value) { supportedDeformationUnits = value; }
    bool isSupportedDeformationUnits() const { return supportedDeformationUnits; }
    // One weight per unit; units past the end of `weights` count 0.
    void setDeformationUnits(const std::vector<float>& weights);

private:
    void appendUnit(const CandideDeformationUnit& unit, const std::string& where);

    std::array<CandideDeformationUnit, CandideConstants::MAX_DEFORMATION_UNITS> deformationUnits_{};
};

}  // namespace BV
