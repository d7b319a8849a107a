// Every bundle picture the code names is in resources/ at scale 1 and 2. The code is read as
// text: each string literal ending in ".png" outside comments is a picture name. The test lists
// what is still missing per module; the kit's list must be empty.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/foundation/AppPaths.h"
#include "tests/support/TestSupport.h"

namespace {

// The string literals of C++ source that end in ".png", outside comments. A name with a format
// directive ("Effect%d.png") is made at run time and left out.
std::vector<std::string> pictureNames(std::string const& source)
{
    std::vector<std::string> names;
    auto keep = [&](std::string literal) {
        if (literal.size() > 4 && literal.ends_with(".png") && literal.find('%') == std::string::npos)
            names.push_back(std::move(literal));
    };
    std::size_t i = 0, n = source.size();
    while (i < n) {
        char c = source[i];
        if (c == '/' && i + 1 < n && source[i + 1] == '/') {
            i = source.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (c == '/' && i + 1 < n && source[i + 1] == '*') {
            i = source.find("*/", i + 2);
            if (i == std::string::npos)
                break;
            i += 2;
        } else if (c == 'R' && i + 1 < n && source[i + 1] == '"') {
            auto open = source.find('(', i + 2);
            if (open == std::string::npos)
                break;
            auto close = source.find(")" + source.substr(i + 2, open - i - 2) + "\"", open);
            if (close == std::string::npos)
                break;
            keep(source.substr(open + 1, close - open - 1));
            i = close + (open - i - 2) + 2;
        } else if (c == '"' || c == '\'') {
            std::string literal;
            ++i;
            while (i < n && source[i] != c && source[i] != '\n') {
                if (source[i] == '\\' && i + 1 < n)
                    ++i;
                literal += source[i++];
            }
            ++i;
            if (c == '"')
                keep(std::move(literal));
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            // Past a whole identifier or number, so that the R of "fooR" or a digit separator
            // (1'000) is not taken for the start of a literal.
            while (i < n && (std::isalnum(static_cast<unsigned char>(source[i])) || source[i] == '_' || source[i] == '\''))
                ++i;
        } else {
            ++i;
        }
    }
    return names;
}

TEST(BundlePicturesTest, NamesAreReadFromLiteralsOutsideComments)
{
    const struct {
        char const* source;
        std::vector<std::string> names;
    } kCases[] = {
        { R"(auto a = named("Knob.png");)", { "Knob.png" } },
        { R"(f("A.png", "B.png"); g("notes.txt");)", { "A.png", "B.png" } },
        { "// named(\"InComment.png\")\nnamed(\"After.png\");", { "After.png" } },
        { "/* \"Block.png\" */ x(\"Real.png\");", { "Real.png" } },
        { R"(name("Effect%d.png"); name("Frame.png.bak");)", {} },
        { R"(s = "say \"Quoted.png\""; t = "Next.png";)", { "Next.png" } },
        { "char q = '\"'; auto p = \"Char.png\";", { "Char.png" } },
        { "auto r = R\"x(Raw.png)x\"; int big = 1'000; auto z = \"Z.png\";", { "Raw.png", "Z.png" } },
        { R"(".png")", {} },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(pictureNames(c.source), c.names) << c.source;
}

// The module a source file belongs to: its top folder, or the two levels of platform/.
std::string moduleOf(std::filesystem::path const& relative)
{
    auto it = relative.begin();
    std::string module = it->string();
    if (module == "platform" && ++it != relative.end())
        module += "/" + it->string();
    return module;
}

bool inBundle(std::string const& name)
{
    std::string base = name.substr(0, name.size() - 4);
    return !foundation::AppPaths::pathForResource(base, "png").empty()
        && !foundation::AppPaths::pathForResource(base + "@2x", "png").empty();
}

TEST(BundlePicturesTest, EveryPictureTheCodeNamesIsInTheBundle)
{
    std::filesystem::path const root = testing_support::sourceDirectory();
    std::map<std::string, std::set<std::string>> used, missing; // by module
    for (char const* top : { "platform", "core", "kit", "camera", "gallery", "viewer", "editor", "sharing", "app" }) {
        if (!std::filesystem::is_directory(root / top))
            continue;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(root / top)) {
            auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            auto module = moduleOf(std::filesystem::relative(entry.path(), root));
            for (auto const& name : pictureNames(text.str())) {
                used[module].insert(name);
                if (!inBundle(name))
                    missing[module].insert(name);
            }
        }
    }
    for (auto const& [module, names] : missing) {
        std::string list;
        for (auto const& name : names)
            list += (list.empty() ? "" : ", ") + name;
        std::cout << "still missing in " << module << ": " << list << "\n";
    }
    std::set<std::string> const kit { "SpinnerBg.png", "ProgressBWBg.png", "ProgressBW.png", "CamVideoSwitchBg.png",
        "CamVideoSwitchThumb.png", "CamVideoSwitchVideo.png", "CamVideoSwitchPhoto.png", "Spacer.png", "switchBlueBg.png" };
    for (auto const& name : kit)
        EXPECT_TRUE(used["kit"].contains(name)) << name << " not found in the kit's code: the reading missed it";
    EXPECT_EQ(missing["kit"], std::set<std::string> {});
}

} // namespace
