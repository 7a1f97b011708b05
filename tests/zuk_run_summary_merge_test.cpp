// --merge --summary through the real zuk-run: the summaries of a sharded
// segment run joined into the summary of one run over every recording,
// byte for byte with its settings file, whatever the settings; and the
// shares it refuses to join, named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/zuk_run_support.h"

namespace {

using namespace zuk::zuk_run_support;

// Runs a 32-bit xorshift generator, so a given rate, length and seed give the same samples on each
// call. The sample count is seconds times rate with any fraction dropped.
std::vector<std::int16_t> noise(int rate, double seconds, std::uint32_t seed) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * rate));
  // A xorshift state of zero would stay zero for ever, so the seed is added to a large constant;
  // the seeds used here, 0 to 3 and 9, keep the sum far from wrapping to zero.
  std::uint32_t x = 2463534242u + seed;
  for (std::int16_t& v : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Scales the state to 0..1, shifts it to -0.5..0.5 and multiplies by 8000, so samples stay
    // within -4000..4000 and the cast to 16 bits loses nothing.
    v = static_cast<std::int16_t>(std::lround((static_cast<double>(x) / 4294967296.0 - 0.5) * 8000));
  }
  return s;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Holds the steps that the tests share: corpus() writes the recordings and list.txt, which run()
// then names in its command line, so corpus() has to come before run() or shards().
class ZukRunSummaryMerge : public ZukRunTest {
 protected:
  std::string p(const std::string& name) const { return path(name).string(); }

