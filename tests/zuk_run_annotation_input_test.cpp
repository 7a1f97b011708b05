// zuk-run over annotations that are hostile or merely unusual: files that
// are no files or have no end, every bad row of a segments file, encodings
// a spreadsheet writes, numbers beyond a double, and files large enough
// that any work done more than once per byte or per interval would never
// finish within a test's time.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "measure/formats/csv_cells.h"
#include "measure/segments/segment_measuring.h"
#include "tests/support/zuk_run_support.h"

namespace {

using namespace zuk::zuk_run_support;

constexpr int RATE = 8000;

// One second of noise at 8 kHz.
std::vector<std::int16_t> noise(double seconds = 1.0) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * RATE));
  std::uint32_t x = 2463534242u;
  for (std::int16_t& v : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::int16_t>(static_cast<int>(x % 6001) - 3000);
  }
  return s;
}

// A short-format TextGrid of one interval tier "p" over [0, xmax].
std::string short_grid(const std::string& xmax, const std::vector<std::string>& intervals) {
  std::string text = "File type = \"ooTextFile short\"\n\"TextGrid\"\n0\n" + xmax + "\n<exists>\n1\n\"IntervalTier\"\n\"p\"\n0\n" +
                     xmax + "\n" + std::to_string(intervals.size() / 3) + "\n";
  for (const std::string& v : intervals) text += v + "\n";
  return text;
}

class AnnotationInput : public ZukRunTest {
 protected:
  std::string p(const std::string& name) const { return path(name).string(); }
  void SetUp() override {
    ZukRunTest::SetUp();
    write_wav(path("rec.wav"), RATE, false, {noise()});
  }
  // The data rows of a summary written to standard output.
  static std::vector<std::string> rows_of(const std::string& out) {
    std::vector<std::string> rows = zuk::test_support::split_lines(out);
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
  }
};

TEST_F(AnnotationInput, NoFileAFileWithoutEndOrOneTooLargeIsRefusedBySentence) {
  ASSERT_EQ(::mkfifo(p("fifo").c_str(), 0600), 0);
  // A sparse file larger than the bound, so nothing of it need be written.
  { std::ofstream(path("huge")); }
  fs::resize_file(path("huge"), (std::uintmax_t{256} << 20) + 1);
  fs::create_directory(path("folder"));
  struct Case {
    std::string file;
    std::string is;
  };
  const std::vector<Case> cases = {
      {"/dev/zero", "is a device, not a regular file"},
      {p("fifo"), "is a FIFO, not a regular file"},
      {p("folder"), "is a folder, not a regular file"},
      {p("huge"), "is larger than 256 MiB, more than zuk-run reads"},
  };
  for (const char* option : {"--textgrid", "--segments"}) {
    const std::string what = option == std::string("--textgrid") ? "the TextGrid " : "the segments file ";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(option) + " " + c.file);
      // A FIFO without a writer would block a reader for ever.
      const RunResult r = run_zuk_run({option, c.file, "--summary", p("s.csv"), p("rec.wav")}, 20000);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(what + c.file + " " + c.is), std::string::npos) << r.err;
    }
  }
}

