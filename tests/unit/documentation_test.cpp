// The documents against the program and against each other: the README and
// every page of docs/ (the manual page's source, colortracker.1.md, the
// reference, among them). The hue range they state is the one the settings
// take (trackerLimits.h); the manual quotes the line key p logs with a file
// source; every relative link names a file that exists and, with an anchor,
// a heading of that file. The texts are read with their white space folded,
// as a reader sees wrapped lines; links are read outside code, where a
// renderer makes them.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReadFile.h"
#include "ofFixedTexts.h"
#include "trackerLimits.h"

namespace {
namespace fs = std::filesystem;

const fs::path sourceDirectory = COLORTRACKER_SOURCE_DIR;
const char* const manualPage = "docs/colortracker.1.md";

// README.md and docs/*.md, as paths from the source folder, sorted.
std::vector<std::string> documents() {
    std::vector<std::string> found = {"README.md"};
    for (const fs::directory_entry& entry : fs::directory_iterator(sourceDirectory / "docs"))
        if (entry.path().extension() == ".md") found.push_back("docs/" + entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

std::string foldedText(const std::string& document) {
    const std::string text = readFile((sourceDirectory / document).string());
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The lines of `markdown` outside fenced code blocks (a fence may be
// indented, in a list).
std::vector<std::string> linesOutsideCode(const std::string& markdown) {
    std::vector<std::string> kept;
    bool inBlock = false;
    std::istringstream lines(markdown);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        const bool fence = indent != std::string::npos && line.compare(indent, 3, "```") == 0;
        if (fence) inBlock = !inBlock;
        if (!fence && !inBlock) kept.push_back(line);
    }
    return kept;
}

// The anchors a renderer gives the headings of `markdown`, as GitHub makes
// them: lower case, only letters, digits, '-', '_' and blanks kept, blanks
// made '-', and "-1", "-2" after a heading's second and later copies.
std::set<std::string> headingAnchors(const std::string& markdown) {
    std::set<std::string> anchors;
    const std::regex heading("#{1,6} +(.*?)[ #]*");
    for (const std::string& line : linesOutsideCode(markdown)) {
        std::smatch match;
        if (!std::regex_match(line, match, heading)) continue;
        std::string anchor;
        for (const char c : match[1].str()) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80)
                anchor += static_cast<char>(std::tolower(u));
            else if (c == ' ')
                anchor += '-';
        }
        std::string unique = anchor;
        for (int copy = 1; anchors.count(unique) != 0; ++copy) unique = anchor + "-" + std::to_string(copy);
        anchors.insert(unique);
    }
    return anchors;
}

// Each relative link of `markdown`, a document in `folder`, that does not
// resolve: its target, with the reason.
std::vector<std::string> brokenLinks(const fs::path& folder, const std::string& markdown) {
    std::vector<std::string> broken;
    std::string text;
    for (const std::string& line : linesOutsideCode(markdown)) text += line + '\n';
    // Inline code is no link either: `[route blob lost]` in a recipe, say.
    text = std::regex_replace(text, std::regex("`[^`\n]*`"), "");
    const std::regex link("\\]\\(<?([^()<>\\s]*)>?(?:\\s+\"[^\"]*\")?\\)");
    for (std::sregex_iterator match(text.begin(), text.end(), link), end; match != end; ++match) {
        const std::string target = (*match)[1].str();
        if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
        const std::size_t hash = target.find('#');
        const std::string path = target.substr(0, hash);
        const fs::path file = path.empty() ? fs::path() : folder / path;
        if (!path.empty() && !fs::exists(file)) {
            broken.push_back(target + ": no such file");
            continue;
        }
        if (hash == std::string::npos) continue;
        const std::string anchor = target.substr(hash + 1);
        const std::string linked = path.empty() ? markdown : readFile(file.string());
        if (headingAnchors(linked).count(anchor) == 0) broken.push_back(target + ": no such heading");
    }
    return broken;
}

TEST(Documentation, EveryHueRangeEndsAtTheSettingsLimit) {
    // "Hue runs from 0 to 180", "hue 0-180", "hue (0-180)", "hue half-width up / down (0 to 180)".
    const std::regex hueRange("[Hh]ue[^.]{0,60}?\\b0(?:-| to )(\\d+)");
    for (const std::string& document : documents()) {
        SCOPED_TRACE(document);
        const std::string text = foldedText(document);
        ASSERT_FALSE(text.empty());
        int ranges = 0;
        for (std::sregex_iterator range(text.begin(), text.end(), hueRange), end; range != end; ++range, ++ranges) {
            EXPECT_EQ((*range)[1].str(), std::to_string(trackerHueLimit)) << "in \"" << range->str() << "\"";
        }
        if (document == manualPage) {
            EXPECT_GE(ranges, 3);
        }
    }
}

TEST(Documentation, KeyPWithAFileSourceIsDescribedByTheLineItLogs) {
    EXPECT_NE(foldedText(manualPage).find(std::string("\"") + ofFixedText::videoSettingsNotImplemented + "\""),
              std::string::npos);
}

TEST(Documentation, EveryRelativeLinkNamesAFileAndAHeadingThatExist) {
    for (const std::string& document : documents()) {
        SCOPED_TRACE(document);
        const fs::path path = sourceDirectory / document;
        EXPECT_EQ(brokenLinks(path.parent_path(), readFile(path.string())), std::vector<std::string>{});
    }
}

TEST(Documentation, TheLinkCheckFindsWhatIsBrokenAndOnlyThat) {
    struct Case {
        const char* name;
        const char* markdown;
        std::vector<std::string> broken;
    };
    const Case cases[] = {
        {"a file and a heading that exist", "See [keys](docs/colortracker.1.md#keys).\n", {}},
        {"a heading of several words", "[lock](docs/cameras.md#locking-the-light)\n", {}},
        {"a heading of this document", "# Two words\n[here](#two-words)\n", {}},
        {"a second heading of the same words", "# A\n# A\n[second](#a-1)\n", {}},
        {"a file that is not there", "[gone](docs/gone.md)\n", {"docs/gone.md: no such file"}},
        {"a heading that is not there", "[keys](docs/colortracker.1.md#no-such-section)\n",
         {"docs/colortracker.1.md#no-such-section: no such heading"}},
        {"a heading of this document that is not there", "# One\n[there](#two)\n", {"#two: no such heading"}},
        {"an image that is not there", "![shot](docs/gone.png)\n", {"docs/gone.png: no such file"}},
        {"a link in a code block is not one", "```\n[x](gone.md)\n```\n", {}},
        {"nor one in inline code", "`[x](gone.md)`\n", {}},
        {"a web address is not checked", "[web](https://example.org/gone.md)\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brokenLinks(sourceDirectory, c.markdown), c.broken);
    }
}
} // namespace
