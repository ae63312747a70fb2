/*
 * Makes a static text behave as a link. The constructor underlines it in the link colour and gives
 * it a pointing cursor, an accessible link action and a mouse filter. The filter turns a left
 * press into tracking with inversion, lets the inversion follow the mouse, and on release tells
 * Released whether the mouse was still over the caption. Released opens the stored URL, or else
 * the caption's own text, once MakeLaunchText has given it a scheme.
 */
#include "desktop/app/controls/CURLCaption.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

#include "platform/gui/LStream.h"
#include "platform/gui/UAccessibility.h"
#include "platform/gui/ULaunchURL.h"
#include "platform/gui/UTextConvert.h"

namespace {

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// A scheme: a letter, then letters, digits, "+", "-" or ".", then "://".
bool HasSchemeWithSlashes(const std::string& text) {
    size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

}  // namespace

// Presses, moves and releases of the mouse on the caption's label.
class CaptionMouse : public QObject {
public:
    CaptionMouse(QObject* parent, CURLCaption* caption) : QObject(parent), mCaption(caption) {}

protected:
    // A left press, and moves and releases while tracking, are consumed here; every other event
    // goes on to the base filter.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* label = static_cast<QWidget*>(watched);
        auto inside = [label](QEvent* e) {
            // The frame with its bottom edge raised by one pixel.
            QRect hot = label->rect().adjusted(0, 0, 0, -1);
            return hot.contains(static_cast<QMouseEvent*>(e)->position().toPoint());
        };
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
                mCaption->mTracking = true;
                mCaption->SetHighlighted(true);
                return true;
            case QEvent::MouseMove:
                if (!mCaption->mTracking) break;
                // Dragging off the caption takes the inversion away, and dragging back restores
                // it; SetHighlighted ignores repeats.
                mCaption->SetHighlighted(inside(event));
                return true;
            case QEvent::MouseButtonRelease:
                if (!mCaption->mTracking) break;
                mCaption->mTracking = false;
                mCaption->Released(inside(event));
                return true;
            default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CURLCaption* mCaption;
};

CURLCaption::CURLCaption(LStream* stream) : LStaticText(stream) {
    auto* label = static_cast<QLabel*>(GetWidget());
    label->setAutoFillBackground(true);
    // Drawn as a link.
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    // The filter is parented to the label, so it goes when the label does.
    label->installEventFilter(new CaptionMouse(label, this));
    // A screen reader hears a link that opens as a click does.
    UAccessibility::SetActionable(label, QAccessible::Link, [this] { Released(true); });
}

void CURLCaption::SetURL(ConstStr255Param url) {
    // The URL is a Pascal string: the first byte is the length and the bytes after it are the
    // text. Null clears the URL, so the caption's own text is used again.
    mURL = url == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(url) + 1, url[0]);
}

std::string CURLCaption::MakeLaunchText(const std::string& text) {
    if (StartsWithIgnoringCase(text, "www.")) return "http://" + text;
    if (HasSchemeWithSlashes(text) || StartsWithIgnoringCase(text, "mailto:")) return text;
    return "mailto:" + text;
}

void CURLCaption::SetHighlighted(Boolean on) {
    // Each change swaps the text and background colours, so a repeat must do nothing or it would
    // swap them back; the palette stays inverted exactly while mHighlighted is true.
    if (on == mHighlighted) return;
    mHighlighted = on;
    QWidget* label = GetWidget();
    QPalette palette = label->palette();
    QColor text = palette.color(QPalette::WindowText), back = palette.color(QPalette::Window);
    palette.setColor(QPalette::WindowText, back);
    palette.setColor(QPalette::Window, text);
    label->setPalette(palette);
}

void CURLCaption::Released(Boolean inside) {
    SetHighlighted(false);
    if (!inside) return;
    // The stored URL, or the caption's own text (Mac Roman, at most 255 bytes).
    Str255 text;
    if (mURL.empty()) {
        GetDescriptor(text);
    } else {
        text[0] = UInt8(mURL.size());
        std::copy(mURL.begin(), mURL.end(), text + 1);
    }
    std::string launch = MakeLaunchText(UTextConvert::FromPascal(text).toStdString());
    LaunchURL(launch.c_str());
}
