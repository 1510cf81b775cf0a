// Runs a fuzzer's entry point once on every file of the folders given, as a test does: a file
// the fuzzer once found trouble with stays in the corpus and is read by every build.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

int main(int argc, char** argv) {
    int files = 0;
    for (int argument = 1; argument < argc; ++argument) {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(argv[argument])) {
            if (entry.is_regular_file()) {
                paths.push_back(entry.path());
            }
        }
        for (const std::filesystem::path& path : paths) {
            std::ifstream file(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++files;
        }
    }
    std::printf("%d inputs read, every check held\n", files);
    return files > 0 ? 0 : 1;
}
