#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// vardelo-cli (or any program) started with its standard output and error on pipes of their own.
// Every wait is bounded and says what it waited for when it gives up.
class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& command);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Reads what has come until predicate holds on standard output or the time is up; whether it held.
    template <typename Predicate> bool waitForOutput(Predicate predicate, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!predicate(output_)) {
            if (!readSome(deadline)) {
                return predicate(output_);
            }
        }
        return true;
    }
    void signal(int number) const;
    // Reads both pipes to their end and reaps the process; its exit status, or -1 when it did not
    // end within the limit (it is killed then) or ended by a signal.
    int finish(std::chrono::milliseconds limit);

    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }

private:
    // One poll's worth of reading; false once both pipes are closed or the deadline passed.
    bool readSome(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int outputFd_ = -1;
    int errorFd_ = -1;
    std::string output_;
    std::string errors_;
};

// The lines of a text, without their ends; a last line without its end is kept as it stands.
std::vector<std::string> linesOf(const std::string& text);
