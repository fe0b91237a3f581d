// Runs a fuzz entry point once over every file named on the command line (folders are walked), so the normal
// build exercises the seed corpus without libFuzzer. A seed replay fails when no input reached the target's accept
// path; with --refused first, it fails when any input did (each target keeps inputs it must refuse, so a target
// that marks acceptance before its checks have judged the input is seen).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/FuzzAccept.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

struct Replay {
    bool refusedOnly = false;
    int inputs = 0;
    int accepted = 0;
    int failures = 0;

    void Run(const std::filesystem::path& path) {
        ++inputs;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            ++failures;
            return;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        g_fuzzInputAccepted = false;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        if (!g_fuzzInputAccepted) return;
        ++accepted;
        if (refusedOnly) std::fprintf(stderr, "%s must be refused, yet reached the accept path\n", path.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    Replay replay;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--refused") == 0) {
        replay.refusedOnly = true;
        first = 2;
    }
    for (int i = first; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) replay.Run(entry.path());
            }
        } else {
            replay.Run(arg);
        }
    }
    if (replay.inputs == 0) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    std::printf("%d inputs replayed, %d accepted\n", replay.inputs, replay.accepted);
    if (replay.failures != 0) return 1;
    if (replay.refusedOnly) return replay.accepted == 0 ? 0 : 1;
    if (replay.accepted == 0) {
        std::fprintf(stderr, "no seed input reached the target's accept path\n");
        return 1;
    }
    return 0;
}