TEST_F(AnnotationInput, ASegmentsFileNamesEachBadRowAndWhatIsWrong) {
  fs::create_directories(path("da"));
  fs::create_directories(path("db"));
  fs::copy_file(path("rec.wav"), path("da/x.wav"));
  fs::copy_file(path("rec.wav"), path("db/x.wav"));
  std::string many = "recording,start,end,label\n";
  for (int i = 0; i < 25; ++i) many += "rec,0.5,0.4,s\n";
  struct Case {
    std::string csv;
    std::vector<std::string> recordings;
    std::vector<std::string> messages;  // each in standard error
  };
  const std::vector<Case> cases = {
      {"rec,0.1,0.2,s\nrec,x,0.3,a\nrec,0.5,0.4,b\nrec,1,2\n", {"rec.wav"},
       {"bad.csv:2: \"x\" is not a time in seconds", "bad.csv:3: the segment starts at 0.5 s, not before its end at 0.4 s",
        "bad.csv:4: 3 cells; a segment row is recording,start,end,label"}},
      {many, {"rec.wav"}, {"bad.csv:2: the segment starts", "bad.csv:21: the segment starts", "bad.csv: 5 more bad rows"}},
      {"rec,0.1,0.2,s\nrec,0.3,0.4,\"open\nrec,0.5,0.6,a\n", {"rec.wav"},
       {"bad.csv:2: a quoted cell opens here and never closes"}},
      {"x,0.1,0.2,s\nda/x.wav,0.3,0.4,s\nnone,0.1,0.2,s\n", {"da/x.wav", "db/x.wav"},
       {"bad.csv:1: the recording \"x\" names both " + p("da/x.wav") + " and " + p("db/x.wav"),
        "bad.csv:3: the recording \"none\" is not among the recordings given"}},
      {std::string("r\0e\0c\0,\0", 8), {"rec.wav"}, {"bad.csv:1: UTF-16 (little-endian) without a byte-order mark"}},
      {std::string("\xFF\xFEr\0", 4), {"rec.wav"}, {"bad.csv:1: UTF-16; save the segments file as UTF-8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv.substr(0, 40));
    write_file(path("bad.csv"), c.csv);
    std::vector<std::string> args = {"--segments", p("bad.csv"), "--summary", p("s.csv")};
    for (const std::string& r : c.recordings) args.push_back(p(r));
    const RunResult r = run_zuk_run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(fs::exists(path("s.csv")));
    for (const std::string& m : c.messages) {
      EXPECT_NE(r.err.find("zuk-run: " + p(m.substr(0, m.find(':'))) + m.substr(m.find(':'))), std::string::npos)
          << m << "\n" << r.err;
    }
  }
}

TEST_F(AnnotationInput, EmptyLabelsAreSkippedInEitherSource) {
  write_file(path("rec.TextGrid"), short_grid("1", {"0", "0.3", "\"\"", "0.3", "0.6", "\"s\"", "0.6", "1", "\"\""}));
  write_file(path("segs.csv"), "rec,0,0.3,\nrec,0.3,0.6,s\nrec,0.6,1,\n");
  for (const std::vector<std::string>& source :
       {std::vector<std::string>{"--textgrid", p("rec.TextGrid")}, std::vector<std::string>{"--segments", p("segs.csv")}}) {
    SCOPED_TRACE(source[0]);
    std::vector<std::string> args = source;
    args.insert(args.end(), {"--summary", "-", p("rec.wav")});
    const RunResult r = run_zuk_run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = rows_of(r.out);
    ASSERT_EQ(rows.size(), 1u) << r.out;
    EXPECT_NE(rows[0].find(",2,s,0.300000,0.600000,"), std::string::npos) << rows[0];
  }
}

TEST_F(AnnotationInput, TextGridNumbersBelowADoubleReadAsZeroAndUtf16NeedsItsMark) {
  const std::string grid = short_grid("1", {"1e-400", "0.5", "\"s\"", "0.5", "1", "\"a\""});
  write_file(path("rec.TextGrid"), grid);
  const RunResult r = run_zuk_run({"--textgrid", p("rec.TextGrid"), "--summary", "-", p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = rows_of(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_NE(rows[0].find(",1,s,0.000000,0.500000,500.000,"), std::string::npos) << rows[0];

  // The same file as UTF-16 without its byte-order mark, both ways round.
  for (const bool big_endian : {false, true}) {
    std::string utf16;
    for (const char c : grid) {
      utf16 += big_endian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    write_file(path("rec.TextGrid"), utf16);
    const RunResult u = run_zuk_run({"--textgrid", p("rec.TextGrid"), "--summary", p("s.csv"), p("rec.wav")});
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.err.find(p("rec.TextGrid") + ":1: UTF-16 (" + (big_endian ? "big" : "little") +
                         "-endian) without a byte-order mark"),
              std::string::npos)
        << u.err;
  }
}

TEST_F(AnnotationInput, ANameOfMillionsOfBracketsIsReadInOnePass) {
  // "xmin[][]...[] = 0": a name with five million bracketed indices on one
  // line, 10 MB; read once per bracket, the line would take an hour.
  std::string grid = short_grid("1", {"0.2", "0.5", "\"s\""});
  std::string name = "xmin";
  for (int i = 0; i < 5'000'000; ++i) name += "[]";
  grid.replace(grid.find("\n0.2\n"), 5, "\n" + name + " = 0.2\n");
  write_file(path("rec.TextGrid"), grid);
  const RunResult r = run_zuk_run({"--textgrid", p("rec.TextGrid"), "--summary", "-", p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = rows_of(r.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find(",1,s,0.200000,0.500000,"), std::string::npos) << rows[0];
}

}  // namespace

namespace {

using namespace zuk::zuk_run_support;

// The labels --match is tried on, rows 1 to 8 of a segments file and
// intervals 1 to 8 of a TextGrid.
const std::vector<std::string> MATCH_LABELS = {
    "s", "sh", "\u00E9", "e\u0301", "\u0283", "\u0283\u00E9", [] {
      std::string ab;
      for (int i = 0; i < 50'000; ++i) ab += "ab";  // 100 KB, far beyond a recursive matcher's stack
      return ab;
    }(),
    std::string(40, 'a')};

class MatchOnLabels : public AnnotationInput {};

TEST_F(MatchOnLabels, IsAWholeLabelMatchOnCodePointsInNfcOfAnyLength) {
  std::string csv;
  std::vector<std::string> intervals;
  for (std::size_t i = 0; i < MATCH_LABELS.size(); ++i) {
    const std::string from = std::to_string(0.1 * static_cast<double>(i)), to = std::to_string(0.1 * static_cast<double>(i) + 0.05);
    csv += "rec," + from + "," + to + "," + MATCH_LABELS[i] + "\n";
    intervals.insert(intervals.end(), {from, to, "\"" + MATCH_LABELS[i] + "\""});
  }
  write_file(path("m.csv"), csv);
  write_file(path("m.TextGrid"), short_grid("1", intervals));
  struct Case {
    std::string pattern;
    std::string indices;  // measured, or the message
  };
  const std::vector<Case> cases = {
      {"s|sh", "1 2"},                  // the label as a whole, whichever alternative
      {"\u00E9", "3 4"},                // precomposed and combining alike,
      {"e\u0301", "3 4"},               // whichever way the pattern spells it
      {".", "1 3 4 5"},                 // one code point, not one byte
      {"[[:alpha:]]{2}", "2 6"},        // Unicode letters
      {"(a|b)*", "7 8"},                // a long label, matched
      {"(a+)+[bc]", ": --match (a+)+[bc] gives up on its label of 40 bytes: match limit exceeded"},
  };
  for (const std::vector<std::string>& source : {std::vector<std::string>{"--segments", p("m.csv")},
                                                 std::vector<std::string>{"--textgrid", p("m.TextGrid")}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(source[0] + " --match " + c.pattern);
      std::vector<std::string> args = source;
      args.insert(args.end(), {"--match", c.pattern, "--summary", "-", p("rec.wav")});
      const RunResult r = run_zuk_run(args);
      EXPECT_EQ(r.term_signal, 0);
      if (c.indices.starts_with(":")) {
        // Named by the row or the interval it gave up on, the eighth.
        EXPECT_EQ(r.status, 1);
        const std::string where = source[0] == "--segments" ? p("m.csv") + ":8" : p("m.TextGrid") + ":";
        EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.indices), std::string::npos) << r.err;
        if (source[0] == "--textgrid") {
          EXPECT_NE(r.err.find(": interval 8" + c.indices), std::string::npos) << r.err;
        }
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err;
      std::string measured;
      for (const std::string& row : rows_of(r.out)) {
        const std::size_t a = row.find(',', row.find(',') + 1) + 1;
        measured += (measured.empty() ? "" : " ") + row.substr(a, row.find(',', a) - a);
      }
      EXPECT_EQ(measured, c.indices);
    }
  }
}

TEST_F(MatchOnLabels, APatternThatDoesNotCompileIsACommandLineErrorWithWhereItStopped) {
  write_file(path("m.csv"), "rec,0.1,0.2,s\n");
  for (const auto& [pattern, message] : std::vector<std::pair<std::string, std::string>>{
           {"(s", "--match: the regex \"(s\" does not compile: missing closing parenthesis (at offset 2)"},
           {"s\xFF", "--match: the regex \"s\xFF\" is not UTF-8"}}) {
    const RunResult r = run_zuk_run({"--segments", p("m.csv"), "--match", pattern, p("rec.wav")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

using namespace zuk::zuk_run_support;

// A TextGrid of `count` intervals of 1 ms, labelled l0, l1, ...
std::string many_intervals(int count) {
  std::vector<std::string> intervals;
  intervals.reserve(3 * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    intervals.push_back(std::to_string(i / 1000.0));
    intervals.push_back(std::to_string((i + 1) / 1000.0));
    intervals.push_back("\"l" + std::to_string(i) + "\"");
  }
  return short_grid(std::to_string(count / 1000.0), intervals);
}

class ManyIntervals : public AnnotationInput {};

TEST_F(ManyIntervals, AMillionDistinctLabelsAreCollectedOnceAndListedInShort) {
  write_file(path("rec.TextGrid"), many_intervals(1'000'000));
  const RunResult r = run_zuk_run({"--textgrid", p("rec.TextGrid"), "--match", "none", "--summary", p("s.csv"), p("rec.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("labels present: \"l0\" \"l1\" \"l2\""), std::string::npos) << r.err.substr(0, 1000);
  EXPECT_NE(r.err.find(" \"l18\" \"l19\" and 999980 more\n"), std::string::npos) << r.err.substr(0, 1000);
  EXPECT_LT(r.err.size(), 1000u);
}

TEST_F(ManyIntervals, ASegmentTakesWellUnderHalfAKilobyteWhileMeasured) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer adds its own bookkeeping to every allocation and keeps freed ones";
#endif
  // The same file, with 200,000 segments taken or 1000: the difference is
  // what the segments themselves take, with their summary rows. (Either
  // summary fills the pipe, so zuk-run is still there to be measured when
  // it arrives.)
  constexpr int COUNT = 200'000;
  write_wav(path("long.wav"), RATE, false, {noise(COUNT / 1000.0)});
  write_file(path("long.TextGrid"), many_intervals(COUNT));
  RunSetup setup;
  setup.sample_memory = true;
  const auto peak = [&](const std::string& match) {
    const RunResult r = run_command({ZUK_RUN_BINARY, "--textgrid", p("long.TextGrid"), "--match", match, "--summary", "-",
                                     p("long.wav")},
                                    setup);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zuk::test_support::split_lines(r.out).size(), match == "l.*" ? COUNT + 1u : 1001u);
    return r.peak_kib;
  };
  const long few = peak("l[0-9]{1,3}");
  const long all = peak("l.*");
  std::printf("peak memory: 1000 segments %ld KiB, %d segments %ld KiB\n", few, COUNT, all);
  EXPECT_GT(few, 0);
  EXPECT_LT(static_cast<double>(all - few) * 1024 / (COUNT - 1000), 500.0);
}

}  // namespace

namespace zuk::zuk_run {
namespace {

TEST(SummaryRows, KeepEachRecordAndGiveItsCellsBack) {
  const std::vector<std::vector<std::string>> rows = {
      {"a.wav", "", "1", "s, \"quoted\"\nand more", "0.1"}, {"", ""}, {std::string(3 << 20, 'x'), "y"}};
  SummaryRows kept;
  for (const auto& cells : rows) kept.add(csv_row(cells));
  ASSERT_EQ(kept.size(), rows.size());
  std::string all;
  kept.for_each_block([&](std::string_view block) { all += block; });
  std::string expected;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(kept[i], csv_row(rows[i]));
    EXPECT_EQ(summary_cells(kept[i]), rows[i]);
    expected += csv_row(rows[i]);
  }
  EXPECT_EQ(all, expected);
}

// Spilled to a scratch file a block at a time, the rows come back whole
// and in order, across blocks of either side of the file.
TEST(SummaryRows, SpilledRowsComeBackInOrder) {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("zuk-summary-rows-test-" + std::to_string(::getpid()))).string();
  SummaryRows kept;
  kept.spill_to(file);
  std::string expected;
  for (int i = 0; i < 40000; ++i) {
    const std::string row = csv_row({"r" + std::to_string(i), std::string(static_cast<std::size_t>(i % 97), 'x'),
                                     i == 20000 ? std::string(3 << 20, 'y') : "z"});
    kept.add(row);
    expected += row;
  }
  EXPECT_EQ(kept.size(), 40000u);
  EXPECT_LT(std::filesystem::file_size(file), expected.size());  // the last block stays in memory
  std::string all;
  kept.for_each_block([&](std::string_view block) { all += block; });
  EXPECT_TRUE(all == expected);
  kept.clear();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(kept.empty());
}

}  // namespace
}  // namespace zuk::zuk_run
