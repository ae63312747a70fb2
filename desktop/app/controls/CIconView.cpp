#include "desktop/app/controls/CIconView.h"

#include <QEvent>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "platform/base/MacErrors.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UTextConvert.h"

namespace {

// The widget draws through its view; it repaints when its window is activated or deactivated.
class IconWidget : public QWidget {
public:
    explicit IconWidget(const CIconView* view) : mView(view) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // The framework's activation where there is a window, which a dialog's Select sets even
        // where the window system activates nothing.
        LWindow* window = const_cast<CIconView*>(mView)->GetContainingWindow();
        QImage image = mView->GetDrawnImage(window != nullptr ? window->IsActive() : isActiveWindow());
        if (image.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), image);
    }
    void changeEvent(QEvent* event) override {
        // After the framework has heard of the change.
        if (event->type() == QEvent::ActivationChange) QTimer::singleShot(0, this, [this] { update(); });
        QWidget::changeEvent(event);
    }

private:
    const CIconView* mView;
};

// An 8-bit grey image of the alpha of each pixel, divided by the divisor.
QImage AlphaOf(const QImage& image, int divisor) {
    QImage mask(image.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* source = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* target = mask.scanLine(y);
        for (int x = 0; x < image.width(); ++x) target[x] = uchar(qAlpha(source[x]) / divisor);
    }
    return mask;
}

}  // namespace

CIconView::CIconView(LStream* stream) : LView(stream->GetPaneInfo(), new IconWidget(this)) {}

OSStatus CIconView::LoadIcon(CFStringRef name) { return LoadIcon(UTextConvert::FromCFString(name)); }

OSStatus CIconView::LoadIcon(const QString& name) {
    if (name.isEmpty() || name.contains('/')) return fnfErr;
    QImageReader reader(QStringLiteral(":/quorvel/icons/%1.png").arg(name));
    if (!reader.canRead()) return fnfErr;
    QImage image = reader.read();
    if (image.isNull()) return ioErr;
    image = image.convertToFormat(QImage::Format_ARGB32)
                .scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    mColor = image;
    mMask = AlphaOf(image, 1);
    mDimmedMask = AlphaOf(image, 4);
    Refresh();
    return noErr;
}

QImage CIconView::GetDrawnImage(Boolean active) const {
    if (mColor.isNull()) return {};
    const QImage& mask = active ? mMask : mDimmedMask;
    QImage drawn = mColor;
    for (int y = 0; y < drawn.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(drawn.scanLine(y));
        const uchar* alpha = mask.constScanLine(y);
        for (int x = 0; x < drawn.width(); ++x) row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), alpha[x]);
    }
    return drawn;
}
