/*
 * Keeps an optional replacement opener in a static. LaunchURL hands the text to it, or else to
 * QDesktopServices. LaunchURLPString first copies a length-prefixed string into a terminated
 * buffer.
 */
#include "platform/gui/ULaunchURL.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "platform/base/MacErrors.h"

namespace {

URLOpener& Opener() {
    static URLOpener opener;
    return opener;
}

}  // namespace

URLOpener SetURLOpener(URLOpener opener) { return std::exchange(Opener(), std::move(opener)); }

OSStatus LaunchURL(const char* url) {
    if (url == nullptr || *url == '\0') return paramErr;
    QString text = QString::fromUtf8(url);
    // StrictMode parsing makes a malformed URL invalid, so openUrl returns false and the answer is
    // -1.
    bool opened = Opener() ? Opener()(text) : QDesktopServices::openUrl(QUrl(text, QUrl::StrictMode));
    return opened ? OSStatus(noErr) : OSStatus(-1);
}

OSStatus LaunchURLPString(ConstStr255Param url) {
    if (url == nullptr) return paramErr;
    // 256 bytes holds the longest length-prefixed string, 255 characters plus the terminator. A
    // zero length gives an empty text, which LaunchURL answers with paramErr.
    char text[256];
    std::copy(url + 1, url + 1 + url[0], text);
    text[url[0]] = '\0';
    return LaunchURL(text);
}

OSStatus GetResourcesFolderURL(QString& outURL) {
    outURL.clear();
    if (QCoreApplication::instance() == nullptr) return -1;
    outURL = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/Resources/").toString(QUrl::FullyEncoded);
    return noErr;
}
