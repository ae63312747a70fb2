// Result codes of the file-system stand-ins. The values are the ones the callers compare and show.
#pragma once

#include "platform/base/MacTypes.h"

constexpr OSErr eofErr = -39;            // read past the end of a fork
constexpr OSErr dskFulErr = -34;         // no space left
constexpr OSErr nsvErr = -35;            // no such volume
constexpr OSErr ioErr = -36;             // any other I/O failure
constexpr OSErr bdNamErr = -37;          // bad name or path
constexpr OSErr fnOpnErr = -38;          // no fork open
constexpr OSErr fnfErr = -43;            // item not found
constexpr OSErr dupFNErr = -48;          // an item of that name exists
constexpr OSErr paramErr = -50;          // bad argument (also: an item that is no alias)
constexpr OSErr memFullErr = -108;       // out of memory
constexpr OSErr dirNFErr = -120;         // folder not found, or a file where a folder was needed
constexpr OSErr userCanceledErr = -128;  // the user cancelled a dialog
constexpr OSErr resFNotFound = -193;     // no resource file
constexpr OSErr kErrCopyIntoItself = -1234;
constexpr OSErr fileBoundsErr = -1309;   // the file would grow past what it may hold (a file-size limit)
constexpr OSErr kErrLinkRefused = -1310;  // a link another user made in a shared folder, not followed
constexpr OSErr kErrObjectInvalid = -1302;
constexpr OSErr kErrDifferentVolumes = -1303;
constexpr OSErr errFSNotAFolder = -1407;
constexpr OSErr errFSNoMoreItems = -1417;
constexpr OSErr errFSForkExists = -1421;
constexpr OSErr errAECoercionFail = -1700;
constexpr OSErr errAEIllegalIndex = -1719;
constexpr OSErr afpAccessDenied = -5000;

// The OSErr for a POSIX errno value.
OSErr OSErrFromErrno(int error);
// The errno value a result code stands for, as far as it tells why a write failed (a full disk,
// a file-size limit, a refused permission, a refused link); EIO for any other failure, 0 for noErr.
int ErrnoFromOSErr(OSErr code);
