// CheckServerReachability: before an upload, whether the course server's name can be reached.
// The check connects to the server's port (80, 443 after "https://", or the one given) on a
// thread of its own; the caller's progress function is asked every 0.1 second and may cancel.
#pragma once

#include <string>
#include <vector>

#include "desktop/exportrun/bridge/BridgeStatus.h"

namespace bridge {

// 1 when the server is reachable, 5 when it is not or the user cancelled.
int CheckServerReachability(const wchar_t* server, const BridgeProgress& progress);

// Hosts of which at least one must also be reachable (a check that the network is up at all);
// none by default, and the probe is then skipped.
void SetReachabilityProbeHosts(std::vector<std::string> hosts);

// The name and port the check connects to; false when the address has no usable name or port.
bool SplitReachabilityTarget(const std::string& address, std::string& host, std::string& port);

}  // namespace bridge
