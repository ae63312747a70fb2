/*
 * Holds the page format as a full-page layout in points with no margins, and turns it into a
 * fixed-length big-endian record for the preferences and back. Reading checks the magic, version,
 * length, stream status, paper sides and orientation before changing anything. On a bad record it
 * throws err_BadPageFormat with a reason.
 */
#include "desktop/printing/PrintSpec.h"

#include <QDataStream>
#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>
#include <cmath>

#include "platform/gui/LException.h"

namespace {

// Rect fields are 16-bit, so a side beyond 32767 points is capped rather than wrapped.
SInt16 ClampToShort(double value) {
    if (value > 32767.0) return 32767;
    if (value < -32768.0) return -32768;
    return SInt16(value);
}

bool SideInRange(double side) {
    return std::isfinite(side) && side >= PrintSpec::kMinPaperSide && side <= PrintSpec::kMaxPaperSide;
}

QPageLayout FullPage(const QPageSize& size, QPageLayout::Orientation orientation) {
    return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Point, QMarginsF(0, 0, 0, 0));
}

[[noreturn]] void ThrowBadFormat(const char* why) {
    Throw_(err_BadPageFormat, std::string("The saved page format cannot be used: ") + why + ".");
}

}  // namespace

PrintSpec::~PrintSpec() = default;

QPageLayout PrintSpec::DefaultLayout() { return FullPage(QPageSize(QPageSize::Letter), QPageLayout::Portrait); }

void PrintSpec::SetPageLayout(const QPageLayout& layout) {
    // Only size and orientation are kept: margins from a dialog are dropped, so drawing starts at
    // the sheet's corner.
    mLayout = FullPage(layout.pageSize(), layout.orientation());
    mHasPageFormat = true;
}

Rect PrintSpec::GetPaperRect() const {
    if (!mHasPageFormat) return Rect{0, 0, 0, 0};
    const QSizeF size = mLayout.fullRectPoints().size();
    // Rect is top, left, bottom, right, so the height goes to bottom and the width to right;
    // landscape A4 gives bottom 595 and right 842.
    return Rect{0, 0, ClampToShort(size.height()), ClampToShort(size.width())};
}

QByteArray PrintSpec::FlattenPageFormat() const {
    if (!mHasPageFormat) return {};
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out.setByteOrder(QDataStream::BigEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    // The paper is stored in its portrait size with a separate orientation byte, making 4 + 2 + 8
    // + 8 + 1 = 23 bytes.
    const QSizeF portrait = mLayout.pageSize().size(QPageSize::Point);
    out << kFormatMagic << kFormatVersion << portrait.width() << portrait.height()
        << quint8(mLayout.orientation() == QPageLayout::Landscape ? 1 : 0);
    return bytes;
}

void PrintSpec::UnflattenPageFormat(const QByteArray& bytes) {
    // Fixed-size fields only: the length is known before anything is read.
    constexpr qsizetype kSize = 4 + 2 + 8 + 8 + 1;
    // Magic and version are checked before the length, so a foreign or differently versioned
    // record reports that instead of a wrong length.
    if (bytes.size() < 6) ThrowBadFormat("it is too short");
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    in.setByteOrder(QDataStream::BigEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (magic != kFormatMagic) ThrowBadFormat("it is not a page format");
    if (version != kFormatVersion) ThrowBadFormat("it was written by another version");
    if (bytes.size() != kSize) ThrowBadFormat("its length is wrong");
    double width = 0, height = 0;
    quint8 landscape = 0;
    in >> width >> height >> landscape;
    if (in.status() != QDataStream::Ok) ThrowBadFormat("it is damaged");
    if (!SideInRange(width) || !SideInRange(height)) ThrowBadFormat("its paper size is out of range");
    if (landscape > 1) ThrowBadFormat("its orientation is unknown");
    // FuzzyMatch lets a size close to a standard paper become that named paper.
    const QPageSize size(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::FuzzyMatch);
    if (!size.isValid()) ThrowBadFormat("its paper size is out of range");
    SetPageLayout(FullPage(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait));
}

void PrintSpec::SetPageRange(UInt32 first, UInt32 last) {
    // A first page of 0 becomes 1; a last page of 0 stays 0 and means no limit.
    mFirstPage = first == 0 ? 1 : first;
    mLastPage = last;
}