  // Four recordings of other lengths, listed in a manifest.
  std::string corpus(int rate) {
    std::string list;
    // The index is also the noise seed, so no two recordings hold the same samples; the lengths
    // come to about 0.8, 1.0, 1.2 and 1.4 s.
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::string name = "take" + std::to_string(i) + ".wav";
      write_wav(path(name), rate, false, {noise(rate, 0.8 + 0.2 * i, i)});
      list += p(name) + "\n";
    }
    write_file(path("list.txt"), list);
    return p("list.txt");
  }

  // Puts the manifest and the same two overlapping ranges before the caller's options, and the
  // extra ones after them. Sharded, merged and plain runs all pass through here, so they differ
  // only in what the caller adds.
  RunResult run(std::vector<std::string> options, const std::vector<std::string>& more) {
    options.insert(options.begin(), {"--manifest", p("list.txt"), "--range", "0.1:0.4", "--range", "0.3:0.75"});
    options.insert(options.end(), more.begin(), more.end());
    return run_zuk_run(options);
  }

  // Measures the corpus in two halves into one folder, out, where a later --merge looks for the
  // rows of each recording. The function returns void because ASSERT_EQ requires it; a failed
  // assertion leaves this function, not the calling test.
  void shards(const std::vector<std::string>& options) {
    for (const char* shard : {"1/2", "2/2"}) {
      // The first character of "1/2" or "2/2" names the share's own summary, share-1.csv or
      // share-2.csv, so the second run does not overwrite the first one's.
      const RunResult r = run(options, {"--shard", shard, "--out-dir", p("out"), "--summary",
                                        p(std::string("share-") + shard[0] + ".csv")});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
};

TEST_F(ZukRunSummaryMerge, ShardsJoinIntoTheSummaryOfOneRun) {
  struct Case {
    const char* name;
    int rate;
    std::vector<std::string> options;
    bool calibrated = false;
  };
  const Case cases[] = {
      {"frames at 8 kHz", 8000, {}},
      {"points with measures, --csv", 16000, {"--measure", "points", "--at", "0.25,0.75", "--measures", "peak",
                                              "--csv"}},
      {"a multitaper average, 44.1 kHz in 2048 points", 44100,
       {"--measure", "average", "--spectrum", "multitaper:4", "--fft", "2048", "--window", "40"}},
      {"frames with a calibration floored, 96 kHz in 4096 points", 96000,
       {"--fft", "4096", "--window", "30", "--cal-floor"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reuses the names take0 to take3 at another rate and with other options, so results
    // of the case before must not be left for the merge to find.
    std::filesystem::remove_all(path("out"));
    std::filesystem::remove_all(path("plain"));
    corpus(c.rate);
    std::vector<std::string> options = c.options;
    if (c.calibrated) {
      write_wav(path("room.wav"), c.rate, false, {noise(c.rate, 1.0, 9)});
      // The calibration is made with the same --fft and --window as the calibrated case above;
      // change one and the other has to follow.
      std::vector<std::string> args = {"--fft", "4096", "--window", "30", "--calibrate", p("room.cal"), p("room.wav")};
      ASSERT_EQ(run_zuk_run(args).status, 0);
      options.insert(options.end(), {"--cal", p("room.cal")});
    }
    shards(options);
    const RunResult merged = run(options, {"--merge", "--out-dir", p("out"), "--summary", p("merged.csv")});
    ASSERT_EQ(merged.status, 0) << merged.err;
    // The plain run writes to a folder of its own but under the same file name, merged.csv, so
    // neither the summary nor the settings file named after it overwrites the merged one.
    std::filesystem::create_directory(path("plain"));
    const RunResult plain = run(options, {"--summary", p("plain/merged.csv")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string summary = read_file(path("merged.csv"));
    EXPECT_EQ(summary, read_file(path("plain/merged.csv")));
    EXPECT_EQ(read_file(path("merged.settings.json")), read_file(path("plain/merged.settings.json")));
    // One header row and a row for each of two ranges in four recordings: 1 + 4 * 2 = 9 line ends.
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 9);
    // With -o the per-frame results are joined too, as one run writes them.
    const RunResult both = run(options, {"--merge", "--out-dir", p("out"), "--summary", p("merged.csv"), "-o",
                                         p("frames.txt")});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(read_file(path("frames.txt")), run(options, {"--summary", p("plain/again.csv"), "-o", "-"}).out);
  }
}

TEST_F(ZukRunSummaryMerge, SharesThatDoNotFitAreNamedAndNothingIsWritten) {
  corpus(8000);
  const std::vector<std::string> merge = {"--merge", "--out-dir", p("out"), "--summary", p("merged.csv")};
  const std::string rows = p("out/summary-rows/take2.csv");
  struct Case {
    const char* what;
    std::vector<std::string> share;  // take2 measured again with these options
    std::string said;
  };
  // The first case relies on a run without --summary leaving no rows behind for take2, although
  // shards() has just written some. In the last the header row still fits, and the difference
  // shows through take2.txt instead.
  const Case cases[] = {
      {"a share without --summary", {"--out-dir", p("out")}, "no summary rows " + rows},
      {"a share of another measure", {"--measure", "average", "--out-dir", p("out"), "--summary", p("x.csv")},
       rows + " does not begin with the header row of a summary with these options"},
      {"a share with other settings", {"--window", "10", "--out-dir", p("out"), "--summary", p("x.csv")},
       "take2.txt was made with other settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Measures all four recordings afresh, which undoes the take2 that the previous case spoiled.
    shards({});
    // The ranges are spelled out because run() would measure the whole manifest; they match its
    // own, so only the options of the case set take2 apart.
    std::vector<std::string> again = {"--range", "0.1:0.4", "--range", "0.3:0.75"};
    again.insert(again.end(), c.share.begin(), c.share.end());
    again.push_back(p("take2.wav"));
    ASSERT_EQ(run_zuk_run(again).status, 0);
    const RunResult refused = run({}, merge);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, c.said)) << refused.err;
    // This holds only while no earlier step of the test writes merged.csv, so the --keep-going
    // run, which does write it, comes after the loop.
    EXPECT_FALSE(std::filesystem::exists(path("merged.csv")));
  }
  // --keep-going joins the rest; a share that is not there is named.
  shards({});
  std::filesystem::remove(rows);
  std::vector<std::string> rest = merge;
  rest.push_back("--keep-going");
  const RunResult kept = run({}, rest);
  // The status stays 1 although a summary is written, so a caller can tell that it is incomplete.
  EXPECT_EQ(kept.status, 1);
  EXPECT_TRUE(has(kept.err, "1 not joined:\n  no summary rows " + rows)) << kept.err;
  const std::string joined = read_file(path("merged.csv"));
  // The header and two rows for each of the three recordings left: 1 + 3 * 2 = 7.
  EXPECT_EQ(std::count(joined.begin(), joined.end(), '\n'), 7);
  EXPECT_FALSE(has(joined, "take2.wav"));

  const RunResult usage = run_zuk_run({"--range", "0.1:0.4", "--merge", "--out-dir", p("out"), p("take0.wav")});
  // Status 2 marks a command line that cannot be run, unlike the 1 given above for shares that
  // were read and refused.
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(has(usage.err, "--merge joins the summaries of segment runs: give --summary FILE")) << usage.err;
}

}  // namespace
