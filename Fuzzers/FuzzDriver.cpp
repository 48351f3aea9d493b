// Runs a fuzz target without libFuzzer: replays the seed inputs given on the
// command line (files or folders of files), then a bounded number of inputs
// mutated from them with a fixed random seed, so that every run is the same.
// A run that ends in a crash leaves the input that caused it in
// "fuzz-crash-input" in the working folder.
//
//     FuzzJsonParser [--runs N] [--seed S] [--max-length L] SEED...

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Replaces libFuzzer's own main for the target whose entry point is declared here: after the
// options are parsed, it installs handlers for fatal signals, loads the seeds, and hands over
// first the seeds and then mutated copies of them. Both kinds of input pass through run, which
// publishes the input's address in s_current_input for the length of the call, since a signal
// handler is given no other way to find it.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

struct Options {
    unsigned long long runs{10000};
    unsigned long long seed{1};
    // Limits mutated inputs only; seeds are replayed at full length. parse_options raises 0 to 1.
    size_t max_length{4096};
    std::vector<std::string> seed_paths;
};

// The input being run, for the crash handler.
Input const* s_current_input;

// Runs as a signal handler, perhaps after the heap was damaged, so it keeps to async-signal-safe
// calls such as open and write and allocates nothing. s_current_input is null outside run, and
// then no file is touched.
void save_current_input(int signal_number)
{
    if (s_current_input) {
        int fd = open("fuzz-crash-input", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            size_t written = 0;
            while (written < s_current_input->size()) {
                ssize_t result = write(fd, s_current_input->data() + written, s_current_input->size() - written);
                if (result <= 0)
                    break;
                written += static_cast<size_t>(result);
            }
            close(fd);
        }
        static char const note[] = "FuzzDriver: the crashing input is in fuzz-crash-input\n";
        (void)!write(STDERR_FILENO, note, sizeof(note) - 1);
    }
    // The signal is blocked while its handler runs, so the raised one waits until the handler
    // returns; with the default action restored, it then ends the process with the status of the
    // original signal.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install_crash_handlers()
{
    for (int signal_number : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP}) {
        struct sigaction action { };
        action.sa_handler = save_current_input;
        action.sa_flags = SA_RESETHAND;
        sigaction(signal_number, &action, nullptr);
    }
}

// Accepts the text only when strtoull stops at its very end: "64" passes, while "64k" leaves end
// at the k and empty text leaves it at the start. Overflow shows in errno, which strtoull never
// clears, hence the reset.
bool parse_number(char const* text, unsigned long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

bool parse_options(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        unsigned long long value = 0;
        bool const takes_value = argument == "--runs" || argument == "--seed" || argument == "--max-length";
        if (!takes_value) {
            options.seed_paths.push_back(argument);
            continue;
        }
        // The bounds test comes first, so ++i only steps onto an argument that exists; the loop
        // then carries on after the value.
        if (i + 1 >= argc || !parse_number(argv[++i], value)) {
            std::fprintf(stderr, "FuzzDriver: %s needs a number\n", argument.c_str());
            return false;
        }
        if (argument == "--runs")
            options.runs = value;
        else if (argument == "--seed")
            options.seed = value;
        else
            options.max_length = std::max<size_t>(1, value);
    }
    return true;
}

