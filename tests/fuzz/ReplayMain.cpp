// Runs a fuzz target over every file of the folders given on the command line (and over a few
// built-in inputs), without libFuzzer. A crash or sanitizer report fails the test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
void Run(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
}  // namespace

int main(int argc, char** argv) {
    const std::string builtIn[] = {"",
                                   "\n",
                                   "\r\n\r\n",
                                   std::string(1, '\0'),
                                   std::string(4096, '('),
                                   std::string(70000, 'x'),
                                   "\xff\xfe\x00\x01"};
    for (const auto& input : builtIn) Run(input);
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_directory(argv[i], ec)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            Run(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            ++files;
        }
    }
    std::printf("replayed %zu corpus files\n", files);
    return 0;
}
