// The SOAP context service of a WebCT CE4 server ("/webct/axis/services/Context"): login checks
// a user and answers with a session record, getRoles lists the courses where the session's user
// holds a role. SOAP 1.1 RPC/encoded over libcurl (TLS verified against the system's CA store,
// no redirects followed); the wait polls every 0.1 second, asking the progress function, which
// may cancel. libcurl makes the connection; the answer is read by the program's own reader
// (http_framing::AnswerReader), which judges it as the Java bridge's reader does.
#pragma once

#include <optional>
#include <string>

#include "desktop/exportrun/bridge/BridgeStatus.h"
#include "desktop/exportrun/bridge/BridgeValue.h"

namespace ContextServiceService {

// The namespace of the service's records and methods.
extern const char kServiceNamespace[];

// Fault codes of answers that never arrived whole, as the callers decode them.
enum : int32_t {
    kFaultFailed = -1,         // the connection broke, or ended before the answer was whole
    kFaultServer = -65793,     // the server answered with a SOAP fault
    kFaultTransport = -65794,  // no connection, or it broke
    kFaultParse = -65795,      // the answer is no SOAP answer
    kFaultTimeout = -65796,
};

// The process-wide state of one call at a time (main thread only).
struct CallContext {
    std::string endpoint;  // full service URL (UTF-8)
    bridge::BridgeProgress progress;
    int status = bridge::kBridgeOK;  // 1, 4 or 15
    // The whole answer of the last call: {"/Result": {return name: value}}, or a fault
    // dictionary with "/FaultCode" and "/FaultString".
    std::optional<bridge::BridgeValue> lastResult;
    bool dump = false;  // write each answer with the diagnostic dump
    size_t lastWork = 0;  // element visits of the last answer's reader
    long timeoutMs = 60000;
    size_t maxAnswerBytes = 4u << 20;  // of the answer's body as it travels (chunk framing too)
    // Certificates (PEM) of the authorities that vouch for a server over TLS in place of the
    // system's store; empty (as the program leaves it) for the system's store.
    std::string caFile;
};
CallContext& Context();

// The session record, or nothing (a fault or failure is in the call context).
std::optional<bridge::BridgeValue> CallLogin(const std::string& user, const std::string& password,
                                             int32_t trustedMode);
// The array of role records, or nothing.
std::optional<bridge::BridgeValue> CallGetRoles(const bridge::BridgeValue& session, const std::string& webctId);

// The answer's body as a result or fault (exposed for tests of the reader). An answer whose tags
// go beyond what any real one carries (upload::WithinLimits), or whose references ask for more
// work than its size, is refused unread; work, when given, counts the element visits of the
// reader. progress is asked while the body is parsed; when it answers non-zero the parse stops,
// *cancelled is set and the value is null.
bridge::BridgeValue ReadAnswer(const std::string& body, bool httpOK, size_t* work = nullptr,
                               const bridge::BridgeProgress& progress = {}, bool* cancelled = nullptr);

}  // namespace ContextServiceService
