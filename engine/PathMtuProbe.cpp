#include "engine/PathMtuProbe.h"

#include "engine/EchoRequest.h"
#include "engine/IcmpEchoTransport.h"
#include "engine/IcmpPacket.h"
#include "engine/SocketAddress.h"
#include "engine/UniqueFd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::optional<int> mtuOfInterface(int socket, const char* name) {
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(socket, SIOCGIFMTU, &request) != 0 || request.ifr_mtu <= 0) {
        return std::nullopt;
    }
    return request.ifr_mtu;
}

bool sameAddress(const sockaddr* address, const sockaddr_storage& source) {
    if (address == nullptr || address->sa_family != source.ss_family) {
        return false;
    }
    if (address->sa_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(&source)->sin_addr.s_addr;
    }
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(&source)->sin6_addr, sizeof(in6_addr)) == 0;
}

// The name of the interface that holds the address; empty when none does.
std::string interfaceHolding(const sockaddr_storage& source) {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return {};
    }
    std::string name;
    for (const ifaddrs* entry = interfaces; entry != nullptr && name.empty(); entry = entry->ifa_next) {
        if (sameAddress(entry->ifa_addr, source)) {
            name = entry->ifa_name;
        }
    }
    freeifaddrs(interfaces);
    return name;
}

} // namespace

PathMtuProbe::PathMtuProbe(TransportFactory makeTransport, const ProbeOptions& options)
    : options_(options), transport_(makeTransport()) {
    options_.fragmentation = ProbeOptions::Fragmentation::Forbidden;
    options_.port = 0;
}

PathMtuProbe::~PathMtuProbe() = default;

SocketAccess PathMtuProbe::open(const IpAddress& destination) {
    destination_ = destination;
    return transport_->open(inFlight_, destination);
}

// The routes' choice: a datagram socket connected to the destination learns the source address
// the kernel picks (the connect sends nothing), and that address's interface is the way out. The
// interface found is kept while the source stays, so that a measurement reads the MTU with one
// ioctl rather than the list of every interface.
std::optional<int> PathMtuProbe::interfaceMtu() {
    const bool v6 = destination_.family() == IpAddress::Family::V6;
    const UniqueFd socket(::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return std::nullopt;
    }
    std::optional<int> mtu;
    if (options_.interfaceIndex != 0) {
        char name[IF_NAMESIZE] = {};
        if (if_indextoname(options_.interfaceIndex, name) != nullptr) {
            mtu = mtuOfInterface(socket.get(), name);
        }
    } else {
        sockaddr_storage peer{};
        socklen_t peerLength = 0;
        if (v6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(9);
            std::memcpy(&address.sin6_addr, destination_.bytes().data(), sizeof address.sin6_addr);
            address.sin6_scope_id = destination_.scopeId();
            std::memcpy(&peer, &address, sizeof address);
            peerLength = sizeof address;
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(9);
            address.sin_addr.s_addr = destination_.v4NetworkOrder();
            std::memcpy(&peer, &address, sizeof address);
            peerLength = sizeof address;
        }
        sockaddr_storage source{};
        socklen_t sourceLength = sizeof source;
        if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&peer), peerLength) != 0 ||
            getsockname(socket.get(), reinterpret_cast<sockaddr*>(&source), &sourceLength) != 0) {
            return std::nullopt;
        }
        if (const IpAddress sourceAddress = fromSocketAddress(source);
            wayOut_.empty() || sourceAddress != wayOutSource_) {
            wayOut_ = interfaceHolding(source);
            wayOutSource_ = sourceAddress;
        }
        if (!wayOut_.empty()) {
            mtu = mtuOfInterface(socket.get(), wayOut_.c_str());
        }
    }
    if (!mtu) {
        return std::nullopt;
    }
    const IpAddress::Family family = destination_.family();
    return std::min(*mtu, IcmpPacket::maximumEchoDataFor(family) + headerSize(family));
}

std::optional<PingResult> PathMtuProbe::probe(int packetSize, std::int32_t timeout) {
    if (woken_) {
        return std::nullopt;
    }
    const int dataSize = std::max(packetSize - headerSize(destination_.family()), 0);
    auto request = std::make_unique<EchoRequest>();
    request->probeOptions = options_;
    request->Send(*transport_, destination_, payload_.prepare(++sequenceNumber_, dataSize), timeout);
    EchoRequest& sent = *request;
    inFlight_.push_back(std::move(request));
    // The transport finishes the request by its reply, an error or its platform time-out; a
    // wake ends the wait early, and only wake's own ends the probe.
    while (!sent.isFinished()) {
        if (transport_->wait(std::nullopt, WakeHandling::Listen) == WaitOutcome::Woken && woken_) {
            inFlight_.clear();
            return std::nullopt;
        }
    }
    PingResult result{0, sent.Decode(), sent.roundTripMicroseconds(), sent.failureCause(),
                      sent.reporterAddress()};
    result.answer = sent.answerKind();
    result.answerMicroseconds = sent.answerMicroseconds();
    result.mtu = sent.mtu();
    inFlight_.clear();
    return result;
}

void PathMtuProbe::wake() {
    woken_ = true;
    transport_->wake();
}

PathMtuProbeFactory icmpPathMtuProbes(IcmpTransportOptions transportOptions) {
    return [transportOptions](const ProbeOptions& options) {
        return std::make_unique<PathMtuProbe>(
            [transportOptions] { return std::make_unique<IcmpEchoTransport>(transportOptions); }, options);
    };
}
