/*
 * Builds pane trees from XML layouts through a registry that maps four-character class ids to
 * creator functions. ReadLayoutText parses and checks the document, then BuildPane walks the tree
 * recursively. For each <pane>, BuildPane reads the geometry and flags from the attributes, wraps
 * the field children in an LStream for the class's creator, names the widget for screen readers,
 * and puts the pane inside its view. It then builds the sub-panes with the nearest commander and
 * adds the attachments. After the whole tree exists, the top pane's FinishCreate runs. Each
 * failure throws text that begins with the layout id, and the pane being built is deleted.
 */
#include "platform/gui/LStream.h"

#include <QAbstractButton>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QWidget>
#include <algorithm>
#include <map>

#include "platform/gui/LAttachment.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LLittleArrows.h"
#include "platform/gui/LWindow.h"

namespace {

// Registering an id again replaces its creator. Panes and attachments have separate maps.
struct Creators {
    std::map<ClassIDT, URegistrar::PaneCreator> panes;
    std::map<ClassIDT, URegistrar::AttachmentCreator> attachments;
};

Creators& Registry() {
    static Creators creators;
    return creators;
}

// Every child that is neither a sub-pane nor an attachment counts as a typed field, in document
// order.
bool IsFieldElement(const QDomElement& e) { return e.tagName() != "pane" && e.tagName() != "attach"; }

std::string LayoutName(ResIDT layoutID) { return "Layout " + std::to_string(layoutID); }

[[noreturn]] void FailLayout(ResIDT layoutID, const std::string& what) {
    Throw_(err_BadLayout, LayoutName(layoutID) + ": " + what);
}

// ParseInt needs ParseClassID before its definition.
OSType ParseClassID(const QString& text);

// A decimal number, or a four-character code (pane ids and messages are often written so).
bool ParseInt(const QString& text, SInt32& out) {
    // Text is read as a code only when it is exactly four characters with a non-zero code that
    // does not start with a digit or '-'. So "Appl" becomes a code, while "1234" and "-123" stay
    // decimal.
    if (OSType code = ParseClassID(text); code != 0 && !text.front().isDigit() && text.front() != '-') {
        out = SInt32(code);
        return true;
    }
    bool ok = false;
    // Surrounding blanks are dropped and only base 10 is read. A value outside the SInt32 range
    // counts as not a number, as "abc" does.
    qlonglong value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < INT32_MIN || value > INT32_MAX) return false;
    out = SInt32(value);
    return true;
}

OSType ParseClassID(const QString& text) {
    QByteArray bytes = text.toLatin1();
    // Checking both lengths rejects text that is not exactly four characters, and the result 0
    // tells callers there is no code.
    if (text.size() != 4 || bytes.size() != 4) return 0;
    return OSTypeFromString(bytes.toStdString());
}

SPaneInfo ReadPaneInfo(const QDomElement& e, ResIDT layoutID) {
    SPaneInfo info;
    SInt32 id = 0;
    if (!ParseInt(e.attribute("id", "0"), id)) FailLayout(layoutID, "a pane id is not a number");
    info.paneID = id;
    QStringList frame = e.attribute("frame", "0 0 0 0").split(' ', Qt::SkipEmptyParts);
    SInt32 f[4] = {0, 0, 0, 0};
    bool ok = frame.size() == 4;
    for (int i = 0; ok && i < 4; ++i) ok = ParseInt(frame[i], f[i]);
    // Width and height must fit in SInt16 (0 to 32767), while left and top are only parsed. For
    // example, "0 0 -5 10" fails, and so does a frame with three numbers.
    if (!ok || f[2] < 0 || f[3] < 0 || f[2] > 32767 || f[3] > 32767)
        FailLayout(layoutID, "pane " + std::to_string(id) + " has a bad frame");
    info.left = f[0];
    info.top = f[1];
    info.width = SInt16(f[2]);
    info.height = SInt16(f[3]);
    // Bind letters may come in any order and may repeat. Any other word, as in "l x", fails the
    // whole layout.
    for (const QString& edge : e.attribute("bind").split(' ', Qt::SkipEmptyParts)) {
        if (edge == "l") info.bindings.left = true;
        else if (edge == "t") info.bindings.top = true;
        else if (edge == "r") info.bindings.right = true;
        else if (edge == "b") info.bindings.bottom = true;
        else FailLayout(layoutID, "pane " + std::to_string(id) + " has a bad binding");
    }
    // Only the exact text "false" hides or disables a pane. Anything else, or no attribute, leaves
    // it on.
    info.visible = e.attribute("visible", "true") != "false";
    info.enabled = e.attribute("enabled", "true") != "false";
    SInt32 userCon = 0;
    // A usercon that is not a number is ignored, and the pane keeps SPaneInfo's own value.
    if (ParseInt(e.attribute("usercon", "0"), userCon)) info.userCon = userCon;
    return info;
}

