// vardelo-cli: the run without a window, for scripts, servers and dashboards.
#include "cli/CliArguments.h"
#include "cli/CliRun.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The write end of the pipe that tells the run to stop. A signal handler can reach nothing else;
// it is set once, before the handlers are installed.
int stopPipeWriteEnd = -1;

// Only a write, which is safe in a handler: the run ends on its own thread, through its one way.
void requestStop(int /*signal*/) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipeWriteEnd, &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const CliCommand command = parseCliArguments(arguments);
    switch (command.action) {
    case CliCommand::Action::Help:
        std::fputs(cliUsage().c_str(), stdout);
        return 0;
    case CliCommand::Action::Version:
        std::printf("vardelo-cli %s\n", VARDELO_VERSION);
        return 0;
    case CliCommand::Action::UsageError:
        std::fprintf(stderr, "vardelo-cli: %s\n(vardelo-cli --help tells the switches)\n",
                     command.error.c_str());
        return CliRun::Trouble;
    case CliCommand::Action::Run:
        break;
    }

    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("vardelo-cli: pipe");
        return CliRun::Trouble;
    }
    stopPipeWriteEnd = stopPipe[1];
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    // A reader that went away (| head) is noticed as EPIPE on the next write and ends the run.
    std::signal(SIGPIPE, SIG_IGN);

    // The lines go out once a tick, so a reply may wait that long in the socket for the worker's
    // next send to read it, which saves the worker a wake-up a request at short intervals.
    IcmpTransportOptions transport;
    transport.replyHold = CliRun::TickPeriod;
    CliRun run(command.arguments, STDOUT_FILENO, stopPipe[0], icmpProbeSources(transport));
    return run.run();
}
