#pragma once
// Feeding user input to the active lens: the external triggers a lens's
// scripts react to, taps and touches on the preview, and the face on a picked
// still image.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

#include "Src/Tracking/FaceTracking/FaceTrackerImpl/AdvancedTrackerWrapper.h"
#include "app/Actions/ActionPayloads.h"

namespace BV {
class ComplexEffect;
}  // namespace BV

namespace VCam {

namespace ExternalEventDetector {
// The triggers used by the lens's scripts: the "*.js" entries of a lens
// archive (read through the archive file system) or the "*.js" files under a
// lens folder. Duplicates stay, one per script.
QStringList getSupportedExternalTriggers(const QString& lensPath);
}  // namespace ExternalEventDetector

// Only scripts that mention "ExternalEvent" declare triggers.
QStringList getSupportedExternalTriggersInText(const QString& text);
QStringList getSupportedExternalTriggersInFile(const QString& path);
QStringList getSupportedExternalTriggersInLine(const QString& line);

class GestureHandler {
public:
    void setEffect(const std::shared_ptr<BV::ComplexEffect>& effect) { this->effect_ = effect; }
    // True only for a tap that the lens did not block.
    bool process(const GestureEvent& event);

private:
    std::weak_ptr<BV::ComplexEffect> effect_;
};

// Finds the first face on a still image the user picks with the engine's face
// tracker (precise, one face, its landmarks, eyes and Candide fit), searched afresh
// for every image.
class ImageFaceTracker : public BV::Tracking::Face::AdvancedTrackerWrapper {
public:
    ImageFaceTracker();
    ~ImageFaceTracker() override;
    // The bounding box of the face's landmarks in image pixels (top row first), inside
    // the image; empty when there is no face or tracking fails.
    QRect getFaceRect(const QImage& image);
};

}  // namespace VCam
