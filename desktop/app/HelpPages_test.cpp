// The local help: every page the program names is there, and the pages' links lead to pages that are.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <map>
#include <vector>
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


// Every name a page sets in bold is one the program shows: "Menu > Command" is a command of that
// menu in one of the menu bars, anything else a text of a layout, menu, string list or the code.
// Names of other systems' screens are not set in bold.
class ProgramNames {
public:
    ProgramNames() {
        QDirIterator xml(kRoot, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
        while (xml.hasNext()) {
            const QString path = xml.next();
            if (!path.contains(QStringLiteral("/resources/")) || path.contains(QStringLiteral("/build"))) continue;
            ReadResource(path);
        }
        const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
        for (const QString& folder : {QStringLiteral("/desktop"), QStringLiteral("/platform/gui")}) {
            QDirIterator it(kRoot + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString source = it.next();
                if (source.endsWith(QStringLiteral("_test.cpp"))) continue;
                for (const auto& match : literal.globalMatch(ReadText(source)))
                    mTexts.insert(Unescape(match.captured(1)));
            }
        }
    }

    bool HasCommand(const QString& menu, const QString& command) const {
        const auto found = mMenus.find(menu);
        return found != mMenus.end() && found->second.contains(command);
    }
    bool HasText(const QString& text) const {
        if (mTexts.contains(text)) return true;
        for (const QRegularExpression& pattern : mPatterns)
            if (pattern.match(text).hasMatch()) return true;
        return false;
    }

private:
    static QString Unescape(QString text) {
        text.replace(QStringLiteral("\\u2026"), QStringLiteral("\u2026"));
        text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        return text;
    }

    void ReadResource(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return;
        QXmlStreamReader reader(&file);
        QString menu;
        while (!reader.atEnd()) {
            if (!reader.readNext() || !reader.isStartElement()) continue;
            const QString tag = reader.name().toString();
            if (tag == QStringLiteral("menu")) {
                menu = reader.attributes().value(QStringLiteral("title")).toString();
                mTexts.insert(menu);
            } else if (tag == QStringLiteral("item") || tag == QStringLiteral("text") || tag == QStringLiteral("t") ||
                       tag == QStringLiteral("s")) {
                const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                mTexts.insert(text);
                // "^" stands for what the code fills in, as in a window's title "Export Options: ^".
                if (text.contains(QLatin1Char('^')) && text.size() > 2)
                    mPatterns.push_back(QRegularExpression(
                        QStringLiteral("^") +
                        QRegularExpression::escape(text).replace(QStringLiteral("\\^"), QStringLiteral(".+")) +
                        QStringLiteral("$")));
                if (tag == QStringLiteral("item")) mMenus[menu].insert(text);
            }
        }
    }

    std::map<QString, QSet<QString>> mMenus;
    QSet<QString> mTexts;
    std::vector<QRegularExpression> mPatterns;
};

TEST(HelpPagesTest, EveryMenuCommandAndDialogAPageNamesExists) {
    const ProgramNames program;
    const QRegularExpression bold(QStringLiteral("<b>(.*?)</b>"), QRegularExpression::DotMatchesEverythingOption);
    int names = 0;
    QDirIterator it(kHelp, {QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString page = it.next();
        for (const auto& match : bold.globalMatch(ReadText(page))) {
            QString name = match.captured(1);
            name.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            name.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
            name.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
            name.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
            name.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
            name.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            ++names;
            const QString where = QFileInfo(page).fileName() + QStringLiteral(": ") + name;
            const qsizetype arrow = name.indexOf(QStringLiteral(" > "));
            if (arrow >= 0)
                EXPECT_TRUE(program.HasCommand(name.left(arrow), name.mid(arrow + 3))) << where.toStdString();
            else
                EXPECT_TRUE(program.HasText(name)) << where.toStdString();
        }
    }
    EXPECT_GE(names, 50);
}

// What the pages say of the program is what it does: each page holds the statement and no
// longer the one that was wrong (text compared with its line breaks as spaces).
TEST(HelpPagesTest, PagesSayWhatTheProgramDoes) {
    struct Statement {
        const char* page;
        const char* says;
        const char* notAnyMore;
    };
    const Statement statements[] = {
        // Paste takes no RTF from other programs: equations come with files, and copies made here.
        {"Writing Questions.htm", "not RTF from another program", "when you paste or read text from another program"},
        {"Writing Questions.htm", "equations come into a question with the banks and question files that hold them",
         nullptr},
        // Only exams show where an item came from.
        {"Writing Questions.htm", "in an exam it also shows its <b>Origin:</b>",
         "<b>Reference:</b> and <b>Origin:</b> of the question"},
        // A removed chapter's file goes only when asked, and the box starts off.
        {"Banks and Chapters.htm",
         "The chapter's file stays on disk unless you tick <b>Also delete the chapter file from the bank folder</b> "
         "(it is off at first, and not offered for a chapter whose file was never opened)",
         "the removed chapter's file is deleted too"},
        {"Banks and Chapters.htm", "in an exam it reads <b>Revert Exam…</b>", nullptr},
    };
    for (const Statement& statement : statements) {
        QString text = ReadText(kHelp + QStringLiteral("QuorvelMacUser/Content/") + QString::fromUtf8(statement.page));
        ASSERT_FALSE(text.isEmpty()) << statement.page;
        text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
        EXPECT_TRUE(text.contains(QString::fromUtf8(statement.says))) << statement.page << ": " << statement.says;
        if (statement.notAnyMore != nullptr) {
            EXPECT_FALSE(text.contains(QString::fromUtf8(statement.notAnyMore)))
                << statement.page << ": " << statement.notAnyMore;
        }
    }
}

}  // namespace
