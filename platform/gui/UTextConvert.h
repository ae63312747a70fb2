// Text between Qt and the toolbox forms: Pascal strings in Mac Roman and CFStrings.
#pragma once

#include <QString>

#include "platform/base/CFBase.h"
#include "platform/base/MacTypes.h"

namespace UTextConvert {
QString FromPascal(ConstStringPtr text);
// Characters Mac Roman lacks become '?'; the text is cut to 255 bytes.
void ToPascal(const QString& text, Str255 out);
QString FromCFString(CFStringRef text);  // empty for null
CFStringRef ToCFString(const QString& text);
}  // namespace UTextConvert
