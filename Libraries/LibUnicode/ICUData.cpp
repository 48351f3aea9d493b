#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/udata.h>
#include <unicode/utypes.h>
#include <unistd.h>

// Finds ICU's common data file and hands it to ICU before anything else asks
// ICU for data. Runs during static initialisation, before the base library's
// own initialisers, so it keeps to fixed buffers and the C library.

namespace {

constexpr char DATA_FILE_NAME[] = U_ICUDATA_NAME ".dat";
constexpr size_t MAX_PATH_LENGTH = 4095;
constexpr size_t MAX_CANDIDATES = 5;

struct CandidatePath {
    char bytes[MAX_PATH_LENGTH + 1];
    size_t length;
};

class CandidateList {
public:
    // A path too long for a candidate, or one beyond the list's room, is
    // dropped.
    void add(char const* first, size_t first_length, char const* second = "", size_t second_length = 0)
    {
        if (m_count == MAX_CANDIDATES || first_length > MAX_PATH_LENGTH || second_length > MAX_PATH_LENGTH - first_length)
            return;
        auto& candidate = m_candidates[m_count++];
        std::memcpy(candidate.bytes, first, first_length);
        std::memcpy(candidate.bytes + first_length, second, second_length);
        candidate.length = first_length + second_length;
        candidate.bytes[candidate.length] = '\0';
    }

    // The installed layout keeps the data in share/ beside the program's
    // folder; a build folder keeps it beside the program.
    void add_beside(char const* path, size_t length)
    {
        char const* last_slash = static_cast<char const*>(memrchr(path, '/', length));
        if (!last_slash || last_slash == path)
            return;
        auto const directory_length = static_cast<size_t>(last_slash - path);
        static constexpr char installed[] = "/../share/Kelvo/icu/" U_ICUDATA_NAME ".dat";
        static constexpr char beside[] = "/" U_ICUDATA_NAME ".dat";
        add(path, directory_length, installed, sizeof(installed) - 1);
        add(path, directory_length, beside, sizeof(beside) - 1);
    }

    size_t count() const { return m_count; }
    CandidatePath const& operator[](size_t index) const { return m_candidates[index]; }

private:
    CandidatePath m_candidates[MAX_CANDIDATES];
    size_t m_count{0};
};

// The file's contents, mapped for the life of the process.
void const* map_data_file(char const* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status { };
    if (fstat(fd, &status) < 0 || status.st_size <= 0) {
        close(fd);
        return nullptr;
    }
    void* mapping = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    return mapping == MAP_FAILED ? nullptr : mapping;
}

[[noreturn]] void report_missing_data_file(CandidateList const& candidates)
{
    std::fprintf(stderr, "Unable to find the ICU data file %s. Looked for it at:\n", DATA_FILE_NAME);
    for (size_t i = 0; i < candidates.count(); ++i)
        std::fprintf(stderr, "    %s\n", candidates[i].bytes);
    std::fprintf(stderr, "Set TARNWICK_ICU_DATA to its path to use a file elsewhere.\n");
    std::abort();
}

}

extern "C" void load_icu_data(void)
{
    static CandidateList candidates;
    if (char const* environment = std::getenv("TARNWICK_ICU_DATA"))
        candidates.add(environment, std::strlen(environment));

    Dl_info module{};
    if (dladdr(reinterpret_cast<void*>(&load_icu_data), &module) != 0 && module.dli_fname && module.dli_fname[0] == '/') {
        auto const length = std::strlen(module.dli_fname);
        if (length <= MAX_PATH_LENGTH)
            candidates.add_beside(module.dli_fname, length);
    }

    char executable[MAX_PATH_LENGTH + 1];
    if (auto const length = readlink("/proc/self/exe", executable, MAX_PATH_LENGTH); length > 0)
        candidates.add_beside(executable, static_cast<size_t>(length));

    for (size_t i = 0; i < candidates.count(); ++i) {
        void const* data = map_data_file(candidates[i].bytes);
        if (!data)
            continue;
        UErrorCode status = U_ZERO_ERROR;
        udata_setCommonData(data, &status);
        if (U_FAILURE(status)) {
            std::fprintf(stderr, "Unable to use the ICU data file below: %s\n", u_errorName(status));
            std::fprintf(stderr, "    %s\n", candidates[i].bytes);
            std::abort();
        }
        status = U_ZERO_ERROR;
        udata_setFileAccess(UDATA_ONLY_PACKAGES, &status);
        return;
    }
    report_missing_data_file(candidates);
}

// Before every other static initialiser, which may already ask ICU for data.
[[gnu::constructor(101)]] static void load_icu_data_at_start_up() { load_icu_data(); }
