#include "engine/PathMtuProbe.h"

#include "engine/EchoRequest.h"
#include "engine/IcmpEchoTransport.h"
#include "engine/IcmpPacket.h"
#include "engine/UniqueFd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The MTU of the interface with this index.
std::optional<int> mtuOfInterface(unsigned index) {
    ifreq request{};
    if (index == 0 || if_indextoname(index, request.ifr_name) == nullptr) {
        return std::nullopt;
    }
    const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid() || ioctl(socket.get(), SIOCGIFMTU, &request) != 0 || request.ifr_mtu <= 0) {
        return std::nullopt;
    }
    return request.ifr_mtu;
}

void appendAttribute(nlmsghdr& header, std::size_t room, std::uint16_t type, const void* data,
                     std::size_t size) {
    auto* attribute =
        reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&header) + NLMSG_ALIGN(header.nlmsg_len));
    if (NLMSG_ALIGN(header.nlmsg_len) + RTA_SPACE(size) > room) {
        return;
    }
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    header.nlmsg_len =
        static_cast<std::uint32_t>(NLMSG_ALIGN(header.nlmsg_len) + RTA_ALIGN(attribute->rta_len));
}

// The interface the kernel's routes send a packet to destination by, from source (none: the
// address the routes pick), as "ip route get" asks for it; 0 when the routes have no way there.
unsigned routeInterface(const IpAddress& destination, const IpAddress& source) {
    const bool v6 = destination.family() == IpAddress::Family::V6;
    alignas(nlmsghdr) char request[256] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(request);
    header->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    header->nlmsg_type = RTM_GETROUTE;
    header->nlmsg_flags = NLM_F_REQUEST;
    header->nlmsg_seq = 1;
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(header));
    route->rtm_family = v6 ? AF_INET6 : AF_INET;
    const std::size_t size = v6 ? IpAddress::V6Size : IpAddress::V4Size;
    route->rtm_dst_len = static_cast<unsigned char>(size * 8);
    appendAttribute(*header, sizeof request, RTA_DST, destination.bytes().data(), size);
    if (!source.isNone() && source.family() == destination.family()) {
        route->rtm_src_len = static_cast<unsigned char>(size * 8);
        appendAttribute(*header, sizeof request, RTA_SRC, source.bytes().data(), size);
    }
    if (v6 && destination.scopeId() != 0) {
        const std::uint32_t index = destination.scopeId();
        appendAttribute(*header, sizeof request, RTA_OIF, &index, sizeof index);
    }
    const UniqueFd link(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (!link.valid() || sendto(link.get(), request, header->nlmsg_len, 0,
                                reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        return 0;
    }
    alignas(nlmsghdr) char answer[4096];
    const ssize_t length = recv(link.get(), answer, sizeof answer, 0);
    if (length < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(rtmsg)))) {
        return 0;
    }
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
    if (reply->nlmsg_type != RTM_NEWROUTE || reply->nlmsg_len > static_cast<std::uint32_t>(length)) {
        return 0;
    }
    int room = static_cast<int>(RTM_PAYLOAD(reply));
    for (const rtattr* attribute = RTM_RTA(static_cast<const rtmsg*>(NLMSG_DATA(reply)));
         RTA_OK(attribute, room); attribute = RTA_NEXT(attribute, room)) {
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t)) {
            std::uint32_t index = 0;
            std::memcpy(&index, RTA_DATA(attribute), sizeof index);
            return index;
        }
    }
    return 0;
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

// The interface the options name, or the one the kernel's routes send the probes by from their
// source address (the options' where they name one): the MTU of the way out, never the MTU the
// kernel has learnt for the path.
std::optional<int> PathMtuProbe::interfaceMtu() {
    const std::optional<int> mtu =
        mtuOfInterface(options_.interfaceIndex != 0 ? options_.interfaceIndex
                                                    : routeInterface(destination_, options_.sourceAddress));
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
    // The transport binds the probes to the options' source address, as the run's does.
    return [transportOptions](const ProbeOptions& options) {
        return std::make_unique<PathMtuProbe>(
            [transportOptions, options] {
                return std::make_unique<IcmpEchoTransport>(transportOptions, options);
            },
            options);
    };
}