// The name the layout gives a pane: its "name", else the label just before it ("Description:"
// names the field after it).
QString LabelName(const QDomElement& e) {
    QString name = e.attribute("name");
    if (name.isEmpty()) {
        // Only the directly preceding sibling pane counts, and only when it is a static text or
        // caption. "Name:" gives "Name".
        const QDomElement label = e.previousSiblingElement("pane");
        if (!label.isNull() && (label.attribute("class") == "stxt" || label.attribute("class") == "capt"))
            name = label.firstChildElement("text").text().trimmed();
        if (name.endsWith(':')) name.chop(1);
    }
    return name;
}

// What a screen reader calls the pane: the layout's name; buttons and texts keep the name of
// their title unless the layout names them. Little arrows take the name of the field they step.
void NameForScreenReaders(LPane* pane, const QDomElement& e) {
    QWidget* widget = pane->GetWidget();
    if (widget == nullptr) return;
    // Little arrows take the layout's name, or else the label name of the edit text just before
    // them, and stop here without touching the widget's own name.
    if (auto* arrows = dynamic_cast<LLittleArrows*>(pane)) {
        QString name = e.attribute("name");
        const QDomElement field = e.previousSiblingElement("pane");
        if (name.isEmpty() && !field.isNull() && field.attribute("class") == "etxt") name = LabelName(field);
        if (!name.isEmpty()) arrows->NameArrows(name);
        return;
    }
    // A button without a title (a colour swatch) is named by its label too.
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    QString name = e.attribute("name");
    // The label name is used only when nothing else names the widget: no layout name, no existing
    // accessible name, not a label itself, and not a button with a title.
    if (name.isEmpty() && widget->accessibleName().isEmpty() && !widget->inherits("QLabel") &&
        (button == nullptr || button->text().isEmpty()))
        name = LabelName(e);
    if (!name.isEmpty()) widget->setAccessibleName(name);
}

