#include "platform/gui/textengine/TextObject.h"

#include "platform/gui/textengine/TextEngine.h"

namespace textengine {

TextObject::TextObject(OSType type, Handle data, TextEngine* owner) : mType(type), mData(data), mOwner(owner) {}

TextObject::~TextObject()
{
    if (mHandlers.free)
        mHandlers.free(*this);
}

void TextObject::SetSize(ObjectSize size)
{
    if (size == mSize)
        return;
    mSize = size;
    if (mOwner)
        mOwner->ObjectResized(this);
}

}  // namespace textengine
