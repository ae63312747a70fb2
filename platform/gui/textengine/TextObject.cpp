#include "platform/gui/textengine/TextObject.h"

#include "platform/gui/textengine/TextEngine.h"

namespace textengine {

TextObject::TextObject(OSType type, Handle data, TextEngine* owner) : mType(type), mData(data), mOwner(owner) {}

TextObject::~TextObject()
{
    // Releasing is best effort: a failing 'free' handler must not escape the destructor.
    try {
        if (mHandlers.free)
            mHandlers.free(*this);
    } catch (...) {
    }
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