// Builds a pane and everything inside it; `built` collects the panes in creation order so that
// a failure can delete what was made.
LPane* BuildPane(const QDomElement& e, ResIDT layoutID, LView* superView, LCommander* superCommander) {
    ClassIDT classID = ParseClassID(e.attribute("class"));
    // A missing class attribute parses as 0, so it fails here too.
    if (classID == 0) FailLayout(layoutID, "a pane has no four-character class id");
    auto it = Registry().panes.find(classID);
    if (it == Registry().panes.end())
        Throw_(err_UnknownClass,
               LayoutName(layoutID) + ": unknown class id '" + OSTypeToString(classID) + "'");
    // The stream gets the pane info before the creator runs, so the class can read its geometry
    // and then its fields in order.
    LStream stream(e, layoutID, classID, ReadPaneInfo(e, layoutID), superCommander);
    LPane* pane = it->second(&stream);
    // A creator that returns null is treated as a broken layout, not as an empty pane.
    if (pane == nullptr) FailLayout(layoutID, "class '" + OSTypeToString(classID) + "' built nothing");
    try {
        NameForScreenReaders(pane, e);
        if (superView != nullptr) pane->PutInside(superView);
        auto* view = dynamic_cast<LView*>(pane);
        auto* commander = dynamic_cast<LCommander*>(pane);
        for (QDomElement child = e.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() == "pane") {
                // Only a pane that is an LView may hold sub-panes.
                if (view == nullptr)
                    FailLayout(layoutID, "pane " + std::to_string(pane->GetPaneID()) + " is no view");
                // The nearest enclosing commander is passed down, so an edit text inside a dialog
                // gets the dialog as its super commander.
                BuildPane(child, layoutID, view, commander != nullptr ? commander : superCommander);
            } else if (child.tagName() == "attach") {
                ClassIDT attachID = ParseClassID(child.attribute("class"));
                auto at = Registry().attachments.find(attachID);
                if (at == Registry().attachments.end())
                    Throw_(err_UnknownClass, LayoutName(layoutID) + ": unknown class id '" +
                                                 OSTypeToString(attachID) + "'");
                // An attachment gets an empty pane info and the super commander of the pane it is
                // attached to, not the pane itself.
                LStream attachStream(child, layoutID, attachID, SPaneInfo{}, superCommander);
                pane->AddAttachment(at->second(&attachStream));
            }
        }
    } catch (...) {
        delete pane;
        throw;
    }
    return pane;
}

}  // namespace

LStream::LStream(const QDomElement& element, ResIDT layoutID, ClassIDT classID, const SPaneInfo& info,
                 LCommander* superCommander)
    : mElement(element), mLayoutID(layoutID), mClassID(classID), mInfo(info), mSuperCommander(superCommander) {
    // The field list is collected once, so each Read call takes the next field by index.
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (IsFieldElement(e)) mFields.push_back(e);
}

void LStream::Fail(const std::string& what) const {
    FailLayout(mLayoutID, "pane " + std::to_string(mInfo.paneID) + " ('" + OSTypeToString(mClassID) +
                              "'): " + what);
}

QDomElement LStream::NextField(const char* type) {
    size_t number = mNext + 1;
    if (mNext >= mFields.size()) Fail("field " + std::to_string(number) + " (" + type + ") is missing");
    // After the post-increment, mNext equals the 1-based number of the field just read. The Read
    // methods use it in their messages.
    QDomElement e = mFields[mNext++];
    // A field of another type still counts as read, so the message gives its number as computed
    // before the increment.
    if (e.tagName() != type)
        Fail("field " + std::to_string(number) + " is <" + e.tagName().toStdString() + ">, <" + type +
             "> expected");
    return e;
}

SInt32 LStream::ReadInt() {
    SInt32 value = 0;
    if (!ParseInt(NextField("int").text(), value)) Fail("field " + std::to_string(mNext) + " is not a number");
    return value;
}

LStream& LStream::operator>>(SInt16& value) {
    SInt32 wide = ReadInt();
    // The value is read as 32 bits first, so 40000 fails here instead of wrapping.
    if (wide < INT16_MIN || wide > INT16_MAX) Fail("field " + std::to_string(mNext) + " is out of range");
    value = SInt16(wide);
    return *this;
}

Boolean LStream::ReadBool() {
    QString text = NextField("bool").text().trimmed();
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    // Fail never returns, so no value follows it.
    Fail("field " + std::to_string(mNext) + " is not true or false");
}

QString LStream::ReadText() { return NextField("text").text(); }

OSType LStream::ReadCode() {
    OSType code = ParseClassID(NextField("code").text());
    if (code == 0) Fail("field " + std::to_string(mNext) + " is not a four-character code");
    return code;
}

QStringList LStream::ReadTexts() {
    QStringList texts;
    QDomElement list = NextField("texts");
    // Only <t> children become entries, and an empty <texts> gives an empty list.
    for (QDomElement t = list.firstChildElement("t"); !t.isNull(); t = t.nextSiblingElement("t"))
        texts.push_back(t.text());
    return texts;
}

