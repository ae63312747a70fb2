// The application's preferences: a tree of typed values (dictionaries, arrays, Booleans,
// 64-bit integers, reals, strings and data) under top-level keys. The file store keeps them in
// quorvel/preferences.xml in the user's configuration folder (FSUserConfigFolder), written whole
// and atomically, readable by the owner alone, at every Synchronize. A value that cannot be read
// is left out (and logged) and the rest kept. A file whose XML is damaged, or anything but a
// regular file, is set aside under a free name ("preferences.xml.damaged", then
// "preferences.xml.damaged-2", ...) and the store starts empty; a file that cannot be read, or
// set aside, stays as it is and is not written for the life of the store. Tests use the memory
// store.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/MacTypes.h"

class PrefValue {
public:
    struct Data {
        std::string bytes;
        bool operator==(const Data&) const = default;
    };
    using Array = std::vector<PrefValue>;
    using Dictionary = std::map<std::string, PrefValue>;

    PrefValue() : mValue(false) {}
    static PrefValue Bool(bool value) { return PrefValue(Value(value)); }
    static PrefValue Integer(SInt64 value) { return PrefValue(Value(value)); }
    static PrefValue Real(double value) { return PrefValue(Value(value)); }
    static PrefValue String(std::wstring value) { return PrefValue(Value(std::move(value))); }
    static PrefValue Bytes(std::string value) { return PrefValue(Value(Data{std::move(value)})); }
    static PrefValue MakeArray(Array value = {}) { return PrefValue(Value(std::move(value))); }
    static PrefValue MakeDictionary(Dictionary value = {}) { return PrefValue(Value(std::move(value))); }

    // Null when the value is of another type.
    const bool* AsBool() const { return std::get_if<bool>(&mValue); }
    const SInt64* AsInteger() const { return std::get_if<SInt64>(&mValue); }
    const double* AsReal() const { return std::get_if<double>(&mValue); }
    const std::wstring* AsString() const { return std::get_if<std::wstring>(&mValue); }
    const Data* AsData() const { return std::get_if<Data>(&mValue); }
    const Array* AsArray() const { return std::get_if<Array>(&mValue); }
    const Dictionary* AsDictionary() const { return std::get_if<Dictionary>(&mValue); }

    bool operator==(const PrefValue&) const = default;

private:
    using Value = std::variant<bool, SInt64, double, std::wstring, Data, Array, Dictionary>;
    explicit PrefValue(Value value) : mValue(std::move(value)) {}
    Value mValue;
};

class UPreferenceStore {
public:
    virtual ~UPreferenceStore() = default;

    std::optional<PrefValue> CopyValue(const std::string& key) const;
    void SetValue(const std::string& key, const PrefValue& value);
    void RemoveValue(const std::string& key);
    const PrefValue::Dictionary& GetValues() const { return mValues; }

    // Makes the values permanent; false when they could not be written (or must not be).
    virtual bool Synchronize() { return true; }

    // The store the application uses; a file store at the standard place until one is set.
    static UPreferenceStore& Current();
    static void SetCurrent(std::unique_ptr<UPreferenceStore> store);

protected:
    PrefValue::Dictionary mValues;
};

class UMemoryPreferenceStore : public UPreferenceStore {};

class UFilePreferenceStore : public UPreferenceStore {
public:
    // The largest file the store reads; it never writes a larger one, leaving out the largest
    // values (with a line on stderr) until the rest fits.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    // Reads the file when it exists; says on stderr what it did with one it could not use. The
    // reader and the writer share the one size limit.
    explicit UFilePreferenceStore(QString path = DefaultPath(), qint64 maxFileSize = kMaxFileSize);
    bool Synchronize() override;

    const QString& GetPath() const { return mPath; }
    // Empty when the user has no home folder.
    static QString DefaultPath();

    // The text of a store and back; Parse returns false for damaged text. A value that cannot
    // be read (bad base64, a number that is none, an unknown kind) is left out alone, and
    // skipped gets where it stood.
    static QByteArray Serialize(const PrefValue::Dictionary& values);
    static bool Parse(const QByteArray& text, PrefValue::Dictionary& out,
                      std::vector<std::string>* skipped = nullptr);

private:
    QByteArray SerializeWithinLimit();

    QString mPath;
    qint64 mMaxFileSize;
    bool mWritable = true;
};

// Local time as seconds since 1 January 1904 (the toolbox's long date-time), from a clock
// that tests may replace (an empty clock restores the system's).
SInt64 GetDateTime();
using DateTimeClock = std::function<SInt64()>;
DateTimeClock SetDateTimeClock(DateTimeClock clock);
