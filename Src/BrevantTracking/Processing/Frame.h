#pragma once
// One camera frame of the face pipeline: its images by id, as matrices and as image
// decorators, the previous frame, and whatever stages attach to it.

#include <opencv2/core/mat.hpp>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Imaging/ImageDecorator.h"

namespace BV {

class Frame : public Object {
    BV_OBJECT_HANDLE(Frame, Object)

public:
    Frame();
    // An empty matrix for an unknown id.
    cv::Mat getImage(int id) const;
    // A negative id is reported and changes nothing.
    void setImage(int id, cv::Mat const& image);
    // The none object for an id never set: check isNone() before sampling through it.
    ImageDecorator const& getImageDecorator(int id) const;
    void setImageDecorator(int id, ImageDecorator const& decorator);
    // The shared empty frame when none was set.
    Frame getPrevFrame() const;
    void setPrevFrame(Frame const& frame);

    static int getSrcImageId(Object const& object);
    static void setSrcImageId(Object& object, int id);
    static int getDstImageId(Object const& object);
    static void setDstImageId(Object& object, int id);

    static AttachedProperty const SrcImageIdProperty;
    static AttachedProperty const DstImageIdProperty;
    static Property const PrevFrameProperty;
};

}  // namespace BV
