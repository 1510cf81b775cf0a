#include "measure/RecordingLoad.h"

#include "engine/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Big enough that the reads cost nothing beside the parsing, small enough for a lively progress bar.
constexpr std::size_t PieceSize = 1 << 20;
} // namespace

RecordingLoad::RecordingLoad(std::string path) : path_(std::move(path)) {
    thread_ = std::thread(&RecordingLoad::readFile, this);
}

RecordingLoad::~RecordingLoad() {
    stopping_ = true;
    thread_.join();
}

double RecordingLoad::progress() const {
    const std::uint64_t size = size_.load();
    return size == 0 ? 0.0 : static_cast<double>(done_.load()) / static_cast<double>(size);
}

RecordingLoad::Outcome RecordingLoad::take() {
    return std::move(outcome_);
}

void RecordingLoad::readFile() {
    try {
        outcome_.problem = read();
    } catch (const std::bad_alloc&) {
        // What was read so far is gone with the reader; the window keeps what it showed.
        outcome_.recording.reset();
        outcome_.problem = std::strerror(ENOMEM);
    }
    finished_.store(true, std::memory_order_release);
}

std::string RecordingLoad::read() {
    // Never waits to open: a FIFO with no writer would hold the thread, and the window with it.
    UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return std::strerror(EISDIR);
    }
    // A FIFO, a socket or a device may never end, or wait for ever for its next byte.
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file";
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
    RecordingReader reader;
    reader.expectBytes(size_);
    std::vector<char> piece(PieceSize);
    for (;;) {
        if (stopping_) {
            return {};
        }
        const ssize_t got = ::read(file.get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::strerror(errno);
        }
        if (got == 0) {
            break;
        }
        done_ += static_cast<std::uint64_t>(got);
        if (!reader.read({piece.data(), static_cast<std::size_t>(got)})) {
            break;
        }
    }
    if (!reader.finish()) {
        return "line " + std::to_string(reader.failure()->line) + ": " + reader.failure()->what;
    }
    outcome_.recording = reader.take();
    return {};
}
