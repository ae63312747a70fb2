// A view that draws a large application icon, a 128 x 128 picture read from the application's
// resources, scaled into its frame. While its window is inactive the icon is drawn at a quarter
// of its opacity. Before an icon is loaded, or when loading failed, it draws nothing.
#pragma once

#include <QImage>

#include "platform/base/CFBase.h"
#include "platform/gui/LPane.h"

class CIconView : public LView {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CVIc");
    static constexpr int kIconSize = 128;

    explicit CIconView(LStream* stream);

    // Reads the icon of that name (":/quorvel/icons/<name>.png"): 0, -43 when there is no such
    // icon, -36 when its picture cannot be read (the view then stays as it was).
    OSStatus LoadIcon(CFStringRef name);
    OSStatus LoadIcon(const QString& name);

    // The icon as it is drawn: the colour image through the mask, or through the dimmed mask
    // (each alpha a quarter) while inactive. Null before an icon is loaded.
    QImage GetDrawnImage(Boolean active) const;
    Boolean HasIcon() const { return !mColor.isNull(); }

private:
    // The colour image with its alpha split off into the masks.
    QImage mColor;
    QImage mMask;
    QImage mDimmedMask;
};
