// The print settings: one print job's page format (paper and orientation, always the full
// sheet) and print settings (job name, page range), and while a session is open, that session.
// The page format travels as bytes of our own (a magic, a version, the paper in points and the
// orientation) so that it can be kept in the preferences.
#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include "platform/base/FourCharCode.h"
#include "platform/base/MacTypes.h"
#include "platform/gui/FrameworkTypes.h"

class PrintSession;

// The failure code of page-format bytes that cannot be read back.
constexpr SInt32 err_BadPageFormat = MakeOSType("pfmt");

class PrintSpec {
public:
    static constexpr quint32 kFormatMagic = MakeOSType("QPgF");
    static constexpr quint16 kFormatVersion = 1;
    // Paper sides outside this range (points) are refused.
    static constexpr double kMinPaperSide = 1.0;
    static constexpr double kMaxPaperSide = 10000.0;

    PrintSpec() = default;
    PrintSpec(const PrintSpec&) = delete;
    PrintSpec& operator=(const PrintSpec&) = delete;
    ~PrintSpec();

    bool HasPageFormat() const { return mHasPageFormat; }
    // Letter portrait until a page format is set.
    QPageLayout GetPageLayout() const { return mLayout; }
    // Keeps the paper and orientation; the page is always the full sheet, without margins.
    void SetPageLayout(const QPageLayout& layout);
    // The sheet in points with its top-left corner at 0,0, each side cut to 16 bits; all zero
    // without a page format.
    Rect GetPaperRect() const;

    // Empty without a page format.
    QByteArray FlattenPageFormat() const;
    // Throws the framework's exception (err_BadPageFormat) for bytes that are short, damaged, of
    // another version or of a paper size out of range; the page format is then unchanged.
    void UnflattenPageFormat(const QByteArray& bytes);

    const QString& GetJobName() const { return mJobName; }
    void SetJobName(const QString& name) { mJobName = name; }
    // 1-based; a last page of 0 means no limit.
    UInt32 GetFirstPage() const { return mFirstPage; }
    UInt32 GetLastPage() const { return mLastPage; }
    void SetPageRange(UInt32 first, UInt32 last);

    // The open session, or null.
    PrintSession* GetSession() const { return mSession; }

    static QPageLayout DefaultLayout();

private:
    friend class PrintSession;

    QPageLayout mLayout = DefaultLayout();
    bool mHasPageFormat = false;
    QString mJobName;
    UInt32 mFirstPage = 1;
    UInt32 mLastPage = 0;
    PrintSession* mSession = nullptr;
};
