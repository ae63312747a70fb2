// Decoding of a failed bridge or SOAP call's fault dictionary ("/FaultCode", "/FaultString")
// into a result code, shared by the CE4 and Vista services.
#pragma once

#include <string>

#include "desktop/exportrun/bridge/BridgeValue.h"

// 4 without a fault or a numeric code; 9, 5 and 6 for the parse, transport and time-out codes;
// then 3 when the text holds "Invalid login", or (with businessFaults) 2 when it holds
// "Business Exception", both in any case. message gets the text when it has at most 511 bytes
// (UTF-8).
int DecodeBridgeFault(const bridge::BridgeValue* fault, std::string& message, bool businessFaults);
