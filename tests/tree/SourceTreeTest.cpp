/*
 * Two tests run the SourceTree helpers over the real source folder and fail when its paths clash
 * or its Markdown links break. The others give the same helpers small inputs with known answers,
 * which shows that the helpers do find what the first two look for. Trees made up for a test live
 * in a TestFolder of its own.
 */
#include "SourceTree.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace ridgemark::testing;

namespace {

// RIDGEMARK_SOURCE_DIR is a macro that has to be defined when this file is compiled.
const fs::path kSourceRoot = RIDGEMARK_SOURCE_DIR;

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items)
        text += item + "\n";
    return text;
}

}  // namespace

TEST(SourceTree, NoTwoPathsDifferOnlyInCase)
{
    const auto paths = sourcePaths(kSourceRoot);
    // A wrong folder with few files would hold no clashes and pass, so a minimum size is required
    // before the result counts.
    ASSERT_GT(paths.size(), 100u) << "the tree was not found at " << kSourceRoot;
    // ADD_FAILURE lets the test go on, so one run reports every clash.
    for (const auto& clash : pathsDifferingOnlyInCase(paths))
        ADD_FAILURE() << "a file system that ignores case cannot hold these side by side:\n" << joined(clash);
}

TEST(SourceTree, EveryLinkBetweenTheDocumentsResolves)
{
    int documents = 0;
    for (const fs::path& path : sourcePaths(kSourceRoot)) {
        if (path.extension() != ".md")
            continue;
        ++documents;
        // sourcePaths gives relative paths, so the root is put back in front.
        const auto broken = brokenLinks(kSourceRoot / path);
        EXPECT_TRUE(broken.empty()) << joined(broken);
    }
    // With no document found, the loop would check nothing and the test would still pass.
    EXPECT_GE(documents, 1);
}

TEST(SourceTree, PathsDifferingOnlyInCaseAreFound)
{
    // Only the first two fold to the same text. "Docs/a.md" and "docs/b.md" differ in the file
    // name as well, and the last main.cpp lies in another folder.
    const std::vector<fs::path> paths{"src/shell/Main.cpp", "src/shell/main.cpp", "src/shell/Main.h",
                                      "Docs/a.md",          "docs/b.md",          "tests/soak/main.cpp"};
    const auto clashes = pathsDifferingOnlyInCase(paths);
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_EQ(clashes[0], (std::vector<std::string>{"src/shell/Main.cpp", "src/shell/main.cpp"}));
    // Folders clash too: "Docs" and "docs" are one folder there.
    EXPECT_EQ(pathsDifferingOnlyInCase({"Docs", "docs"}).size(), 1u);
}

TEST(SourceTree, BuildTreesAndVersionControlAreNotPartOfTheTree)
{
    TestFolder folder;
    folder.write("README.md", "# R\n");
    fs::create_directories(folder / ".git/objects");
    folder.write(".git/objects/X", "");
    fs::create_directories(folder / "build/bin");
    // This file is what makes "build" a build tree; the folder's name plays no part.
    folder.write("build/CMakeCache.txt", "");
    folder.write("build/bin/readme.md", "");
    EXPECT_EQ(sourcePaths(folder.path()), (std::vector<fs::path>{"README.md"}));
}

TEST(SourceTree, HeadingAnchors)
{
    // The backticks, comma, parentheses and colon vanish, while underscores and the UTF-8 letters
    // stay.
    const std::pair<const char*, const char*> cases[] = {
        {"The two commands", "the-two-commands"},
        {"Speed of the batch search", "speed-of-the-batch-search"},
        {"Calling Ridgemark from the office system", "calling-ridgemark-from-the-office-system"},
        {"`RIDGEMARK_MESSAGES` and the error stream", "ridgemark_messages-and-the-error-stream"},
        {"Desks, servers (and packages)", "desks-servers-and-packages"},
        {"Exit status 1: what it means", "exit-status-1-what-it-means"},
        {"Instalação", "instalação"},
    };
    for (const auto& [heading, anchor] : cases)
        EXPECT_EQ(headingAnchor(heading), anchor) << heading;
}

TEST(SourceTree, BrokenLinksAreFoundAndGoodOnesPass)
{
    TestFolder folder;
    fs::create_directories(folder / "docs");
    // The repeated heading gets the anchors "a-desk" and "a-desk-1", and the README below links to
    // both.
    folder.write("docs/install.md", "# Installing\n\n## A desk\n\n## A desk\n");
    folder.write("README.md",
                 "# Ridgemark\n"
                 "[install](docs/install.md) [desk](docs/install.md#a-desk) [second](docs/install.md#a-desk-1)\n"
                 "[here](#ridgemark) [folder](docs) [site](https://example.com/x) [mail](mailto:a@b)\n"
                 "`[not a link](nowhere.md)`\n"
                 "```\n[not a link either](nowhere.md)\n```\n"
                 "[gone](docs/settings.md)\n"
                 "[no such heading](docs/install.md#a-server)\n"
                 "[no such heading here](#installing)\n");
    const auto broken = brokenLinks(folder / "README.md");
    ASSERT_EQ(broken.size(), 3u) << joined(broken);
    EXPECT_NE(broken[0].find("README.md:8: (docs/settings.md) names nothing"), std::string::npos) << broken[0];
    EXPECT_NE(broken[1].find("README.md:9: (docs/install.md#a-server) names a heading that install.md does not have"),
              std::string::npos)
        << broken[1];
    // "installing" is a heading of install.md, not of the README, so a bare anchor must be looked
    // up in its own document.
    EXPECT_NE(broken[2].find("README.md:10: (#installing)"), std::string::npos) << broken[2];
}
