// A device for Qt writers that take one (the PDF writer): the bytes go straight through a
// WholeFileWriter, unbuffered, so that every write is checked as it is made and the file takes
// its name only once it is whole and flushed to the disk. A failed write fails the writer's
// write, and Commit returns the error; the earlier file stays as it was.
#pragma once

#include <QIODevice>
#include <string>

#include "platform/base/WholeFile.h"

class UWholeFileDevice : public QIODevice {
public:
    UWholeFileDevice() = default;
    ~UWholeFileDevice() override;

    // Opens the new content of a file the teacher chose for writing (see ChosenFileTarget); 0 or
    // the errno.
    int Begin(const std::string& path, mode_t mode = 0666);
    // Closes the device and puts the file in place; 0 or the errno of the first failure.
    int Commit();
    // Closes the device and drops what was written.
    void Cancel();
    int Error() const { return mFile.Error(); }

    bool isSequential() const override { return false; }
    bool seek(qint64 position) override;
    qint64 size() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    WholeFileWriter mFile;
};
