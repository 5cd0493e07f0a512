// Writes the LV2 description (manifest.ttl, dsp.ttl) of a freshly linked plug-in library, as the
// build's last step for the LV2 bundle.
//
// The framework describes a plug-in by loading it and asking it; a loaded plug-in behaves as on a
// first start in a host, which creates the user's key and takes a sound code from it. The builder's
// own identity must not be touched by a build, so the plug-in runs here with a home and
// configuration folders of its own that are deleted afterwards. The framework's text is then
// corrected (see TurtleCorrections.h) and replaced whole, never half-written.

#include "TurtleCorrections.h"

#include <lv2/core/lv2.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

constexpr const char* toolName = "kivo lv2 description";

// The framework's plug-ins answer this extension with a function that writes their description
// next to the library it is given.
constexpr const char* describeExtension = "https://lv2-extensions.juce.com/turtle_recall";
struct DescribeExtension
{
    int (*describe) (const char* libraryPath);
};

int fail (const std::string& message)
{
    std::cerr << toolName << ": " << message << '\n';
    return 1;
}

/** A home of its own for the plug-in while it describes itself; gone when this goes. */
class ScratchHome
{
public:
    ScratchHome()
    {
        auto pattern = (fs::temp_directory_path() / "kivo-lv2-describe-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            return;
        folder = pattern;
        ::setenv ("HOME", folder.c_str(), 1);
        for (const auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        {
            const auto place = folder / variable;
            fs::create_directory (place);
            ::setenv (variable, place.c_str(), 1);
        }
    }

    ~ScratchHome()
    {
        std::error_code ignored;
        if (! folder.empty())
            fs::remove_all (folder, ignored);
    }

    ScratchHome (const ScratchHome&) = delete;
    ScratchHome& operator= (const ScratchHome&) = delete;

    bool ready() const { return ! folder.empty(); }

private:
    fs::path folder;
};

int describePlugin (const fs::path& library)
{
    auto* handle = ::dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return fail (std::string ("cannot load ") + library.string() + ": " + ::dlerror());

    const auto descriptorOf = reinterpret_cast<LV2_Descriptor_Function> (::dlsym (handle, "lv2_descriptor"));
    const auto* descriptor = descriptorOf != nullptr ? descriptorOf (0) : nullptr;
    const auto* extension = descriptor != nullptr && descriptor->extension_data != nullptr
                                ? static_cast<const DescribeExtension*> (descriptor->extension_data (describeExtension))
                                : nullptr;
    if (extension == nullptr || extension->describe == nullptr)
        return fail (library.string() + " offers no way to describe itself");

    // The library stays loaded: the framework's threads and statics end with the process.
    if (extension->describe (library.c_str()) != 0)
        return fail (library.string() + " could not write its description");
    return 0;
}

template <typename Correction>
int correctFile (const fs::path& file, Correction correction)
{
    std::ifstream in (file, std::ios::binary);
    if (! in)
        return fail ("cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();

    const auto corrected = correction (text.str());
    if (const auto* refusal = std::get_if<kivo::lv2::Refusal> (&corrected))
        return fail (file.string() + ": " + refusal->message);

    auto temporary = file;
    temporary += ".new";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << std::get<std::string> (corrected);
        if (! out.flush())
            return fail ("cannot write " + temporary.string());
    }
    std::error_code error;
    fs::rename (temporary, file, error);
    if (error)
        return fail ("cannot replace " + file.string() + ": " + error.message());
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <plug-in library inside its .lv2 bundle>\n";
        return 2;
    }

    std::error_code error;
    const auto library = fs::absolute (argv[1], error);
    if (error || ! fs::is_regular_file (library))
        return fail (std::string ("no plug-in library at ") + argv[1]);

    {
        const ScratchHome home;
        if (! home.ready())
            return fail ("cannot make a temporary home folder");
        if (const auto status = describePlugin (library); status != 0)
            return status;
    }

    const auto bundle = library.parent_path();
    if (const auto status = correctFile (bundle / "dsp.ttl", kivo::lv2::correctPluginDescription); status != 0)
        return status;
    return correctFile (bundle / "manifest.ttl", kivo::lv2::correctManifest);
}
