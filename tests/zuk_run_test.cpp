// zuk-run as a user meets it: the built program is started on recordings
// that the tests write with libsndfile, and what it prints is compared with
// what zuk gives when the stand-in host streams it the same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "tests/support/zuk_run_support.h"
#include "tools/standin/standin_host.h"
#include "tools/zuk_run/cli/option_table.h"

namespace zuk::zuk_run_test {
namespace {

using namespace zuk::zuk_run_support;

// Runs zuk-run on a written file and direct_result() on the samples that went into it, then
// compares the two texts byte for byte. The cases cross low and high rates with 16-bit and float
// files, and with one and two channels.
TEST_F(ZukRunTest, RecordingsGiveTheLinesOfZukFedTheSameSamples) {
  struct Case {
    int rate;
    bool as_float;
    int channels;
    int channel;
  };
  // 96 kHz needs the window prompt: 20 ms is more than 1024 samples there.
  const Case cases[] = {{11025, false, 1, 1}, {96000, true, 1, 1},
                        {11025, true, 2, 2},  {96000, false, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + (c.as_float ? " float" : " 16-bit") + " channel " +
                 std::to_string(c.channel) + " of " + std::to_string(c.channels));
    std::vector<std::vector<std::int16_t>> channels;
    // Each channel is generated with a different second argument, so measuring the wrong one can
    // show up in the output.
    for (int k = 0; k < c.channels; ++k) channels.push_back(test_signal(c.rate, k));
    const fs::path wav = path("take.wav");
    write_wav(wav, c.rate, c.as_float, channels);

    const RunResult r =
        run_zuk_run({"--channel", std::to_string(c.channel), "-v", wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    DirectRun d;
    // --channel counts from 1 and the vector from 0: channel 2 is channels[1].
    d.samples = channels[static_cast<std::size_t>(c.channel - 1)];
    d.rate = c.rate;
    // No --label is given, so the label expected is the file name take.wav without its extension.
    d.label = "take";
    d.working_dir = direct_dir();
    const std::string expected = direct_result(d);
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_EQ(r.out, expected);
    // Comparing two truth values tests both directions: the word must appear at 96 kHz and must be
    // absent at 11.025 kHz.
    EXPECT_EQ(r.err.find("window") != std::string::npos, c.rate == 96000) << r.err;
    // Of several channels, the note names the one measured.
    EXPECT_EQ(r.err.find("the recording has 2 channels: measured channel " + std::to_string(c.channel)) !=
                  std::string::npos,
              c.channels == 2)
        << r.err;

    // The sampling period went out as a text zuk reads as exactly 1000 / rate.
    const std::string told = "sample_ms? ";
    // The reply is the text between the prompt and the next comma: the prompt is 11 characters
    // long, so the reply starts at at + 11, and its length is the comma's position less that
    // start.
    const std::size_t at = r.err.find(told);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string text = r.err.substr(at + told.size(), r.err.find(',', at) - at - told.size());
    zuk::Extended value = 0;
    EXPECT_TRUE(zuk::parse_real(text, value)) << text;
    // The text is parsed by zuk's own parse_real and then rounded to double; at 96 kHz it has to
    // give the very double that 1000.0 / 96000 gives, not just a value near it.
    EXPECT_EQ(static_cast<double>(value), 1000.0 / c.rate) << text;
  }
}

// Shows which way each option travels: --start, --scale and --label become answers to prompts,
// while --window, --step, --low and --high become the switches /W, /T, /I and /F.
TEST_F(ZukRunTest, SettingsReachZukAsRepliesAndSwitches) {
  const std::vector<std::int16_t> samples = test_signal(16000, 1);
  write_wav(path("in.wav"), 16000, false, {samples});
  const RunResult r = run_zuk_run({"--start", "250", "--scale", "0.5", "--window", "15", "--step",
                                   "4", "--low", "0.3", "--high", "4", "--label", "take 1",
                                   path("in.wav").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  DirectRun d{samples, 16000, {"/W:15", "/T:4", "/I:0.3", "/F:4"}, "250", "0.5", "take 1",
              direct_dir()};
  // The first time printed follows from the settings: the grid runs 250, 254, 258, and a 15 ms
  // window reaches 7.5 ms to each side. At 254 it would start at 246.5, before the recording; at
  // 258 it starts at 250.5.
  EXPECT_EQ(r.out, direct_result(d));
  // 250 ms on: the first two grid frames would start before the first sample.
  EXPECT_EQ(r.out.substr(0, 4), "258\t");

  // An answer to the window prompt of the user's choosing.
  write_wav(path("fast.wav"), 96000, false, {test_signal(96000, 0)});
  // At 96 kHz, 8 ms is 768 samples, within the 1024 that the default 20 ms (1920 samples) exceeds.
  // Answering the prompt with 8 must give the same lines as starting zuk with /W:8.
  const RunResult answered = run_zuk_run({"--window-answer", "8", path("fast.wav").string()});
  ASSERT_EQ(answered.status, 0) << answered.err;
  DirectRun a{test_signal(96000, 0), 96000, {"/W:8"}, "0", "1", "fast", direct_dir()};
  EXPECT_EQ(answered.out, direct_result(a));
  EXPECT_NE(answered.err.find("answered 8 ms"), std::string::npos) << answered.err;
}

// Makes the same calibration twice, through zuk-run and directly, compares the files, and then
// measures speech with each. The direct calls depend on their order, since direct.cal is written
// by one and read by a later one in the same folder.
TEST_F(ZukRunTest, CalibrationFileWrittenThenSubtracted) {
  const std::vector<std::int16_t> noise = test_signal(8000, 2);
  const std::vector<std::int16_t> speech = test_signal(8000, 0);
  write_wav(path("noise.wav"), 8000, false, {noise});
  write_wav(path("speech.wav"), 8000, false, {speech});
  const fs::path cal = path("room.cal");

  const RunResult calibrated = run_zuk_run({"--calibrate", cal.string(), path("noise.wav").string()});
  ASSERT_EQ(calibrated.status, 0) << calibrated.err;
  EXPECT_EQ(calibrated.out, "");
  DirectRun c{noise, 8000, {"/C", "direct.cal"}, "0", "1", "noise", direct_dir()};
  // Called for the file it leaves in direct_dir(); the text it returns is not needed.
  direct_result(c);
  const std::string cal_bytes = read_file(fs::path(direct_dir()) / "direct.cal");
  EXPECT_EQ(std::count(cal_bytes.begin(), cal_bytes.end(), '\n'), 513);
  EXPECT_EQ(read_file(cal), cal_bytes);

  // Given by its absolute path, which zuk could not take as a parameter.
  const RunResult analysed = run_zuk_run({"--cal", cal.string(), path("speech.wav").string()});
  ASSERT_EQ(analysed.status, 0) << analysed.err;
  DirectRun a{speech, 8000, {"direct.cal"}, "0", "1", "speech", direct_dir()};
  EXPECT_EQ(analysed.out, direct_result(a));
  DirectRun plain{speech, 8000, {}, "0", "1", "speech", direct_dir()};
  // Guards the comparison above: if both runs ignored the calibration they would still agree, but
  // then they would also match this run without one.
  EXPECT_NE(analysed.out, direct_result(plain));
}

// Each case is one command line with the exit status and the pieces of text its error output must
// hold. Status 1 means that the work failed, 2 that the command line itself was wrong; in both,
// standard output stays empty.
TEST_F(ZukRunTest, FailuresAreExplainedAndExitNonZero) {
  write_wav(path("good.wav"), 8000, false, {test_signal(8000, 0)});
  write_wav(path("silent.wav"), 8000, false, {std::vector<std::int16_t>(8000, 0)});
  std::string garbage;
  // Builds 4000 bytes in a fixed scrambled order that starts 0, 138, 25, so the file has no
  // recording header and is the same on every run.
  for (int i = 0; i < 4000; ++i) garbage += static_cast<char>((i * 7919) % 251);
  write_file(path("garbage.wav"), garbage);
  // The first line is a proper number, so the file opens and begins well, and it is the second
  // line that has to be refused.
  write_file(path("letters.cal"), "12.5\r\nabc\r\n");
  const std::string good = path("good.wav").string();

  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;  // each somewhere on standard error
  };
  // The step of 0.00001 ms fails because at 8 kHz a sample lasts 0.125 ms, and 1/1024 of that is
  // about 0.00012 ms.
  const Case cases[] = {
      {{path("missing.wav").string()}, 1, {"missing.wav", "No such file"}},
      {{path("garbage.wav").string()}, 1, {"garbage.wav", "not a recording"}},
      {{"--cal", path("missing.cal").string(), good}, 1,
       {"cannot open the calibration file", path("missing.cal").string()}},
      {{"--cal", path("letters.cal").string(), good}, 1,
       {"runtime error 106 (invalid numeric format): a calibration value that is not a number [place 0004:0002]"}},
      {{"--step", "0.00001", good}, 1,
       {"runtime error 207 (invalid floating point operation): the frame step is less than 1/1024 of a sample "
        "period [place 0002:0007]"}},
      {{"-o", path("no-such-folder/out.txt").string(), good}, 1,
       {"cannot create", "no-such-folder/out.txt", "No such file"}},
      {{"--calibrate", path("silent.cal").string(), path("silent.wav").string()}, 1,
       {"-80 dB", "not written"}},
      {{"--channel", "2", good}, 1, {"1 channel", "no channel 2"}},
      {{"--zuk", path("nothing").string(), good}, 1, {"no zuk program"}},
      {{"--window", "abc", good}, 2, {"--window needs a number"}},
      {{"--bogus", good}, 2, {"unknown option --bogus"}},
      {{}, 2, {"no recording"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const RunResult r = run_zuk_run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
  }
  // The message alone would not show that no file was left behind for a later --cal to pick up.
  EXPECT_FALSE(fs::exists(path("silent.cal")));
}

// Splits CSV text by RFC 4180 into records of fields.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  // Starts with one record holding one empty field, so the back().back() below always has
  // something to refer to.
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Taken anew for each character, because adding a field or a record can move the strings and
    // leave an older reference dangling.
    std::string& field = records.back().back();
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and the second is skipped; a single quote
      // closes the field. So "speaker ""A"", take 2" in quotes reads as speaker "A", take 2, with
      // its comma kept.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // A comma outside quotes opens the next field at once, so two commas in a row leave an empty
      // field between them, as in the level column of a quiet frame.
      records.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Steps over the line feed of the pair; a carriage return or line feed on its own is kept as
      // text of the field.
      ++i;
      records.emplace_back(1);
    } else {
      field += c;
    }
  }
  // A line end after the last row has already opened a new record with one empty field. It is
  // dropped here, and so is the starting record when the text is empty, which then gives no
  // records at all.
  if (records.back() == std::vector<std::string>(1)) records.pop_back();
  return records;
}

// Measures one recording twice, as plain lines and as CSV, and walks both together. The label
// contains quotes and a comma, so it comes back whole only if the CSV quotes it properly.
TEST_F(ZukRunTest, CsvHoldsTheSameNumbersUnderNamedColumns) {
  write_wav(path("in.wav"), 8000, false, {test_signal(8000, 1)});
  const std::string label = "speaker \"A\", take 2";
  const RunResult lines = run_zuk_run({"--label", label, path("in.wav").string()});
  const RunResult csv = run_zuk_run({"--csv", "--label", label, path("in.wav").string()});
  ASSERT_EQ(lines.status, 0) << lines.err;
  ASSERT_EQ(csv.status, 0) << csv.err;

  const auto records = parse_csv(csv.out);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0],
            (std::vector<std::string>{"time_ms", "level_db", "khz_centroid", "khz_sd",
                                      "khz_skewness", "khz_kurtosis", "bark_centroid", "bark_sd",
                                      "bark_skewness", "bark_kurtosis", "label"}));
  std::istringstream in(lines.out);
  std::string line;
  // Counting starts at 1 because record 0 is the header row checked above.
  std::size_t row = 1, quiet = 0, loud = 0;
  while (std::getline(in, line)) {
    ASSERT_LT(row, records.size());
    const std::vector<std::string>& rec = records[row++];
    ASSERT_EQ(rec.size(), 11u);
    EXPECT_EQ(rec[10], label);
    // zuk's fields: time, [level,] eight moments, then " t=...".
    std::vector<std::string> fields;
    // Cutting at " t=" removes the label and the carriage return that getline leaves, so that only
    // the fields parted by tabs remain.
    std::istringstream split(line.substr(0, line.find(" t=")));
    for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
    // Time, level and eight moments make 10 fields; a frame without a level has 9.
    const bool is_loud = fields.size() == 10;
    ASSERT_TRUE(is_loud || fields.size() == 9) << line;
    (is_loud ? loud : quiet)++;
    // An empty text in second place stands for the missing level, so that the moments line up with
    // their CSV columns, where level_db is empty.
    if (!is_loud) fields.insert(fields.begin() + 1, "");
    for (std::size_t k = 0; k < 10; ++k) {
      EXPECT_EQ(rec[k], fields[k]) << "column " << k << " of " << line;
      if (!rec[k].empty()) {
        // The texts are already known to match; this adds that they are numbers, since std::stod
        // throws on a text it cannot convert.
        EXPECT_EQ(std::strtod(rec[k].c_str(), nullptr), std::stod(fields[k]));
      }
    }
  }
  // The check inside the loop catches a CSV with too few rows, this one a CSV with too many.
  EXPECT_EQ(row, records.size());
  // Both kinds of frame must occur, or one of the two layouts would have gone untested.
  EXPECT_GT(quiet, 0u);
  EXPECT_GT(loud, 0u);
}

// Measures each recording alone first, then expects every joint run to give those same texts in
// the order of the command line, whatever the number of jobs.
TEST_F(ZukRunTest, SeveralRecordingsInParallelKeepTheirOrder) {
  std::vector<std::string> wavs;
  std::vector<std::string> singles;
  for (int k = 0; k < 3; ++k) {
    const std::string name = path("r" + std::to_string(k) + ".wav").string();
    write_wav(name, 8000 * (k + 1), k == 1, {test_signal(8000 * (k + 1), k)});
    wavs.push_back(name);
    const RunResult single = run_zuk_run({name});
    ASSERT_EQ(single.status, 0) << single.err;
    singles.push_back(single.out);
  }

  // The recording with the highest rate, and so the most samples, is named first, so output
  // written in the order of finishing could come out wrong.
  const RunResult together =
      run_zuk_run({"-j", "3", "-o", path("all.txt").string(), wavs[2], wavs[0], wavs[1]});
  ASSERT_EQ(together.status, 0) << together.err;
  EXPECT_EQ(together.out, "");
  EXPECT_EQ(read_file(path("all.txt")), singles[2] + singles[0] + singles[1]);

  const fs::path out_dir = path("results");
  // Also covers the joined form -j2 and a results folder that the test does not create itself.
  // Each file takes the name of its recording: r0.wav gives r0.txt.
  const RunResult apart = run_zuk_run({"-j2", "--out-dir", out_dir.string(), wavs[0], wavs[1],
                                       wavs[2]});
  ASSERT_EQ(apart.status, 0) << apart.err;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(read_file(out_dir / ("r" + std::to_string(k) + ".txt")), singles[static_cast<std::size_t>(k)]);
  }

