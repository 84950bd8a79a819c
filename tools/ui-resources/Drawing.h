#pragma once
// The interface's pictures: icons of a freely licensed icon theme (its SVGs),
// pictures of our own (tools/ui-resources/art/*.svg) and a drawn shadow. The
// same name always gives the same picture and every variant shows the same thing.

#include <QImage>
#include <QString>
#include <string_view>

#include "tools/ui-resources/ImageList.h"

namespace UiResources {

struct Sources {
    QString themeFolder;  // the theme's scalable icons, one sub-folder per context
    QString artFolder;    // our own pictures
};

// The SVG file a picture's source names, "" when it names none that exists
// ("shadow:" names no file and resolves to "shadow:").
QString resolveSource(std::string_view source, const Sources& sources);

// The picture at `scale` times its design size; a null image with `error` set
// when its source does not resolve or does not render.
QImage drawImage(const ImageSpec& spec, int scale, const Sources& sources, QString& error);

// Frame `index` of `count` of an animation `width` x `height`: a dot
// travelling once around the frame on a ground coloured after the name.
QImage drawAnimationFrame(const QString& name, int width, int height, int index, int count);

}  // namespace UiResources
