// The local help: every page the program names is there, and the pages' links lead to pages that are.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString kRoot = QStringLiteral(QUORVEL_SOURCE_ROOT);
const QString kHelp = kRoot + QStringLiteral("/desktop/app/help/Help Files/");

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Where a page name of the code lies: names with the folder are beside the contents page, the
// contents page itself too; every other name is a content page.
QString HelpPath(const QString& literal) {
    const QString name = QUrl::fromPercentEncoding(literal.toUtf8());
    if (name.startsWith(QStringLiteral("Help Files/"))) return kHelp + name.mid(11);
    if (name == QStringLiteral("Quorvel Help.htm")) return kHelp + name;
    return kHelp + QStringLiteral("QuorvelMacUser/Content/") + name;
}

TEST(HelpPagesTest, EveryPageTheProgramNamesExists) {
    const QRegularExpression literal(QStringLiteral("\"([^\"\\n]*\\.htm)\""));
    int named = 0;
    QDirIterator it(kRoot + QStringLiteral("/desktop"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        if (source.endsWith(QStringLiteral("_test.cpp"))) continue;
        for (const auto& match : literal.globalMatch(ReadText(source))) {
            ++named;
            EXPECT_TRUE(QFileInfo::exists(HelpPath(match.captured(1))))
                << source.toStdString() << " names " << match.captured(1).toStdString();
        }
    }
    EXPECT_GE(named, 4);
}

TEST(HelpPagesTest, LinksBetweenPagesResolveAndPagesStandAlone) {
    const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    int pages = 0;
    QDirIterator it(kHelp, {QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString page = it.next();
        const QString text = ReadText(page);
        ++pages;
        EXPECT_TRUE(text.contains(QStringLiteral("<meta charset=\"utf-8\">"))) << page.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("<script"), Qt::CaseInsensitive)) << page.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("src=\""), Qt::CaseInsensitive)) << page.toStdString();
        for (const auto& match : href.globalMatch(text)) {
            const QString target = match.captured(1);
            EXPECT_FALSE(target.contains(QLatin1Char(':'))) << page.toStdString() << " links out: " << target.toStdString();
            const QString resolved = QFileInfo(page).dir().filePath(QUrl::fromPercentEncoding(target.toUtf8()));
            EXPECT_TRUE(QFileInfo::exists(resolved)) << page.toStdString() << " -> " << target.toStdString();
        }
    }
    EXPECT_GE(pages, 10);
}

}  // namespace
