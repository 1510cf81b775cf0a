// Per-packet cost of the worker's hot path: decoding a raw reply (the checksum runs over every
// byte), matching it against a full in-flight queue, and appending a result to the hand-off.
#include "engine/IcmpPacket.h"
#include "engine/ReplyMatcher.h"
#include "measure/ResultHandOff.h"
#include "tests/engine/NullTransport.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const IpAddress Loopback = IpAddress::fromV4({127, 0, 0, 1});
constexpr std::uint16_t Identifier = 0x4242;

std::vector<std::byte> Data(std::uint32_t sequenceNumber, std::size_t size) {
    std::vector<std::byte> data(size, std::byte{0});
    for (std::size_t index = 0; index < std::min<std::size_t>(4, size); ++index) {
        data[index] = static_cast<std::byte>((sequenceNumber >> (8 * index)) & 0xFF);
    }
    return data;
}

// A raw echo reply as the socket reads it: IP header, then the ICMP message.
std::vector<std::byte> RawReply(std::uint16_t sequence, const std::vector<std::byte>& data) {
    std::vector<std::byte> icmp;
    IcmpPacket::encodeEchoRequest(icmp, Identifier, sequence, data);
    icmp[0] = std::byte{0};
    icmp[2] = icmp[3] = std::byte{0};
    const std::uint16_t checksum = IcmpPacket::internetChecksum(icmp);
    icmp[2] = static_cast<std::byte>(checksum >> 8);
    icmp[3] = static_cast<std::byte>(checksum & 0xFF);
    const std::size_t total = 20 + icmp.size();
    std::vector<std::byte> packet(total, std::byte{0});
    packet[0] = std::byte{0x45};
    packet[2] = static_cast<std::byte>(total >> 8);
    packet[3] = static_cast<std::byte>(total & 0xFF);
    packet[9] = std::byte{1};
    packet[12] = packet[16] = std::byte{127};
    packet[15] = packet[19] = std::byte{1};
    std::copy(icmp.begin(), icmp.end(), packet.begin() + 20);
    return packet;
}

void DecodeRawReply(benchmark::State& state) {
    const auto packet = RawReply(7, Data(7, static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(IcmpPacket::decodeRawPacket(packet));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
}
BENCHMARK(DecodeRawReply)->Arg(32)->Arg(65500);

// 201 requests in flight (10 ms interval, 2000 ms timeout), across the sequence wrap; the reply
// duplicates one in the middle that has already finished: decode, lookup and refusal each round.
void MatchReplyAgainstFullQueue(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    NullTransport transport;
    InFlightQueue inFlight;
    for (std::uint32_t sequenceNumber = 1; sequenceNumber <= 201; ++sequenceNumber) {
        auto request = std::make_unique<EchoRequest>();
        request->Send(transport, Loopback, Data(sequenceNumber, size), 2000);
        request->icmpSequence = static_cast<std::uint16_t>(0xFF90 + sequenceNumber);
        inFlight.push_back(std::move(request));
    }
    const std::uint16_t middle = inFlight[100]->icmpSequence;
    const auto packet = RawReply(middle, Data(101, size));
    const ReplyMatcher matcher(Loopback, Identifier);
    matcher.apply(inFlight, IcmpPacket::decodeRawPacket(packet), std::chrono::milliseconds(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            matcher.apply(inFlight, IcmpPacket::decodeRawPacket(packet), std::chrono::milliseconds(1)));
    }
}
BENCHMARK(MatchReplyAgainstFullQueue)->Arg(32)->Arg(65500);

void HandOffAppend(benchmark::State& state) {
    auto handOff = std::make_unique<ResultHandOff>();
    std::int32_t sendTime = 0;
    for (auto _ : state) {
        handOff->OnPingResult(sendTime, 1, 1000);
        if (++sendTime % 1000 == 0) {
            benchmark::DoNotOptimize(handOff->SwapResultBuffers().size());
        }
    }
}
BENCHMARK(HandOffAppend);

} // namespace

BENCHMARK_MAIN();
