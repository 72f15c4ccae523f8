// Compiled into every test program: gives the process a runtime folder of
// its own before any test runs.
//
// Named mutexes and the single-instance guard live in the user's runtime
// folder, so the test programs that CTest runs side by side would otherwise
// share them: one test's model mutex held by another test's process makes a
// worker that retries by the (standing) test clock wait for ever. A child a
// test starts inherits the folder, so the two still meet on the same names.
// Test support only; never linked into a product target.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* kMarker = "VELMORA_OWN_RUNTIME_FOLDER";

struct TOwnRuntimeFolder {
    std::string made;

    TOwnRuntimeFolder()
    {
        // A child of a test keeps its parent's folder.
        if (std::getenv(kMarker) != nullptr)
            return;
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        std::string pattern = (ec ? std::filesystem::path("/tmp") : base).string() + "/velmora-run-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return;  // the shared folder then, as before
        made = pattern;
        ::setenv("XDG_RUNTIME_DIR", made.c_str(), 1);
        ::setenv(kMarker, made.c_str(), 1);
    }
    ~TOwnRuntimeFolder()
    {
        if (made.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    }
};

TOwnRuntimeFolder g_ownRuntimeFolder;

}  // namespace