void add_seed_file(std::filesystem::path const& path, std::vector<Input>& seeds)
{
    std::ifstream file(path, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<Input> load_seeds(std::vector<std::string> const& paths)
{
    std::vector<Input> seeds;
    for (auto const& path : paths) {
        if (!std::filesystem::is_directory(path)) {
            add_seed_file(path, seeds);
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (auto const& entry : std::filesystem::directory_iterator(path)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
        // directory_iterator gives no fixed order, and mutations pick seeds by index, so without
        // sorting the same --seed could give different inputs.
        std::sort(files.begin(), files.end());
        for (auto const& file : files)
            add_seed_file(file, seeds);
    }
    return seeds;
}

class Mutator {
public:
    Mutator(unsigned long long seed, size_t max_length)
        : m_random(seed)
        , m_max_length(max_length)
    {
    }

    Input mutate(std::vector<Input> const& seeds)
    {
        Input input = seeds.empty() ? Input{} : seeds[below(seeds.size())];
        size_t const steps = 1 + below(8);
        for (size_t step = 0; step < steps; ++step)
            mutate_once(input, seeds);
        // A step may overshoot the limit, so the cut comes last: at 4095 of 4096 bytes, inserting
        // a 64-byte run gives 4159, which stops the copying in mutate_once and is trimmed here.
        if (input.size() > m_max_length)
            input.resize(m_max_length);
        return input;
    }

private:
    // Gives a value from 0 to bound - 1. A bound of 0 yields 0 instead of dividing by zero, and
    // draws nothing from the generator.
    size_t below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(m_random() % bound); }

    uint8_t interesting_byte()
    {
        // Bytes that matter to text formats: quotes, escapes, brackets,
        // separators, digits, controls and the edges of UTF-8.
        static constexpr uint8_t bytes[] = {'"', '\\', '[', ']', '{', '}', ',', ':', '-', '+', '.', 'e', 'u', '0', '9',
            ' ', '\t', '\n', 0x00, 0x1f, 0x7f, 0x80, 0xbf, 0xc0, 0xed, 0xf4, 0xff};
        return below(2) == 0 ? bytes[below(sizeof(bytes))] : static_cast<uint8_t>(m_random());
    }

    void mutate_once(Input& input, std::vector<Input> const& seeds)
    {
        switch (below(6)) {
        case 0:
            if (!input.empty())
                input[below(input.size())] = interesting_byte();
            break;
        case 1:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(below(input.size() + 1)), interesting_byte());
            break;
        case 2:
            if (!input.empty())
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(below(input.size())));
            break;
        case 3:
            if (!input.empty()) {
                // Repeating a run builds deep nesting and long tokens.
                size_t const start = below(input.size());
                size_t const length = 1 + below(std::min<size_t>(input.size() - start, 64));
                // Copied out first, because a vector may not insert a range of its own elements. A
                // single '[' with copies at 32 becomes 33 brackets.
                Input const run(input.begin() + static_cast<std::ptrdiff_t>(start), input.begin() + static_cast<std::ptrdiff_t>(start + length));
                size_t const copies = 1 + below(32);
                for (size_t i = 0; i < copies && input.size() < m_max_length; ++i)
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(start), run.begin(), run.end());
            }
            break;
        case 4:
            if (!seeds.empty()) {
                // Splices a piece of another seed in.
                auto const& other = seeds[below(seeds.size())];
                // An empty seed gives start 0 and length 0, so nothing is inserted.
                size_t const start = below(other.size());
                size_t const length = below(other.size() - start + 1);
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(below(input.size() + 1)),
                    other.begin() + static_cast<std::ptrdiff_t>(start), other.begin() + static_cast<std::ptrdiff_t>(start + length));
            }
            break;
        default:
            if (!input.empty())
                input.resize(below(input.size()));
            break;
        }
    }

    std::mt19937_64 m_random;
    size_t m_max_length;
};

void run(Input const& input)
{
    s_current_input = &input;
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    // Cleared before returning because a mutated input is a temporary of the caller's loop and
    // dies right after this call.
    s_current_input = nullptr;
}

}

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, options))
        return 2;
    install_crash_handlers();

    auto const seeds = load_seeds(options.seed_paths);
    for (auto const& seed : seeds)
        run(seed);

    // One Mutator serves the whole loop and its generator state carries on, so reaching a given
    // mutated input means making the ones before it too.
    Mutator mutator(options.seed, options.max_length);
    for (unsigned long long i = 0; i < options.runs; ++i)
        run(mutator.mutate(seeds));

    std::printf("FuzzDriver: %zu seed inputs and %llu mutated inputs ran clean\n", seeds.size(), options.runs);
    return 0;
}
