// The TextGrid reader on both text formats Praat writes and on the
// encodings it uses, and its messages for broken files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "measure/formats/segment_source.h"
#include "measure/formats/textgrid.h"

namespace zuk::zuk_run {
namespace {

const std::string DATA = std::string(ZUK_SOURCE_DIR) + "/tests/data/textgrid/";

// The five files must give one and the same grid, so one set of expected values serves them all.
// Times are compared exactly, which needs the reader to turn "1.2" into the same double as the
// literal here.
TEST(TextGrid, BothFormatsAndAllEncodingsGiveTheSameTiers) {
  for (const char* name : {"long_utf8.TextGrid", "long_utf8_bom.TextGrid", "short_utf8.TextGrid",
                           "short_utf16be.TextGrid", "long_utf16le.TextGrid"}) {
    SCOPED_TRACE(name);
    const TextGrid grid = read_textgrid(DATA + name);
    EXPECT_EQ(grid.xmin, 0);
    EXPECT_EQ(grid.xmax, 1.2);
    // The fatal checks guard the indexing below. One that fails leaves the whole test, so the
    // files after it in the list are not tried.
    ASSERT_EQ(grid.tiers.size(), 2u);
    EXPECT_EQ(grid.tiers[0].name, "events");
    EXPECT_FALSE(grid.tiers[0].is_interval);
    const TextGridTier& phones = grid.tiers[1];
    EXPECT_EQ(phones.name, "phones");
    ASSERT_TRUE(phones.is_interval);
    ASSERT_EQ(phones.intervals.size(), 4u);
    // The third text has quotes inside it, so the reader must undo their escaping as well as
    // decode the non-ASCII letter before them.
    const std::vector<std::string> texts = {"", "s", "\u0283 \"quoted\"", "a"};
    const std::vector<double> starts = {0, 0.2, 0.5, 0.8};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(phones.intervals[i].text, texts[i]);
      EXPECT_EQ(phones.intervals[i].xmin, starts[i]);
    }
    EXPECT_EQ(phones.intervals[3].xmax, 1.2);
  }
}

TEST(TextGrid, IntervalsKnowTheirLines) {
  const TextGrid grid = read_textgrid(DATA + "long_utf8.TextGrid");
  EXPECT_EQ(grid.tiers[1].intervals[1].line, 29);  // "xmin = 0.2" of interval 2
  const TextGrid short_grid = read_textgrid(DATA + "short_utf16be.TextGrid");
  EXPECT_EQ(short_grid.tiers[1].intervals[1].line, 23);
}

TEST(TextGrid, Utf16SurrogatePairsBecomeOneCharacter) {
  // "x" U+1D460 in UTF-16 LE: 78 00 35 D8 60 DC
  const std::string bytes("\xFF\xFEx\x00\x35\xD8\x60\xDC", 8);
  // The pair D835 DC60 joins as 0x10000 + (0x35 << 10) + 0x60 = 0x1D460, four bytes in UTF-8. The
  // explicit lengths of these strings keep the zero bytes, at which a plain literal would be cut
  // off.
  EXPECT_EQ(textgrid_text_as_utf8(bytes, "f"), "x\xF0\x9D\x91\xA0");
  // A high surrogate followed by "x" instead of a low one is an error, not a replacement
  // character.
  EXPECT_THROW(textgrid_text_as_utf8(std::string("\xFF\xFE\x35\xD8x\x00", 6), "f"), TextGridError);
  // One byte after the big-endian mark is half a code unit.
  EXPECT_THROW(textgrid_text_as_utf8(std::string("\xFE\xFF\x00", 3), "f"), TextGridError);
}

TEST(TextGrid, MalformedFilesAreNamedWithFileAndLine) {
  const std::string head = "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\n";
  const std::string tier =
      "xmin = 0\nxmax = 1\ntiers? <exists>\nsize = 1\nitem []:\n  item [1]:\n"
      "    class = \"IntervalTier\"\n    name = \"p\"\n    xmin = 0\n    xmax = 1\n";
  struct Case {
    std::string text;
    std::string message;
  };
  // A file that ends too early is reported at its last line with content, not at the empty one
  // after the final newline: head plus four lines gives 7, and an empty file gives 1.
  const std::vector<Case> cases = {
      {"", "g.TextGrid:1: the file ends where the file type (\"ooTextFile\") should be"},
      {"File type = \"ooBinaryFile\"\n", "g.TextGrid:1: the file type is \"ooBinaryFile\", not \"ooTextFile\""},
      {head + "xmin = 0\nxmax = 1\ntiers? <exists>\nsize = 1\n",
       "g.TextGrid:7: the file ends where the class of tier 1 should be"},
      {head + tier + "    intervals: size = 1\n    intervals [1]:\n      xmin = 0\n      xmax = abc\n",
       "g.TextGrid:17: expected a number (the xmax of interval 1 of tier 1), found \"abc\""},
      {head + tier + "    intervals: size = 2\n    intervals [1]:\n      xmin = 0\n      xmax = 1\n"
                     "      text = \"a\"\n",
       "g.TextGrid:18: the file ends where the xmin of interval 2 of tier 1 should be"},
      {head + tier + "    intervals: size = 1\n    intervals [1]:\n      xmin = 0\n      xmax = 1\n"
                     "      text = \"never closed\n",
       "g.TextGrid:18: a text that opens here never closes"},
      {head + tier + "    intervals: size = 1.5\n", "g.TextGrid:14: expected a whole number"},
      {head + "xmin = 0\nxmax = 1\ntiers? <exists>\nsize = 1\nitem []:\n  item [1]:\n    class = \"Tier\"\n",
       "g.TextGrid:10: tier 1 has the class \"Tier\", neither \"IntervalTier\" nor \"TextTier\""},
      {head + tier + "    intervals: size = 0\nsize = 4\n",
       "g.TextGrid:15: more follows the last of the 1 tiers the file announces"},
      {head + "xmin = 0 # 1\n", "g.TextGrid:4: unexpected character \"#\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_textgrid(c.text, "g.TextGrid");
      ADD_FAILURE() << "accepted";
    } catch (const TextGridError& e) {
      // Only the start of the message is compared, so a case may leave out how it goes on.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
    }
  }
}

TEST(TextGridSegments, TierChoiceMatchAndRefusals) {
  const std::string file = DATA + "long_utf8.TextGrid";
  // The first interval tier by default; empty labels are passed over.
  SegmentList list = textgrid_segments(file, make_filter(std::nullopt, std::nullopt));
  // Of the four intervals the first has an empty label, which leaves three. Indices count from 1
  // and include the skipped one, so the first segment has index 2.
  ASSERT_EQ(list.segments.size(), 3u);
  EXPECT_EQ(list.segments[0].index, 2);
  EXPECT_EQ(list.segments[0].tier_name(), "phones");
  EXPECT_EQ(list.segments[0].origin(), file + ":29");
  // --match is a whole-label match.
  list = textgrid_segments(file, make_filter(std::string("phones"), std::string("s|a")));
  ASSERT_EQ(list.segments.size(), 2u);
  EXPECT_EQ(list.segments[1].label, "a");
  list = textgrid_segments(file, make_filter(std::nullopt, std::string("x")));
  EXPECT_TRUE(list.segments.empty());
  // Even with nothing matched, the labels of the tier are reported, the empty one among the four.
  EXPECT_EQ(list.labels_present.size(), 4u);

  // Gives the refusal's text, or "accepted" when nothing is thrown, so a missing refusal shows up
  // as a failed comparison.
  const auto message = [&](const std::string& tier) {
    try {
      textgrid_segments(file, make_filter(tier, std::nullopt));
    } catch (const SegmentError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  // Left to the default, the point tier is passed over although it comes first; asked for by name,
  // it is refused with the line where it stands. An unknown name has no such line, so the next
  // message gives the file alone.
  EXPECT_EQ(message("events"), file + ":10: tier \"events\" is a point tier (TextTier); segments "
                                      "need an interval tier; its tiers: \"events\" (point) \"phones\" (interval)");
  EXPECT_EQ(message("words"),
            file + ": no tier \"words\"; its tiers: \"events\" (point) \"phones\" (interval)");
  // The pattern is compiled when the filter is made, so a bad one is refused before a TextGrid is
  // read.
  EXPECT_THROW(make_filter(std::nullopt, std::string("(")), SegmentError);

  // An interval that does not start before its end is refused where it stands.
  const test_support::ScratchDir dir;
  const std::string backwards = (dir.path() / "b.TextGrid").string();
  test_support::write_file(backwards,
                           "File type = \"ooTextFile short\"\n\"TextGrid\"\n0\n1\n<exists>\n1\n\"IntervalTier\"\n"
                           "\"p\"\n0\n1\n1\n0.5\n0.4\n\"s\"\n");
  try {
    textgrid_segments(backwards, make_filter(std::nullopt, std::nullopt));
    ADD_FAILURE() << "accepted";
  } catch (const SegmentError& e) {
    EXPECT_EQ(std::string(e.what()), backwards + ":12: interval 1 \"s\" starts at 0.5 s, not before its end at 0.4 s");
  }
}

}  // namespace
}  // namespace zuk::zuk_run
