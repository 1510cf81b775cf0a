#pragma once

// How a run reaches the network, settled once per run right after name resolution.
// Denied means neither an ICMP datagram socket nor a raw socket could be opened, so every
// request of the run fails.
enum class SocketAccess { Unknown, Datagram, Raw, Denied };
