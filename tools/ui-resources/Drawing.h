#pragma once
// Placeholder art: each picture is drawn from its name alone, so the same
// name always gives the same picture and every variant shows the same thing.

#include <QImage>
#include <QString>

#include "tools/ui-resources/ImageList.h"

namespace UiResources {

// The picture at `scale` times its design size.
QImage drawImage(const ImageSpec& spec, int scale);

// Frame `index` of `count` of an animation `width` x `height`: a dot
// travelling once around the frame on a ground coloured after the name.
QImage drawAnimationFrame(const QString& name, int width, int height, int index, int count);

}  // namespace UiResources