namespace URegistrar {

void RegisterClass(ClassIDT id, PaneCreator creator) { Registry().panes[id] = std::move(creator); }

void RegisterAttachment(ClassIDT id, AttachmentCreator creator) {
    Registry().attachments[id] = std::move(creator);
}

// An id counts when either the pane map or the attachment map has it.
Boolean IsRegistered(ClassIDT id) { return Registry().panes.count(id) + Registry().attachments.count(id) > 0; }

}  // namespace URegistrar

namespace UReanimator {

QString LayoutPath(ResIDT layoutID) { return QString(":/quorvel/layout/%1.xml").arg(layoutID); }

LPane* ReadLayout(ResIDT layoutID, LCommander* superCommander) {
    QFile file(LayoutPath(layoutID));
    if (!file.open(QIODevice::ReadOnly)) FailLayout(layoutID, "not found");
    return ReadLayoutText(file.readAll(), layoutID, superCommander);
}

LPane* ReadLayoutText(const QByteArray& text, ResIDT layoutID, LCommander* superCommander) {
    QDomDocument doc;
    QString error;
    int line = 0;
    if (!doc.setContent(text, &error, &line))
        FailLayout(layoutID, "not readable (line " + std::to_string(line) + ": " + error.toStdString() + ")");
    QDomElement root = doc.documentElement();
    QDomElement top = root.firstChildElement("pane");
    if (root.tagName() != "layout" || top.isNull()) FailLayout(layoutID, "holds no pane");
    // The id attribute must be the exact decimal text of the requested id, so "09100" fails for
    // 9100.
    if (root.attribute("id") != QString::number(layoutID)) FailLayout(layoutID, "carries another id");
    // The top pane has no super view. Its commander is the one the caller gave.
    LPane* pane = BuildPane(top, layoutID, nullptr, superCommander);
    try {
        // FinishCreate runs only after the whole tree is built. If it throws, the top pane is
        // deleted before rethrowing.
        pane->FinishCreate();
    } catch (...) {
        delete pane;
        throw;
    }
    return pane;
}

std::vector<PaneIDT> ReadPaneList(ResIDT listID) {
    QFile file(QString(":/quorvel/ridl/%1.xml").arg(listID));
    QDomDocument doc;
    if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file))
        Throw_(err_BadLayout, "The pane list " + std::to_string(listID) + " is missing or damaged.");
    std::vector<PaneIDT> ids;
    for (QDomElement e = doc.documentElement().firstChildElement("pane"); !e.isNull();
         e = e.nextSiblingElement("pane")) {
        bool ok = false;
        // Unlike pane ids in layouts, list entries must be plain decimal numbers.
        ids.push_back(e.text().trimmed().toInt(&ok));
        if (!ok) Throw_(err_BadLayout, "The pane list " + std::to_string(listID) + " holds a bad pane id.");
    }
    return ids;
}

std::vector<ResIDT> AllLayoutIDs() {
    std::vector<ResIDT> ids;
    QDir dir(":/quorvel/layout");
    for (const QString& name : dir.entryList({"*.xml"}, QDir::Files)) {
        SInt32 id = 0;
        // ".xml" is cut from the file name. Names that are not numbers, or that are outside the
        // SInt16 range, are skipped.
        if (ParseInt(name.chopped(4), id) && id >= INT16_MIN && id <= INT16_MAX) ids.push_back(ResIDT(id));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> CheckAllLayouts(LCommander* superCommander) {
    std::vector<std::string> failures;
    for (ResIDT id : AllLayoutIDs()) {
        try {
            // Each layout is built and deleted at once. Only std::exception failures are
            // collected, and the loop goes on to the next id.
            delete ReadLayout(id, superCommander);
        } catch (const std::exception& e) {
            failures.push_back(e.what());
        }
    }
    return failures;
}

}  // namespace UReanimator
