// The README and the manual page against the program: the hue range they
// state is the one the settings take (trackerLimits.h), and the line they
// quote for key p with a file source is the one the program logs. Both are
// read with their white space folded, as a reader sees wrapped lines.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "ReadFile.h"
#include "ofFixedTexts.h"
#include "trackerLimits.h"

namespace {
const char* const documents[] = {"README.md", "docs/colortracker.1.md"};

std::string foldedText(const std::string& document) {
    const std::string text = readFile(std::string(COLORTRACKER_SOURCE_DIR) + "/" + document);
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

TEST(Documentation, EveryHueRangeEndsAtTheSettingsLimit) {
    // "Hue runs from 0 to 180", "hue 0-180", "hue (0-180)", "hue half-width up / down (0 to 180)".
    const std::regex hueRange("[Hh]ue[^.]{0,60}?\\b0(?:-| to )(\\d+)");
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        const std::string text = foldedText(document);
        ASSERT_FALSE(text.empty());
        int ranges = 0;
        for (std::sregex_iterator range(text.begin(), text.end(), hueRange), end; range != end; ++range, ++ranges)
            EXPECT_EQ((*range)[1].str(), std::to_string(trackerHueLimit)) << "in \"" << range->str() << "\"";
        EXPECT_GE(ranges, 3);
    }
}

TEST(Documentation, KeyPWithAFileSourceIsDescribedByTheLineItLogs) {
    for (const char* document : documents) {
        EXPECT_NE(foldedText(document).find(std::string("\"") + ofFixedText::videoSettingsNotImplemented + "\""),
                  std::string::npos)
            << document;
    }
}
} // namespace
