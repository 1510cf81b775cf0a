#pragma once

// How the window shows round-trip times: the whole milliseconds of the result codes, or fractions
// of a millisecond from the microseconds.
enum class RoundTripDisplay { WholeMilliseconds, Fractions };
