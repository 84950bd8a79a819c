#pragma once
// An animated lens preview: frame addresses made from a pattern in which "%d"
// stands for the frame number (from 0).

#include <QMetaType>
#include <QObject>
#include <QString>
#include <nlohmann/json_fwd.hpp>

namespace VCam {

class ImageSequenceInfo {
    Q_GADGET
    Q_PROPERTY(QString urlPattern READ getUrlPattern CONSTANT)
    Q_PROPERTY(int frameInterval READ getFrameIntervalMs CONSTANT)
    Q_PROPERTY(int size READ getSize CONSTANT)
public:
    ImageSequenceInfo() = default;
    ImageSequenceInfo(QString urlPattern, int size, int frameIntervalMs);

    QString getUrlPattern() const { return urlPattern_; }
    int getSize() const { return size_; }
    int getFrameIntervalMs() const { return frameIntervalMs_; }

    // Missing keys give "", 0 and 0; a value of the wrong type throws nlohmann::json::type_error.
    void fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

private:
    QString urlPattern_;
    int size_ = 0;
    int frameIntervalMs_ = 0;
};

}  // namespace VCam

Q_DECLARE_METATYPE(VCam::ImageSequenceInfo)
