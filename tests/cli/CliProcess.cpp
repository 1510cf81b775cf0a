/*
 * Starts a program with its output and errors on two pipes and gathers both on the caller's own
 * thread. Nothing is read in the background: text arrives only while waitForOutput or finish calls
 * readSome, and a program that fills a pipe in between blocks until then. A descriptor of -1 means
 * a closed pipe and a pid_ of -1 means no process to signal or reap; the methods hand over through
 * these values. finish must come last, since it reaps the process.
 */
#include "tests/cli/CliProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CliProcess::CliProcess(const std::vector<std::string>& command) {
    int outputPipe[2];
    int errorPipe[2];
    // Close-on-exec keeps the pipes out of any other child, where a copy of a write end would hold
    // back the end of file. The dup2 copies in this child do not inherit the flag.
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        close(outputPipe[0]);
        close(outputPipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> strings = command;
    std::vector<char*> arguments;
    for (std::string& text : strings) {
        arguments.push_back(text.data());
    }
    arguments.push_back(nullptr);
    if (posix_spawn(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end of its own, read would never report the end of the output.
    close(outputPipe[1]);
    close(errorPipe[1]);
    outputFd_ = outputPipe[0];
    errorFd_ = errorPipe[0];
}

CliProcess::~CliProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outputFd_ >= 0) {
        close(outputFd_);
    }
    if (errorFd_ >= 0) {
        close(errorFd_);
    }
}

void CliProcess::signal(int number) const {
    if (pid_ > 0) {
        kill(pid_, number);
    }
}

bool CliProcess::readSome(std::chrono::steady_clock::time_point deadline) {
    // poll skips negative descriptors and reports no events for them, so one closed pipe does not
    // disturb the other.
    pollfd pipes[2] = {{outputFd_, POLLIN, 0}, {errorFd_, POLLIN, 0}};
    if (outputFd_ < 0 && errorFd_ < 0) {
        return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return false;
    }
    const int ready = poll(pipes, 2, static_cast<int>(left.count()));
    if (ready < 0) {
        // An interrupted poll counts as progress, and the caller's next call works out the time
        // left anew.
        return errno == EINTR;
    }
    if (ready == 0) {
        return false;
    }
    const auto drain = [](int& descriptor, short events, std::string& into) {
        if (descriptor < 0 || (events & (POLLIN | POLLHUP | POLLERR)) == 0) {
            return;
        }
        char buffer[8192];
        // One read for each call; a hang-up with text still in the pipe is drained over several
        // calls before read returns 0.
        const ssize_t length = read(descriptor, buffer, sizeof buffer);
        if (length > 0) {
            into.append(buffer, static_cast<std::size_t>(length));
        } else if (length == 0 || errno != EINTR) {
            close(descriptor);
            descriptor = -1;
        }
    };
    drain(outputFd_, pipes[0].revents, output_);
    drain(errorFd_, pipes[1].revents, errors_);
    return true;
}

int CliProcess::finish(std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while ((outputFd_ >= 0 || errorFd_ >= 0) && readSome(deadline)) {
    }
    int status = 0;
    // Closed pipes do not prove that the process has ended, so its exit is polled every 10 ms up
    // to the same deadline.
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        usleep(10000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives only "a".
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
