// The application's preferences: a tree of typed values (dictionaries, arrays, Booleans,
// 64-bit integers, reals, strings and data) under top-level keys. The file store keeps them in
// quorvel/preferences.xml in the user's configuration folder (FSUserConfigFolder), written whole
// and atomically, readable by the owner alone, at every Synchronize. A value that cannot be read
// is left out (and logged) and the rest kept. A file whose XML is damaged, or anything but a
// regular file, is set aside under a free name ("preferences.xml.damaged", then
// "preferences.xml.damaged-2", ...) and the store starts empty; a file that cannot be read, or
// set aside, stays as it is and is not written for the life of the store. Two running copies of
// the program share the file: each write reads the file again where another copy wrote it since,
// changes it and writes it under a lock (a hidden lock file beside it, which also holds the last
// write's generation), and a read finds what the other copy wrote, so every setting either
// writes survives. Any regular file the program can read and write serves as the lock file,
// whoever the system says owns it; anything else under its name is set aside as a damaged file
// is (the newest five kept), unless a live copy holds it. A write is whole or not made: on a
// full disk the earlier file stays and the user is told. Tests use the memory store.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <sys/types.h>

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

    // The value as stored now.
    std::optional<PrefValue> CopyValue(const std::string& key) const;
    // Kept for the next Synchronize, which puts these keys over what is stored then: values
    // another copy of the program wrote meanwhile under other keys stay.
    void SetValue(const std::string& key, const PrefValue& value);
    void RemoveValue(const std::string& key);
    // Reads the value as stored now, lets change alter it (nullopt: absent, and left so:
    // removed) and makes it permanent at once, all under one lock against other copies, so that
    // changing one entry of a dictionary keeps the entries another copy wrote. False when it
    // could not be written: the change then lives on for this run and goes with the next write.
    virtual bool Update(const std::string& key, const std::function<void(std::optional<PrefValue>&)>& change);
    const PrefValue::Dictionary& GetValues() const;

    // Makes the values permanent; false when they could not be written (or must not be).
    virtual bool Synchronize() {
        mPending.clear();
        mChangedFrom.clear();
        return true;
    }

    // The store the application uses; a file store at the standard place until one is set.
    static UPreferenceStore& Current();
    static void SetCurrent(std::unique_ptr<UPreferenceStore> store);

    // Why the settings cannot be saved, said once in the store's life: the first call after the
    // store found it returns it, every other call nothing.
    std::string TakeUnsavedReason();
    // Told (on the calling thread) when a store first finds that its settings cannot be saved,
    // so that the user hears of it; an empty function removes it. Returns the previous one.
    using UnsavedListener = std::function<void()>;
    static UnsavedListener SetUnsavedListener(UnsavedListener listener);

protected:
    // Notes why the settings cannot be saved; only the first reason is kept and told.
    void NoteUnsaved(const std::string& reason);
    // Brings the values up to what is stored now (the file store, when another copy wrote).
    virtual void Refresh() const {}
    // The stored values with this store's unwritten changes over them.
    PrefValue::Dictionary WithPending(PrefValue::Dictionary stored) const;

    mutable PrefValue::Dictionary mValues;
    // Keys set or removed here whole and not yet written.
    std::set<std::string> mPending;
    // Keys changed here through Update and not yet written, with what each held before (since
    // the last merge): only the entries this store changed go over what another copy wrote.
    mutable std::map<std::string, std::optional<PrefValue>> mChangedFrom;

private:
    std::string mUnsavedReason;
    bool mUnsavedNoted = false;
};

class UMemoryPreferenceStore : public UPreferenceStore {};

class UFilePreferenceStore : public UPreferenceStore {
public:
    // The largest file the store reads; it never writes a larger one, leaving out the largest
    // values (with a line on stderr) until the rest fits.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    // How long a write waits for another copy to finish its own.
    static constexpr int kLockWaitMilliseconds = 3000;

    // Reads the file when it exists; says on stderr what it did with one it could not use. The
    // reader and the writer share the one size limit.
    explicit UFilePreferenceStore(QString path = DefaultPath(), qint64 maxFileSize = kMaxFileSize);
    ~UFilePreferenceStore() override;
    UFilePreferenceStore(const UFilePreferenceStore&) = delete;
    UFilePreferenceStore& operator=(const UFilePreferenceStore&) = delete;
    bool Synchronize() override;
    bool Update(const std::string& key, const std::function<void(std::optional<PrefValue>&)>& change) override;

    const QString& GetPath() const { return mPath; }
    // The lock file beside the store (hidden).
    QString GetLockPath() const;
    // Empty when the user has no home folder.
    static QString DefaultPath();

    // The text of a store and back; Parse returns false for damaged text. A value that cannot
    // be read (bad base64, a number that is none, an unknown kind) is left out alone, and
    // skipped gets where it stood.
    static QByteArray Serialize(const PrefValue::Dictionary& values);
    static bool Parse(const QByteArray& text, PrefValue::Dictionary& out,
                      std::vector<std::string>* skipped = nullptr);

    // Which file was read. The file system's part can repeat (a file system with coarse times
    // gives the next file the inode just freed, the same size and the same tick), so every write
    // also puts a generation of its own into the lock file before it replaces the file; a
    // store takes the file as it stands only while both agree with what it last read or wrote.
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = -1;
        qint64 changed = 0;
        qint64 modified = 0;
        std::string generation;
        bool operator==(const FileStamp&) const = default;
    };
    // For tests: alters the file system's part of every stamp as the store takes it (to give
    // two writes the same, as coarse file systems do); an empty function restores it.
    using StampFilter = std::function<void(FileStamp&)>;
    static StampFilter SetStampFilter(StampFilter filter);

protected:
    void Refresh() const override;

private:
    enum class Loaded { kRead, kMissing, kDamaged, kUnreadable };
    // Reads the file, and stamps it with the generation the lock file (open as lockFd, or -1 to
    // open it here) holds on both sides of the read; what (kDamaged) and error (kUnreadable)
    // say why it could not be used.
    Loaded Load(PrefValue::Dictionary& out, FileStamp& stamp, const char*& what, int& error, bool logSkipped,
                int lockFd) const;
    Loaded LoadFile(PrefValue::Dictionary& out, FileStamp& stamp, const char*& what, int& error,
                    bool logSkipped) const;
    // Under the lock: the stored values again (a damaged file set aside), the change, the write.
    bool Write(const std::string* key, const std::function<void(std::optional<PrefValue>&)>* change);
    // Whether the file is the one this store last read or wrote (or is missing as it was then);
    // under the lock, whose file is open as lockFd.
    bool IsAsLastSeen(int lockFd) const;
    // Replaces the file with the values, marking the lock file with a new generation first;
    // under the lock.
    bool WriteFile(int lockFd);
    QByteArray SerializeWithinLimit();

    QString mPath;
    qint64 mMaxFileSize;
    bool mWritable = true;
    mutable FileStamp mStamp;
    // The lock file held open for the store's life with a read lock that tells other copies it
    // is in use; -1 while none is.
    int mPresenceFd = -1;
};

// Local time as seconds since 1 January 1904 (the toolbox's long date-time), from a clock
// that tests may replace (an empty clock restores the system's).
SInt64 GetDateTime();
using DateTimeClock = std::function<SInt64()>;
DateTimeClock SetDateTimeClock(DateTimeClock clock);
