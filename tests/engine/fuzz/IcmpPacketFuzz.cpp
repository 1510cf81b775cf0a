// Feeds arbitrary bytes to every decoder, IPv4 and IPv6, and to the matcher. Besides the sanitizers' own
// checks: decoded data must lie inside the input, and a message may finish at most the one request whose
// sequence it names.
#include "engine/IcmpPacket.h"
#include "engine/ReplyMatcher.h"
#include "tests/engine/NullTransport.h"

#include <array>
#include <cstdlib>
#include <span>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckInside(const IcmpPacket::Message& message, std::span<const std::byte> input) {
    if (message.data.empty()) {
        return;
    }
    Check(message.data.data() >= input.data());
    Check(message.data.data() + message.data.size() <= input.data() + input.size());
}

// Every message must finish at most the one request it names, among four in flight across the
// sequence wrap (each with its sequence number as data) to the peer.
void CheckMatches(std::span<const IcmpPacket::Message> messages, std::span<const std::byte> input,
                  const IpAddress& peer) {
    NullTransport transport;
    InFlightQueue inFlight;
    for (std::uint32_t index = 0; index < 4; ++index) {
        auto request = std::make_unique<EchoRequest>();
        const std::byte data[4] = {static_cast<std::byte>(index + 1), std::byte{0}, std::byte{0},
                                   std::byte{0}};
        request->Send(transport, peer, data, 2000);
        request->icmpSequence = static_cast<std::uint16_t>(0xFFFE + index);
        inFlight.push_back(std::move(request));
    }
    const ReplyMatcher matchers[] = {ReplyMatcher(peer, std::uint16_t{0x4242}),
                                     ReplyMatcher(peer, std::nullopt)};
    for (const auto& message : messages) {
        CheckInside(message, input);
        for (const auto& matcher : matchers) {
            EchoRequest* finished = matcher.apply(inFlight, message, std::chrono::milliseconds(1));
            if (finished != nullptr) {
                Check(finished->icmpSequence == message.sequence);
                Check(finished->isFinished());
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(bytes), size);
    const IpAddress loopback = IpAddress::fromV4({127, 0, 0, 1});
    const IcmpPacket::Message messages[] = {IcmpPacket::decodeRawPacket(input),
                                            IcmpPacket::decodeDatagramReply(input, loopback),
                                            IcmpPacket::decodeDatagramError(input, loopback)};
    CheckMatches(messages, input, loopback);

    std::array<std::uint8_t, IpAddress::V6Size> loopbackBytes{};
    loopbackBytes.back() = 1;
    const IpAddress loopback6 = IpAddress::fromV6(loopbackBytes);
    const IcmpPacket::Message messages6[] = {IcmpPacket::decodeRawIcmp6(input, loopback6),
                                             IcmpPacket::decodeDatagramReply(input, loopback6),
                                             IcmpPacket::decodeDatagramError(input, loopback6)};
    CheckMatches(messages6, input, loopback6);
    return 0;
}
