// An object that sits in styled text as one character: a picture, an equation, a table. The
// engine holds it; handlers per object type size, draw, click, stream and free it.
#pragma once

#include "platform/base/FourCharCode.h"
#include "platform/base/MacTypes.h"

#include <QMetaType>

#include <functional>
#include <memory>
#include <string>

class QPainter;
class QRectF;
class QPointF;

namespace textengine {

class TextEngine;
class TextObject;

constexpr OSType kObjectNew = MakeOSType("new ");
constexpr OSType kObjectDraw = MakeOSType("draw");
constexpr OSType kObjectClick = MakeOSType("clik");
constexpr OSType kObjectFree = MakeOSType("free");
constexpr OSType kObjectStream = MakeOSType("strm");

struct ObjectSize {
    SInt16 height = 0;
    SInt16 width = 0;
    bool operator==(const ObjectSize&) const = default;
};

// The handlers of one object type; each may be empty.
struct ObjectHandlers {
    // 'new ': the default size of a new object.
    std::function<OSErr(TextObject&, ObjectSize&)> newSize;
    // 'draw': draws the object into the rectangle.
    std::function<OSErr(TextObject&, QPainter&, const QRectF&)> draw;
    // 'clik': true consumes the click (point inside the object, modifiers, click count).
    std::function<bool(TextObject&, const QPointF&, UInt32, int)> click;
    // 'free': releases the object's data.
    std::function<void(TextObject&)> free;
    // 'strm': the object as bytes for the clipboard, drags and copies between engines, and the
    // flavour written ('EXgs', 'STBs', ...); the flavour's 'new ' handler makes it again.
    std::function<OSErr(TextObject&, OSType& flavor, std::string&)> stream;
};

class TextObject {
public:
    TextObject(OSType type, Handle data, TextEngine* owner);
    ~TextObject();
    TextObject(const TextObject&) = delete;
    TextObject& operator=(const TextObject&) = delete;

    OSType Type() const { return mType; }
    Handle Data() const { return mData; }
    TextEngine* Owner() const { return mOwner; }
    ObjectSize Size() const { return mSize; }
    void* RefCon() const { return mRefCon; }
    // The streamed form an object pasted or dropped was made from, for its 'new ' handler.
    const std::string& StreamedForm() const { return mStreamed; }
    void SetStreamedForm(std::string bytes) { mStreamed = std::move(bytes); }

    void SetType(OSType type) { mType = type; }
    void SetData(Handle data) { mData = data; }
    void SetRefCon(void* refCon) { mRefCon = refCon; }
    // The engine lays the object's line out again after a change of size.
    void SetSize(ObjectSize size);

    // The handlers of the object's type when it was made; 'free' runs once, when the last
    // holder (the text, a step of the undo history) lets go of the object.
    void SetHandlers(const ObjectHandlers& handlers) { mHandlers = handlers; }
    const ObjectHandlers& Handlers() const { return mHandlers; }

    // The engine forgets the object when the engine goes first.
    void Detach() { mOwner = nullptr; }

private:
    OSType mType;
    Handle mData;
    TextEngine* mOwner;
    ObjectSize mSize;
    void* mRefCon = nullptr;
    std::string mStreamed;
    ObjectHandlers mHandlers;
};

// The property that holds an object in its character's format; two objects are two formats.
struct ObjectRef {
    std::shared_ptr<TextObject> object;
    bool operator==(const ObjectRef& o) const { return object == o.object; }
};

}  // namespace textengine

Q_DECLARE_METATYPE(textengine::ObjectRef)
