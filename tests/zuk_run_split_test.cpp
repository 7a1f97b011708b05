// zuk-run --split: a recording measured in pieces by several zuk processes
// at once gives the very bytes of one run, on rates and steps whose frames
// do not fall on whole samples; where no frame allows an exact split, one
// zuk measures it all.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/zuk_run_support.h"
#include "tools/standin/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace zuk::zuk_run_support;

class ZukRunSplitTest : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) const { return dir_ / name; }
  const zuk::standin::ScratchDir dir_{"zuk_run_split_test"};
};

// How many pieces zuk-run says it used (-v), 1 when it did not split.
int pieces_used(const std::string& err) {
  const std::string said = "measured in ";
  const std::size_t at = err.find(said);
  return at == std::string::npos ? 1 : std::stoi(err.substr(at + said.size()));
}

TEST_F(ZukRunSplitTest, PiecesJoinToTheBytesOfOneRun) {
  struct Case {
    int rate;
    double seconds;
    std::vector<std::string> options;
    int pieces_expected;  // 1: no frame allows an exact split
  };
  // Steps of 220.5, 110.25, 441 and 110.25 samples; a start time that is
  // not a whole step; CSV; a step whose grid never meets the samples' times
  // exactly again (3.7 ms at 11.025 kHz), which one zuk must measure whole.
  const Case cases[] = {
      {22050, 40, {"--step", "10", "--split", "3"}, 3},
      {11025, 60, {"--step", "10", "--split", "4"}, 2},
      {44100, 40, {"--step", "10", "--split", "3"}, 3},
      {44100, 20, {"--window", "10", "--step", "2.5", "--split", "4"}, 2},
      {22050, 40, {"--step", "10", "--start", "12.5", "--split", "3"}, 3},
      {22050, 40, {"--step", "10", "--csv", "--split", "3"}, 3},
      {11025, 30, {"--step", "3.7", "--split", "3"}, 1},
  };
  for (const Case& c : cases) {
    std::string name = std::to_string(c.rate);
    for (const std::string& o : c.options) name += " " + o;
    SCOPED_TRACE(name);
    const fs::path wav = path("long.wav");
    write_wav(wav, c.rate, false, {test_signal(c.rate, 1, c.seconds)});

    std::vector<std::string> single_args = c.options;
    single_args.erase(single_args.end() - 2, single_args.end());  // no --split
    single_args.push_back(wav.string());
    const RunResult single = run_zuk_run(single_args);
    ASSERT_EQ(single.status, 0) << single.err;

    std::vector<std::string> split_args = c.options;
    split_args.insert(split_args.end(), {"-v", wav.string()});
    const RunResult split = run_zuk_run(split_args);
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(pieces_used(split.err), c.pieces_expected) << split.err;
    EXPECT_GT(single.out.size(), 100000u);
    EXPECT_TRUE(split.out == single.out) << "the joined lines differ from one run's";
  }
}

TEST_F(ZukRunSplitTest, AutoSharesTheProcessorsAndNeverSplitsACalibration) {
  const fs::path wav = path("long.wav");
  write_wav(wav, 22050, false, {test_signal(22050, 2, 40)});
  const RunResult single = run_zuk_run({"--step", "10", wav.string()});
  ASSERT_EQ(single.status, 0) << single.err;
  const RunResult autosplit = run_zuk_run({"--step", "10", "-j", "2", "--split", "auto", "-v", wav.string()});
  ASSERT_EQ(autosplit.status, 0) << autosplit.err;
  EXPECT_EQ(pieces_used(autosplit.err), 2) << autosplit.err;
  EXPECT_TRUE(autosplit.out == single.out);

  // The average runs over all frames in one sum: one zuk, the same file.
  const RunResult cal = run_zuk_run({"--step", "10", "--calibrate", path("one.cal").string(), wav.string()});
  ASSERT_EQ(cal.status, 0) << cal.err;
  const RunResult cal_split = run_zuk_run(
      {"--step", "10", "--split", "4", "-v", "--calibrate", path("split.cal").string(), wav.string()});
  ASSERT_EQ(cal_split.status, 0) << cal_split.err;
  EXPECT_EQ(pieces_used(cal_split.err), 1);
  EXPECT_EQ(read_file(path("split.cal")), read_file(path("one.cal")));
}

}  // namespace
