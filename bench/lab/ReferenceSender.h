#pragma once

// The simplest sender that holds a grid: an ICMP datagram socket and a sleep to each absolute
// deadline, nothing else. Its figures show what this machine allows at best, in the same run.
int runReferenceSender(int intervalMs, int count, const char* host);
