#pragma once

// How a run reaches the network, settled once per run right after name resolution: through an
// ICMP datagram socket, a raw socket, or the privileged helper's raw socket; a connect probe's
// run through a TCP socket of each probe's own (Connect). Denied means the
// kernel refused every way for lack of privilege (EPERM or EACCES); Failed means a socket could
// not be opened for another reason, which the pinger's socketError tells. Either way every request
// of the run fails.
enum class SocketAccess { Unknown, Datagram, Raw, Helper, Connect, Denied, Failed };

// How the helper went away in the middle of a run: it ended on its own (waitStatus is what
// waitpid gave), or it stopped answering its commands and was ended.
struct HelperEnd {
    bool answering = true;
    int waitStatus = 0;
    friend bool operator==(const HelperEnd&, const HelperEnd&) = default;
};

// Which of a run's probe options the kernel refused when the run's socket was set up (the run
// is then Failed, with nothing sent, and the error number says why).
enum class RefusedOption { None, Source, Interface, TypeOfService, Fragmentation };
