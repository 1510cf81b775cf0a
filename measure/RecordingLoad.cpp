/*
 * Reads a file in pieces on its own thread and feeds them to a RecordingReader, while the owner
 * polls progress and finished. Each way out of readFile goes through finish, which publishes
 * outcome_ by setting finished_; take may be called only after finished() has returned true.
 */
#include "measure/RecordingLoad.h"

#include "engine/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    cancel();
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
    const auto finish = [this](std::string problem) {
        // The outcome must be complete before the release store: a thread that sees finished_ set
        // through the acquire load then sees all of it, without a lock.
        outcome_.problem = std::move(problem);
        finished_.store(true, std::memory_order_release);
    };
    UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        finish(std::strerror(errno));
        return;
    }
    // A directory can be opened read-only, so it has to be refused here by name of the error.
    if (S_ISDIR(status.st_mode)) {
        finish(std::strerror(EISDIR));
        return;
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
    RecordingReader reader;
    reader.expectBytes(size_);
    std::vector<char> piece(PieceSize);
    for (;;) {
        if (cancelled_) {
            outcome_.cancelled = true;
            finish({});
            return;
        }
        const ssize_t got = ::read(file.get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            finish(std::strerror(errno));
            return;
        }
        if (got == 0) {
            break;
        }
        done_ += static_cast<std::uint64_t>(got);
        // A refused line ends the reading early; reader.finish() below then returns false as well,
        // and its failure becomes the problem text.
        if (!reader.read({piece.data(), static_cast<std::size_t>(got)})) {
            break;
        }
    }
    if (!reader.finish()) {
        finish("line " + std::to_string(reader.failure()->line) + ": " + reader.failure()->what);
        return;
    }
    outcome_.recording = reader.take();
    finish({});
}
