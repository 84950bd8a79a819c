#include "Src/BrevantTracking/Processing/Frame.h"

#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

#undef BV_REPORTED_SOURCE
#define BV_REPORTED_SOURCE "Src/BrevantTracking/Processing/Frame"  // the name its reports are known by

namespace BV {

template <>
struct ObjectFields<Frame> {
    // A frame is made for every camera frame: its short lists take recycled arrays.
    std::vector<cv::Mat, SmallArrayAllocator<cv::Mat>> images;
    std::vector<Polymorphic<ImageDecorator>, SmallArrayAllocator<Polymorphic<ImageDecorator>>> decorators;
};

namespace {

using FrameFields = Detail::VirtualObjectFields<Frame>;

FrameFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<FrameFields>(object); }

}  // namespace

AttachedProperty const Frame::SrcImageIdProperty =
    Detail::makeAttachedProperty<Frame, int>("SrcImageId", PropertyFlags::ORDINARY, 0);
AttachedProperty const Frame::DstImageIdProperty =
    Detail::makeAttachedProperty<Frame, int>("DstImageId", PropertyFlags::ORDINARY, 0);
// The default is one empty frame shared by every frame without a predecessor.
Property const Frame::PrevFrameProperty = Detail::makeProperty<Frame, Frame>("PrevFrame", PropertyFlags::INTERNAL);

Frame::Frame() {
    Detail::ObjectDetails::emplaceFields<FrameFields>(*this);
    Detail::ObjectDetails::setClass<Frame>(*this);
}

cv::Mat Frame::getImage(int id) const {
    auto const& images = fieldsOf(*this).images;
    if (id < 0 || static_cast<std::size_t>(id) >= images.size())
        return cv::Mat();
    return images[static_cast<std::size_t>(id)];
}

void Frame::setImage(int id, cv::Mat const& image) {
    if (!BV_CHECK(0 <= id, Diagnostics::Levels::REPORT))
        return;
    auto& images = fieldsOf(*this).images;
    if (images.size() <= static_cast<std::size_t>(id))
        images.resize(static_cast<std::size_t>(id) + 1);
    images[static_cast<std::size_t>(id)] = image;
}

ImageDecorator const& Frame::getImageDecorator(int id) const {
    // The base is abstract and has no none object of its own: a concrete class's stands in.
    ImageDecorator const& missing = ObjectHelper::none<AffineTransformImageDecorator>();
    auto const& decorators = fieldsOf(*this).decorators;
    if (id < 0 || static_cast<std::size_t>(id) >= decorators.size())
        return missing;
    // The held handle is of the decorator's own class, so calls reach its overrides.
    Polymorphic<ImageDecorator> const& held = decorators[static_cast<std::size_t>(id)];
    return held.isNone() ? missing : *held;
}

void Frame::setImageDecorator(int id, ImageDecorator const& decorator) {
    if (!BV_CHECK(0 <= id, Diagnostics::Levels::REPORT))
        return;
    auto& decorators = fieldsOf(*this).decorators;
    if (decorators.size() <= static_cast<std::size_t>(id))
        decorators.resize(static_cast<std::size_t>(id) + 1);
    decorators[static_cast<std::size_t>(id)] = Polymorphic<ImageDecorator>(decorator);
}

Frame Frame::getPrevFrame() const { return Detail::readValue<Frame>(*this, PrevFrameProperty); }
void Frame::setPrevFrame(Frame const& frame) { Detail::writeValue(*this, PrevFrameProperty, frame); }

int Frame::getSrcImageId(Object const& object) { return Detail::readValue<int>(object, SrcImageIdProperty); }
void Frame::setSrcImageId(Object& object, int id) { Detail::writeValue(object, SrcImageIdProperty, id); }
int Frame::getDstImageId(Object const& object) { return Detail::readValue<int>(object, DstImageIdProperty); }
void Frame::setDstImageId(Object& object, int id) { Detail::writeValue(object, DstImageIdProperty, id); }

}  // namespace BV
