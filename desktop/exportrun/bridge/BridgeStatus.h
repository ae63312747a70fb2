// The result codes every layer of the upload bridge returns (the Java host, the SOAP calls, the
// reachability check and the course-server services), and the progress record its callers give.
#pragma once

namespace bridge {

enum BridgeStatus : int {
    kBridgeOK = 1,
    kBridgeLoginRejected = 3,
    kBridgeCallFailed = 4,
    kBridgeTransportFailed = 5,  // also: the server cannot be reached
    kBridgeTimedOut = 6,
    kBridgeBadAnswer = 9,        // could not be parsed, or a value of the wrong type
    kBridgeCancelled = 15,
    kBridgeConversionFailed = 18,
    kBridgeKeyMissing = 19,
    kBridgeNoJava = 20,
    kBridgeNoMain = 21,
    kBridgeJavaFailed = 22,      // natives not registered, or the Java code threw
    kBridgeFault = 23,           // ended with a fault dictionary the caller decodes
};

// A progress report from 0 to 100; a non-zero answer asks to cancel. A null function means the
// caller takes no reports.
typedef int (*BridgeProgressFunction)(void* context, float progress);

struct BridgeProgress {
    BridgeProgressFunction function = nullptr;
    void* context = nullptr;
};

}  // namespace bridge
