// The table of error sites against the code that raises them: every site::
// name the sources use has its place and words in the table, and every
// site in the table is raised somewhere (a site nobody raises would tell a
// person about a failure that cannot happen).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/error_sites.h"

namespace {

namespace fs = std::filesystem;

bool in_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// site::NAME as the raising code spells it, in zuk's own folders.
std::set<std::string> site_names_raised() {
  const fs::path root = ZUK_SOURCE_DIR;
  std::set<std::string> names;
  for (const char* folder : {"core", "host", "signal", "spectrum", "runs"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& p = entry.path();
      if (p.extension() != ".cpp" && p.extension() != ".h") continue;
      if (p.filename() == "error_sites.h") continue;  // the table itself
      std::ifstream in(p);
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      const std::string use = "site::";
      for (std::size_t at = s.find(use); at != std::string::npos; at = s.find(use, at + 1)) {
        std::size_t end = at + use.size();
        while (end < s.size() && in_name(s[end])) ++end;
        if (end > at + use.size()) names.insert(s.substr(at + use.size(), end - at - use.size()));
      }
    }
  }
  return names;
}

TEST(ErrorSites, EverySiteRaisedHasWordsAndEveryListedSiteIsRaised) {
  const std::set<std::string> raised = site_names_raised();
  ASSERT_FALSE(raised.empty());
  std::set<std::string> listed;
  for (const zuk::ErrorSite& s : zuk::ERROR_SITES) {
    listed.insert(std::string(s.name));
    EXPECT_FALSE(s.words.empty()) << s.name;
    EXPECT_EQ(zuk::find_error_site(s.place), &s) << s.name;
    EXPECT_TRUE(raised.count(std::string(s.name))) << s.name << " is listed but never raised";
  }
  for (const std::string& name : raised) EXPECT_TRUE(listed.count(name)) << name << " is raised but not listed";
}

TEST(ErrorSites, LookupByPlace) {
  const zuk::ErrorSite* step = zuk::find_error_site({2, 7});
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->name, "STEP_TOO_SMALL");
  EXPECT_EQ(step->words, "the frame step is less than 1/1024 of a sample period");
  EXPECT_EQ(zuk::find_error_site({4, 10})->words, "writing the calibration file");
  // 0003:0004 is retired; 0 and places beyond a segment's sites are none.
  for (zuk::ErrorPlace none : {zuk::ErrorPlace{3, 4}, zuk::ErrorPlace{0, 0}, zuk::ErrorPlace{4, 14},
                               zuk::ErrorPlace{5, 1}})
    EXPECT_EQ(zuk::find_error_site(none), nullptr) << none.segment << ":" << none.offset;
}

// docs/dev/errors.md lists the sites for readers: the same places, in the
// table's order, with the same words.
TEST(ErrorSites, TheDocumentListsEverySiteWithItsWords) {
  std::ifstream in(fs::path(ZUK_SOURCE_DIR) / "docs" / "dev" / "errors.md");
  ASSERT_TRUE(in) << "docs/dev/errors.md";
  std::vector<std::pair<std::string, std::string>> rows;  // place, words
  for (std::string line; std::getline(in, line);) {
    // | SSSS:OOOO | words |
    if (line.size() < 16 || line.compare(0, 2, "| ") != 0 || line[6] != ':' || line.compare(11, 3, " | ") != 0)
      continue;
    const std::size_t end = line.rfind(" |");
    if (end <= 14) continue;
    rows.emplace_back(line.substr(2, 9), line.substr(14, end - 14));
  }
  ASSERT_EQ(rows.size(), std::size(zuk::ERROR_SITES));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const zuk::ErrorSite& s = zuk::ERROR_SITES[i];
    char place[16];
    std::snprintf(place, sizeof place, "%04X:%04X", s.place.segment, s.place.offset);
    EXPECT_EQ(rows[i].first, place) << "row " << i + 1;
    EXPECT_EQ(rows[i].second, s.words) << place;
  }
}

}  // namespace