  // One bad recording among good ones: the others are still measured.
  const RunResult mixed = run_zuk_run({wavs[0], path("missing.wav").string(), wavs[1]});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.out, singles[0] + singles[1]);
  EXPECT_NE(mixed.err.find("missing.wav"), std::string::npos) << mixed.err;
}

TEST_F(ZukRunTest, EmptyLabelAndLongLabelReachZukWhole) {
  const std::vector<std::int16_t> samples = test_signal(8000, 0, 0.2);
  write_wav(path("in.wav"), 8000, false, {samples});
  // An empty label given on purpose must stay empty and not fall back to the file's name, "in".
  const RunResult empty = run_zuk_run({"--label", "", path("in.wav").string()});
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.out.find(" \r\n"), std::string::npos);
  EXPECT_EQ(empty.out, direct_result({samples, 8000, {}, "0", "1", "", direct_dir()}));

  // zuk keeps 127 bytes of a label; zuk-run cuts it there and says so.
  const std::string long_label(200, 'x');
  const RunResult cut = run_zuk_run({"--label", long_label, path("in.wav").string()});
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.out,
            direct_result({samples, 8000, {}, "0", "1", std::string(127, 'x'), direct_dir()}));
  EXPECT_NE(cut.err.find("127 bytes"), std::string::npos) << cut.err;
}

