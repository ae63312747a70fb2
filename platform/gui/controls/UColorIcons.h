// Colour icons ('cicn') by resource id: an image in the resources at
// ":/quorvel/cicn/<id>.png", or one set by code. An id without an image gives a null image,
// and the controls then draw no icon.
#pragma once

#include <QImage>

#include "platform/gui/FrameworkTypes.h"

namespace UColorIcons {
QImage Get(ResIDT id);
// Sets (or, with a null image, removes) the icon of an id.
void Set(ResIDT id, const QImage& image);
}  // namespace UColorIcons
