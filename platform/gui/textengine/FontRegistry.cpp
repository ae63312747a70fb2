/*
 * Gives each font name a number, case-insensitively, in one process-wide registry guarded by a
 * mutex. It derives a font's character set and drawing family from its lower-case key. Five names
 * are numbered up front, and other names get numbers from 1024 upward as NumberOf meets them. The
 * installed list kRenderings decides both which names InstalledNumber accepts and which family
 * RenderingFamily returns.
 */
#include "platform/gui/textengine/FontRegistry.h"

#include <cstring>

namespace textengine {
namespace {

// Only ASCII letters are lowered; other bytes are compared as they are.
std::string Lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Names the machine draws, and the family that draws each. Only these count as installed, so
// that a name read from a file is written back exactly as it came.
struct Rendering {
    const char* key;
    const char* family;
};
constexpr Rendering kRenderings[] = {
    {"times", "Liberation Serif"},       {"times new roman", "Liberation Serif"},
    {"palatino", "Liberation Serif"},    {"symbol", "Liberation Serif"},
    {"helvetica", "Liberation Sans"},    {"arial", "Liberation Sans"},
    {"geneva", "Liberation Sans"},       {"system font", "Liberation Sans"},
    {"courier", "Liberation Mono"},      {"courier new", "Liberation Mono"},
    {"monaco", "Liberation Mono"},       {"liberation serif", "Liberation Serif"},
    {"liberation sans", "Liberation Sans"}, {"liberation mono", "Liberation Mono"},
    // The special-character fonts show private-use characters no font here has; they are kept
    // so that their text stays in their character set.
    {"qhnspecl", "DejaVu Sans"},         {"mt extra", "DejaVu Sans"},
};

const char* FamilyFor(const std::string& key)
{
    for (const Rendering& r : kRenderings)
        if (key == r.key)
            return r.family;
    return nullptr;
}

}  // namespace

FontRegistry& FontRegistry::Instance()
{
    static FontRegistry registry;
    return registry;
}

FontRegistry::FontRegistry()
{
    mEntries = {{kSystemFont, "System Font", "system font"},
                {kTimes, "Times", "times"},
                {kHelvetica, "Helvetica", "helvetica"},
                {kCourier, "Courier", "courier"},
                {kSymbol, "Symbol", "symbol"}};
}

SInt16 FontRegistry::Find(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    const std::string key = Lower(name);
    for (const Entry& e : mEntries)
        if (e.key == key)
            return e.number;
    return kUnresolved;
}

SInt16 FontRegistry::NumberOf(const std::string& name)
{
    SInt16 found = Find(name);
    if (found != kUnresolved)
        return found;
    std::lock_guard<std::mutex> lock(mMutex);
    // Numbers 1024 to 32766 are handed out. Once they run out, a new name stays unresolved and is
    // not stored.
    if (mNext == 0x7FFF)
        return kUnresolved;
    // The name keeps the spelling of its first use: after NumberOf("Zapf Nonexistent"), Find("zapf
    // nonexistent") returns the same number and NameOf gives the first spelling.
    mEntries.push_back({mNext, name, Lower(name)});
    return mNext++;
}

SInt16 FontRegistry::InstalledNumber(const std::string& name)
{
    // A name the machine lacks is neither numbered nor stored, so it takes no number from the free
    // range.
    return IsInstalled(name) ? NumberOf(name) : kUnresolved;
}

// Takes no lock; each caller holds mMutex around it. No entry has the number kUnresolved, so that
// number always gives null.
const FontRegistry::Entry* FontRegistry::Lookup(SInt16 number) const
{
    for (const Entry& e : mEntries)
        if (e.number == number)
            return &e;
    return nullptr;
}

std::string FontRegistry::NameOf(SInt16 number) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    const Entry* e = Lookup(number);
    return e ? e->name : std::string();
}

bool FontRegistry::IsInstalled(const std::string& name) const
{
    return FamilyFor(Lower(name)) != nullptr;
}

Charset FontRegistry::CharsetOf(SInt16 number) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    const Entry* e = Lookup(number);
    if (!e)
        return Charset::MacRoman;
    if (e->key == "symbol")
        return Charset::Symbol;
    if (e->key == "qhnspecl" || e->key == "mt extra")
        return Charset::Special;
    return Charset::MacRoman;
}

QString FontRegistry::RenderingFamily(SInt16 number) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    const Entry* e = Lookup(number);
    // A name numbered by NumberOf but absent from kRenderings has no family and is drawn in the
    // default one.
    const char* family = e ? FamilyFor(e->key) : nullptr;
    return family ? QString::fromLatin1(family) : DefaultFamily();
}

}  // namespace textengine