// Runs with no options, so the stored text depends on every default and on the label taken from
// the file name; changing a default or renaming the recording means renewing the golden file.
TEST(ZukRun, BundledExampleMatchesItsGoldenFile) {
  const fs::path examples = ZUK_EXAMPLES_DIR;
  const std::string golden = read_file(examples / "fricatives.expected.txt");
  // An empty golden text would be matched by a run that printed nothing.
  ASSERT_FALSE(golden.empty());
  const RunResult r = run_zuk_run({(examples / "fricatives.wav").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden);
}

// Takes the names from the program's own option table, so an option added there without help text
// fails here.
TEST(ZukRun, HelpNamesEveryOption) {
  const RunResult r = run_zuk_run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const zuk_run::OptionSpec& option : zuk_run::option_table()) {
    for (const std::string& name : option.names()) {
      // The space before and the space or comma after make it a whole-word search: without them
      // --cal would count as shown wherever --calibrate is.
      const bool shown = r.out.find(" " + name + " ") != std::string::npos ||
                         r.out.find(" " + name + ", ") != std::string::npos;
      EXPECT_TRUE(shown) << name;
    }
  }
  const RunResult v = run_zuk_run({"--version"});
  EXPECT_EQ(v.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // text begins with the program's name.
  EXPECT_EQ(v.out.rfind("zuk-run ", 0), 0u) << v.out;
}

}  // namespace
}  // namespace zuk::zuk_run_test
