// The manual's pages link to each other and to pictures by relative address; a renamed page or a
// missing picture would only show as an empty help window, so every link is checked here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so existence is checked separately.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Tag and attribute match in either case, but the names are stored as written, so looking one up
// is case-sensitive. The pattern contains a parenthesis followed by a quote, which is why the raw
// string needs its own delimiter.
std::set<std::string> Anchors(const std::string& html) {
    std::set<std::string> out;
    const std::regex name(R"re(<a\s+name="([^"]+)")re", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), name); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

TEST(Manual, EveryLinkAndPictureResolves) {
    const fs::path dir = ORV_HELP_DIR;
    ASSERT_TRUE(fs::exists(dir / "OrvHlp.htm")) << "the start page";
    ASSERT_TRUE(Anchors(ReadAll(dir / "AmnuCfg.htm")).count("Gate")) << "the GateSet editor's help link";
    const std::regex ref(R"re((href|src)="([^"]*)")re", std::regex::icase);
    int links = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".htm") continue;
        const std::string html = ReadAll(entry.path());
        for (auto it = std::sregex_iterator(html.begin(), html.end(), ref); it != std::sregex_iterator(); ++it) {
            // Group 1 is the attribute, group 2 the address.
            const std::string target = (*it)[2];
            ++links;
            EXPECT_EQ(target.find("://"), std::string::npos) << entry.path().filename() << ": " << target;
            const auto hash = target.find('#');
            // Without a "#" the position is npos and the whole target is the file.
            // "AmnuCfg.htm#Gate" splits into page and anchor; "#Gate" leaves the file empty and
            // means the page itself.
            const std::string file = target.substr(0, hash);
            const fs::path page = file.empty() ? entry.path() : dir / file;
            ASSERT_TRUE(fs::exists(page)) << entry.path().filename() << " links to missing " << target;
            if (hash != std::string::npos) {
                EXPECT_TRUE(Anchors(ReadAll(page)).count(target.substr(hash + 1)))
                    << entry.path().filename() << " links to missing anchor " << target;
            }
        }
    }
    // Without this, a pattern that matches nothing would pass.
    EXPECT_GT(links, 20);
}

}  // namespace
