// Font numbers of styled text: a stable number per font name for the life of the process, the
// character set of each font and the family that draws it.
#pragma once

#include "platform/base/MacTypes.h"
#include "platform/gui/textengine/MacCharset.h"

#include <QString>

#include <mutex>
#include <string>
#include <vector>

namespace textengine {

class FontRegistry {
public:
    static constexpr SInt16 kSystemFont = 0;
    static constexpr SInt16 kTimes = 20;
    static constexpr SInt16 kHelvetica = 21;
    static constexpr SInt16 kCourier = 22;
    static constexpr SInt16 kSymbol = 23;
    static constexpr SInt16 kUnresolved = -2;  // a name the machine does not have

    static FontRegistry& Instance();

    // The number of a font name (case-insensitive); a new name gets the next free number.
    SInt16 NumberOf(const std::string& name);
    // The number of a name the registry already knows, or kUnresolved.
    SInt16 Find(const std::string& name) const;
    // The number of a font the machine has (see IsInstalled), or kUnresolved: what a reader of
    // styled text gives a font name from a file.
    SInt16 InstalledNumber(const std::string& name);
    // The name of a number, empty for an unknown number.
    std::string NameOf(SInt16 number) const;
    // True when the name is one the machine can draw with a family of its own.
    bool IsInstalled(const std::string& name) const;

    Charset CharsetOf(SInt16 number) const;
    // The family the text is drawn with; unknown and unresolved fonts use the default family.
    QString RenderingFamily(SInt16 number) const;

    static QString DefaultFamily() { return QStringLiteral("Liberation Serif"); }

private:
    FontRegistry();
    struct Entry {
        SInt16 number;
        std::string name;  // as first seen
        std::string key;   // lower case
    };
    const Entry* Lookup(SInt16 number) const;

    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
    SInt16 mNext = 1024;
};

}  // namespace textengine
