// Writes ICU's common data file from the copy linked into ICU's data library:
// Debian ships the data only as that library. Usage: WriteICUData <path>.

#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <unicode/utypes.h>

extern "C" char const U_ICUDATA_ENTRY_POINT[];

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path>\n", argv[0]);
        return 2;
    }

    Dl_info info{};
    ElfW(Sym)* symbol = nullptr;
    if (dladdr1(U_ICUDATA_ENTRY_POINT, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) == 0 || !symbol || symbol->st_size == 0) {
        std::fprintf(stderr, "%s: cannot find the size of ICU's linked data\n", argv[0]);
        return 1;
    }

    // Written beside the target and renamed, so that no program ever sees
    // half a file.
    std::string const partial = std::string{argv[1]} + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        std::perror(partial.c_str());
        return 1;
    }
    bool const written = std::fwrite(U_ICUDATA_ENTRY_POINT, 1, symbol->st_size, file) == symbol->st_size;
    if (std::fclose(file) != 0 || !written || std::rename(partial.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
