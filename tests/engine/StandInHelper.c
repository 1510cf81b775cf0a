/*
 * Stands in for a helper of another protocol version: it answers the start as such a helper would
 * (STAND_IN_VERSION 1: the first protocol's ready message, which had no version; 2: the second's,
 * which ended at the version; any other: the current message with that version), then waits
 * until the program closes its end.
 */
#include "helper/icmp-helper-protocol.h"

#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void) {
    if (STAND_IN_VERSION == 1) {
        const uint32_t ready[2] = {VARDELO_HELPER_READY, 0};
        (void)!send(STDIN_FILENO, ready, sizeof ready, MSG_NOSIGNAL);
    } else if (STAND_IN_VERSION == 2) {
        const uint32_t ready[3] = {VARDELO_HELPER_READY, 0, 2};
        (void)!send(STDIN_FILENO, ready, sizeof ready, MSG_NOSIGNAL);
    } else {
        const struct vardelo_helper_ready ready = {VARDELO_HELPER_READY, 0, STAND_IN_VERSION, 0x1234, 0};
        (void)!send(STDIN_FILENO, &ready, sizeof ready, MSG_NOSIGNAL);
    }
    char command[64];
    while (recv(STDIN_FILENO, command, sizeof command, 0) > 0) {
    }
    return 0;
}
