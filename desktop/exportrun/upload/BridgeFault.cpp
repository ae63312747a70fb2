/*
 * Turns a failed call's fault dictionary into a result code: a numeric "/FaultCode" chooses the
 * parse, transport or time-out status, and the "/FaultString" text, searched without regard to
 * ASCII letter case, can then override it with the login-rejected status or, when asked for, 2.
 */
#include "desktop/exportrun/upload/BridgeFault.h"

#include <cstring>

#include "desktop/exportrun/bridge/BridgeStatus.h"
#include "desktop/exportrun/upload/ContextServiceService.h"

using bridge::BridgeValue;

namespace {

// Only ASCII letters are folded. An empty word matches at position 0 of any text, even an empty
// one.
bool ContainsNoCase(const std::string& text, const char* word) {
    const size_t n = std::strlen(word);
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i + n <= text.size(); ++i) {
        size_t k = 0;
        while (k < n && lower(text[i + k]) == lower(word[k])) ++k;
        if (k == n) return true;
    }
    return false;
}

}  // namespace

int DecodeBridgeFault(const BridgeValue* fault, std::string& message, bool businessFaults) {
    if (!fault || fault->kind() != BridgeValue::Kind::Dictionary) return bridge::kBridgeCallFailed;
    int status = bridge::kBridgeCallFailed;
    int32_t code = 0;
    if (bridge::GetDictInt32(*fault, "/FaultCode", code) == 1) {
        switch (code) {
            case ContextServiceService::kFaultParse: status = bridge::kBridgeBadAnswer; break;
            case ContextServiceService::kFaultTransport: status = bridge::kBridgeTransportFailed; break;
            case ContextServiceService::kFaultTimeout: status = bridge::kBridgeTimedOut; break;
            default: break;
        }
    }
    const BridgeValue* text = fault->Find("/FaultString");
    if (text && text->kind() == BridgeValue::Kind::String) {
        const std::string utf8 = text->AsUTF8();
        // A longer text leaves message as it was rather than being cut.
        if (utf8.size() <= 511) message = utf8;
        // Checked after the code, so the text wins: a time-out code with "invalid LOGIN" in its
        // text returns the login-rejected status.
        if (ContainsNoCase(utf8, "Invalid login")) {
            status = bridge::kBridgeLoginRejected;
        } else if (businessFaults && ContainsNoCase(utf8, "Business Exception")) {
            status = 2;
        }
    }
    return status;
}
