/*
 * A Qt group box used as a layout pane: it is built from a layout stream, its descriptor is the
 * box's title, and it is registered with the layout reader under 'gbox'.
 */
#include "desktop/exportrun/LGroupBox.h"

#include <QGroupBox>

#include "platform/base/FourCharCode.h"
#include "platform/gui/LStream.h"

// The stream gives the pane info first and then the title text.
LGroupBox::LGroupBox(LStream* stream) : LView(stream->GetPaneInfo(), new QGroupBox) {
    SetDescriptorText(stream->ReadText());
}

QString LGroupBox::GetDescriptorText() const { return static_cast<QGroupBox*>(GetWidget())->title(); }

void LGroupBox::SetDescriptorText(const QString& text) { static_cast<QGroupBox*>(GetWidget())->setTitle(text); }

void LGroupBox::RegisterClass() { URegistrar::RegisterClass_<LGroupBox>(MakeOSType("gbox")); }
