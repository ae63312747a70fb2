/*
 * Loads colour icons from the resources on first request and keeps found images in a process-wide
 * cache that code can overwrite.
 */
#include "platform/gui/controls/UColorIcons.h"

#include <map>

namespace {

std::map<ResIDT, QImage>& Icons() {
    static std::map<ResIDT, QImage> icons;
    return icons;
}

}  // namespace

namespace UColorIcons {

QImage Get(ResIDT id) {
    auto it = Icons().find(id);
    if (it != Icons().end()) return it->second;
    QImage image(QString(":/quorvel/cicn/%1.png").arg(id));
    // A miss is not cached, so each later call tries the resource again.
    if (!image.isNull()) Icons()[id] = image;
    return image;
}

void Set(ResIDT id, const QImage& image) {
    if (image.isNull())
        Icons().erase(id);
    else
        Icons()[id] = image;
}

}  // namespace UColorIcons
