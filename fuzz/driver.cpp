// Standalone runner for the libFuzzer entry points, for compilers without libFuzzer:
//   fuzz_<name> FILE...   runs each file once (reproducing a saved failure)
//   fuzz_<name>           runs KELVRA_FUZZ_RUNS (default 20000) mutated inputs from a fixed
//                         random seed (KELVRA_FUZZ_SEED), so every run sees the same inputs.
// When an input aborts or trips a sanitizer, it is written to <program>.crash first.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_seeds.h"
#include "mutator.h"
#include "util/parse_int.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Present only in sanitizer builds; called before a sanitizer ends the process.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*)(void));

namespace {

constexpr std::size_t kMaxInputSize = 8192;

// Read from the signal handler, so plain data only.
std::string_view currentInput;
std::string crashPath;

void saveCurrentInput() {
    const int fd = ::open(crashPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    std::size_t done = 0;
    while (done < currentInput.size()) {
        const auto n = ::write(fd, currentInput.data() + done, currentInput.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    constexpr std::string_view kNote = "fuzz: failing input saved\n";
    [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, kNote.data(), kNote.size());
}

void onFatalSignal(int signal) {
    saveCurrentInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void saveInputsOnFailure(const char* program) {
    crashPath = std::string(program) + ".crash";
    std::signal(SIGABRT, onFatalSignal);
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(saveCurrentInput);
    } else {
        // Without sanitizers nothing else reports a wild access.
        std::signal(SIGSEGV, onFatalSignal);
        std::signal(SIGBUS, onFatalSignal);
    }
}

// The target gets a heap copy of exactly the input's size, as under libFuzzer, so the address
// sanitizer sees a read one byte past the end.
void runOne(std::string_view input) {
    currentInput = input;
    const auto copy = std::make_unique<std::uint8_t[]>(input.size());
    std::copy(input.begin(), input.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), input.size());
}

template <typename T>
std::optional<T> fromEnvironment(const char* name, T fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr)
        return fallback;
    auto value = kelvra::parseDecimal<T>(text);
    if (!value || *value < 0) {
        std::fprintf(stderr, "%s must be a non-negative integer\n", name);
        return std::nullopt;
    }
    return value;
}

int runFiles(int count, char** paths) {
    for (int i = 0; i < count; ++i) {
        std::ifstream file(paths[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", paths[i]);
            return 2;
        }
        const std::string input{std::istreambuf_iterator<char>(file), {}};
        runOne(input);
        std::printf("%s: ok (%zu bytes)\n", paths[i], input.size());
    }
    return 0;
}

int runMutations() {
    const auto runs = fromEnvironment<std::int64_t>("KELVRA_FUZZ_RUNS", 20000);
    const auto seed = fromEnvironment<std::int64_t>("KELVRA_FUZZ_SEED", 1);
    if (!runs || !seed)
        return 2;
    auto seeds = kelvra::fuzz::seeds();
    for (const auto& input : seeds.inputs)
        runOne(input);
    kelvra::fuzz::Mutator mutator(std::move(seeds), static_cast<std::uint64_t>(*seed),
                                  kMaxInputSize);
    for (std::int64_t i = 0; i < *runs; ++i)
        runOne(mutator.next());
    std::printf("fuzz: %lld mutated inputs, seed %lld: ok\n", static_cast<long long>(*runs),
                static_cast<long long>(*seed));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    saveInputsOnFailure(argv[0]);
    if (argc > 1)
        return runFiles(argc - 1, argv + 1);
    return runMutations();
}
