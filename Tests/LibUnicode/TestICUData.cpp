/*
 * Runs a copied probe program against small folder trees, to pin down which ICU data file its
 * loader picks, when it gives up and what it then prints. Each test builds its own
 * ProbeInstallation, fills the candidate paths it needs and only then calls run(), since the probe
 * looks for its data while it runs. TARNWICK_ICU_DATA is set or removed for each run, and the
 * result is judged by exit status or signal and by output.
 */
#include <RunProgram.h>
#include <Tests/LibCore/TemporaryDirectory.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr char data_file_name[] = "icudt72l.dat";

// A copy of the probe in <root>/bin/, so that the folders it looks in are
// the test's own.
class ProbeInstallation {
public:
    ProbeInstallation()
    {
        std::filesystem::create_directories(bin());
        std::filesystem::copy_file(ICU_DATA_PROBE, program());
    }

    std::string bin() const { return m_root.file("bin"); }
    std::string program() const { return bin() + "/probe"; }
    std::string file(std::string const& name) const { return m_root.file(name); }

    // A symlink keeps its target as written, so a relative ICU_DATA_FILE would be resolved from
    // the link's folder. create_symlink() throws when the path exists, so each path can be filled
    // once per installation.
    void link_data(std::string const& path) const
    {
        std::filesystem::create_directories(std::filesystem::path{path}.parent_path());
        std::filesystem::create_symlink(ICU_DATA_FILE, path);
    }
    void write(std::string const& path, std::string const& contents) const
    {
        std::filesystem::create_directories(std::filesystem::path{path}.parent_path());
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before a probe can read it. Empty contents still create a file of zero bytes.
        std::ofstream(path, std::ios::binary) << contents;
    }

    // No value removes the variable, so that an inherited one cannot change the result; an empty
    // string sets it to nothing, which is a case of its own.
    TestSupport::ChildOutcome run(std::optional<std::string> const& environment) const
    {
        return run_program({program()}, [&] {
            if (environment)
                setenv("TARNWICK_ICU_DATA", environment->c_str(), 1);
            else
                unsetenv("TARNWICK_ICU_DATA");
        });
    }

private:
    TemporaryDirectory m_root;
};

constexpr char garbage[] = "not the data of ICU, but long enough to be read as its header";

}

// What a candidate path holds.
enum class File {
    None,
    Data,
    Garbage,
    Empty,
};

TEST(ICUData, TheFirstUsableCandidateIsUsed)
{
    struct Case {
        char const* what;
        std::optional<std::string> environment; // relative to the root
        // Must be None for an empty variable, which gives no path to place a file at.
        File environment_file;
        File beside;    // bin/icudt72l.dat
        File installed; // share/Kelvo/icu/icudt72l.dat
    };
    Case const cases[] = {
        {"the environment's file wins over a broken one beside the program", "data/mine.dat", File::Data, File::Garbage, File::None},
        {"a missing file in the environment is passed over", "data/missing.dat", File::None, File::Data, File::None},
        {"an empty file in the environment is passed over", "data/empty.dat", File::Empty, File::Data, File::None},
        {"an empty environment variable is passed over", "", File::None, File::Data, File::None},
        {"share/Kelvo/icu/ one folder up comes before the program's folder", {}, File::None, File::Garbage, File::Data},
        {"the program's folder", {}, File::None, File::Data, File::None},
    };
    for (auto const& c : cases) {
        // A new root for each case, so that files placed for one are no candidates in the next.
        ProbeInstallation const installation;
        auto const place = [&](std::string const& path, File file) {
            switch (file) {
            case File::None:
                break;
            case File::Data:
                installation.link_data(path);
                break;
            case File::Garbage:
                installation.write(path, garbage);
                break;
            case File::Empty:
                installation.write(path, "");
                break;
            }
        };
        std::optional<std::string> environment;
        if (c.environment) {
            // Putting the root in front of an empty value would turn it into a path, and the empty
            // variable would go untested.
            environment = c.environment->empty() ? "" : installation.file(*c.environment);
            place(*environment, c.environment_file);
        }
        place(installation.bin() + "/" + data_file_name, c.beside);
        // With garbage beside the program and data here, exit status 0 proves that this path is
        // tried first: a file that ICU refuses ends in SIGABRT.
        place(installation.file("share/Kelvo/icu/") + data_file_name, c.installed);

        auto const outcome = installation.run(environment);
        EXPECT_EQ(outcome.exit_status, 0) << c.what << "\n"
                                          << outcome.standard_error;
        EXPECT_EQ(outcome.standard_output, "STRASSE\n") << c.what;
    }
}

TEST(ICUData, AFileICURefusesStopsTheProgram)
{
    ProbeInstallation const installation;
    auto const path = installation.file("data/garbage.dat");
    installation.write(path, garbage);
    // A usable file waits beside the program, so the abort shows that the loader does not fall
    // back to it once ICU has refused an earlier candidate.
    installation.link_data(installation.bin() + "/" + data_file_name);

    auto const outcome = installation.run(path);
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_EQ(outcome.standard_output, "");
    EXPECT_EQ(outcome.standard_error, "Unable to use the ICU data file below: U_INVALID_FORMAT_ERROR\n    " + path + "\n");
}

TEST(ICUData, WithoutAFileEveryCandidateIsListed)
{
    ProbeInstallation const installation;
    auto const missing = installation.file("nowhere.dat");
    auto const outcome = installation.run(missing);
    EXPECT_EQ(outcome.signal, SIGABRT);
    // The environment's path, then the folders of the module that holds the
    // loader and of the executable, here one and the same program.
    auto const installed = "    " + installation.bin() + "/../share/Kelvo/icu/" + data_file_name + "\n";
    auto const beside = "    " + installation.bin() + "/" + data_file_name + "\n";
    // The loader prints its paths unresolved, so the expected text keeps the "/../" after bin().
    EXPECT_EQ(outcome.standard_error,
        std::string{"Unable to find the ICU data file "} + data_file_name + ". Looked for it at:\n    " + missing + "\n"
            + installed + beside + installed + beside + "Set TARNWICK_ICU_DATA to its path to use a file elsewhere.\n");
}
