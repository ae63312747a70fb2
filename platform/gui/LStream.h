// Layouts: one XML file per layout id in the resources (":/quorvel/layout/<id>.xml"). Each
// <pane> element carries its class id, pane id, frame and visibility as attributes, then typed
// fields (<int>, <bool>, <text>, <code>, <texts>) that its class reads in order, then its
// sub-panes and attachments. A class registry maps four-character class ids to the code that
// builds each class from such a stream.
//
// Optional pane attributes: bind="l t r b" names the edges bound to the super view's edges
// (any of the four letters); a window may carry minsize="width height" for its content. A pane
// id or an <int> field may be written as a four-character code (id="rExa").
//
//   <layout id="501">
//     <pane class="dlog" id="501" frame="0 0 360 120">
//       <text>Message</text> <bool>false</bool> <int>900</int> <int>901</int>
//       <pane class="stxt" id="3" frame="20 16 320 48"><text></text></pane>
//       <pane class="pbut" id="900" frame="270 84 70 24"><int>900</int><text>OK</text><bool>true</bool></pane>
//     </pane>
//   </layout>
#pragma once

#include <QDomElement>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/LPane.h"

class LAttachment;
class LCommander;

// The typed fields of one pane of a layout, read in order. A field of another type than asked,
// or a missing one, throws err_BadLayout naming the layout, the pane and the field.
class LStream {
public:
    LStream(const QDomElement& element, ResIDT layoutID, ClassIDT classID, const SPaneInfo& info,
            LCommander* superCommander);

    const SPaneInfo& GetPaneInfo() const { return mInfo; }
    ClassIDT GetClassID() const { return mClassID; }
    ResIDT GetLayoutID() const { return mLayoutID; }
    // The commander that holds what this layout builds: the nearest enclosing commander built
    // from the layout, or the super commander the layout was built for.
    LCommander* GetSuperCommander() const { return mSuperCommander; }

    SInt32 ReadInt();
    Boolean ReadBool();
    QString ReadText();
    std::wstring ReadWideText() { return ReadText().toStdWString(); }
    OSType ReadCode();
    QStringList ReadTexts();
    Boolean AtEnd() const { return mNext >= mFields.size(); }
    // An attribute of the pane's element; empty when it has none.
    QString GetAttribute(const QString& name) const { return mElement.attribute(name); }

    LStream& operator>>(SInt32& value) { value = ReadInt(); return *this; }
    LStream& operator>>(SInt16& value);
    LStream& operator>>(Boolean& value) { value = ReadBool(); return *this; }
    LStream& operator>>(QString& value) { value = ReadText(); return *this; }

    [[noreturn]] void Fail(const std::string& what) const;

private:
    QDomElement NextField(const char* type);
    QDomElement mElement;
    std::vector<QDomElement> mFields;
    size_t mNext = 0;
    ResIDT mLayoutID;
    ClassIDT mClassID;
    SPaneInfo mInfo;
    LCommander* mSuperCommander;
};

namespace URegistrar {
using PaneCreator = std::function<LPane*(LStream*)>;
using AttachmentCreator = std::function<LAttachment*(LStream*)>;

void RegisterClass(ClassIDT id, PaneCreator creator);
void RegisterAttachment(ClassIDT id, AttachmentCreator creator);
Boolean IsRegistered(ClassIDT id);

template <class T>
void RegisterClass_(ClassIDT id) {
    RegisterClass(id, [](LStream* stream) -> LPane* { return new T(stream); });
}
template <class T>
void RegisterAttachment_(ClassIDT id) {
    RegisterAttachment(id, [](LStream* stream) -> LAttachment* { return new T(stream); });
}
}  // namespace URegistrar

namespace UReanimator {
QString LayoutPath(ResIDT layoutID);
// Builds the layout: every pane from its class, inside its view; then FinishCreate of every
// pane, sub-panes first. A missing layout, a bad field or an unknown class id throws
// err_BadLayout or err_UnknownClass with a text naming the layout; nothing built stays.
LPane* ReadLayout(ResIDT layoutID, LCommander* superCommander);
// The same from the text of a layout file.
LPane* ReadLayoutText(const QByteArray& text, ResIDT layoutID, LCommander* superCommander);
// The pane ids of a pane list (":/quorvel/ridl/<id>.xml": <ridl><pane>id</pane>...</ridl>); a
// missing or damaged list throws err_BadLayout.
std::vector<PaneIDT> ReadPaneList(ResIDT listID);
// Every layout id in the resources, ascending.
std::vector<ResIDT> AllLayoutIDs();
// Builds every layout in the resources and deletes it again; one text per failure.
std::vector<std::string> CheckAllLayouts(LCommander* superCommander);
}  // namespace UReanimator
