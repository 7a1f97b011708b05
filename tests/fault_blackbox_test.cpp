// zuk against hostile hosts, command lines, calibration files and file
// systems, driven over real pipes by the stand-in host. Every case states
// what zuk does (a report with code and place, a refusal, or what it
// writes) and checks that nothing it had written before the fault was lost
// or cut.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/standin/standin_host.h"

namespace zuk::fault_test {
namespace {

namespace fs = std::filesystem;
using standin::HostResult;
using standin::HostScript;
using standin::run_host;

using Scratch = test_support::ScratchDir;
using test_support::read_file;
using test_support::split_lines;
using test_support::write_file;



// Noise whose loudness changes every 700 samples, with silent stretches,
// so that the lines hold loud and quiet frames alike.
std::vector<std::int16_t> test_signal(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    const int noise = static_cast<int>(state >> 16) - 32768;
    static constexpr int DIVISORS[] = {2, 64, 0, 1, 4096};
    const int divisor = DIVISORS[(i / 700) % 5];
    samples[i] = static_cast<std::int16_t>(divisor == 0 ? 0 : noise / divisor);
  }
  return samples;
}

std::vector<std::uint8_t> test_stream(std::size_t samples) {
  return standin::samples_to_bytes(test_signal(samples));
}

// The usual run: 8 kHz, 160-sample frames every 80 samples, the lines on
// standard output (an empty fname, so seqpacket).
HostScript base_script(std::size_t samples = 4000) {
  HostScript script;
  script.zuk_path = ZUK_BINARY;
  script.args = {"/W:20", "/T:10"};
  script.seqpacket = true;
  script.sample_ms = "0.125";
  script.start_ms = "0";
  script.scale = "1";
  script.sname = "s1";
  script.stream = test_stream(samples);
  script.timeout_ms = 20000;
  return script;
}

bool has_message(const HostResult& r, const std::string& message) {
  return std::find(r.messages.begin(), r.messages.end(), message) != r.messages.end();
}

void expect_clean_end(const HostResult& r) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited) << "killed by signal " << r.term_signal;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.error_report, "");
  EXPECT_EQ(r.stderr_text, "");
}

// The run ended with the three zero bytes and this report as its last
// message, and still with exit status 0.
void expect_report(const HostResult& r, int code, const std::string& place) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited) << "killed by signal " << r.term_signal;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(r.zero_bytes_before_report);
  const std::string report = "error_cmd= code = " + std::to_string(code) + " addr = " + place;
  EXPECT_EQ(r.error_report, report);
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages.back(), report);
  EXPECT_EQ(r.stderr_text, "");
}

// Lines in the result counted from a stream of `samples` samples with the
// frames of base_script: frame k (from 1) ends at sample 80k + 81.
std::size_t lines_for(std::size_t samples) { return samples < 161 ? 0 : (samples - 161) / 80 + 1; }

std::string first_lines(const std::string& data, std::size_t count) {
  std::string out;
  const std::vector<std::string> lines = split_lines(data);
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) out += lines[i];
  return out;
}

// ---------------------------------------------------------------------------
// The result file and the calibration file where they cannot be created.

struct CreateCase {
  const char* what;
  std::string fname;
  int code;
  void (*prepare)(const Scratch&);
  void (*unchanged)(const Scratch&);  // what was there before is still there
};

TEST(FaultFiles, ResultFileThatCannotBeCreatedStopsBeforeTheStream) {
  const std::vector<CreateCase> cases = {
      {"a folder", "sub", 5,
       [](const Scratch& d) {
         fs::create_directory(d / "sub");
         write_file(d / "sub" / "inner", "keep");
       },
       [](const Scratch& d) {
         EXPECT_TRUE(fs::is_directory(d / "sub"));
         EXPECT_EQ(read_file(d / "sub" / "inner"), "keep");
       }},
      {"a missing folder", "nowhere/res.txt", 3, [](const Scratch&) {},
       [](const Scratch& d) { EXPECT_FALSE(fs::exists(d / "nowhere")); }},
      {"a path through a file", "plain/res.txt", 3,
       [](const Scratch& d) { write_file(d / "plain", "keep"); },
       [](const Scratch& d) { EXPECT_EQ(read_file(d / "plain"), "keep"); }},
      {"a symbolic link loop", "loop", 3,
       [](const Scratch& d) { fs::create_symlink("loop", d / "loop"); },
       [](const Scratch& d) { EXPECT_TRUE(fs::is_symlink(d / "loop")); }},
      // The name cut at the NUL byte is another file, which must not be touched.
      {"a name with a NUL byte", std::string("out\0x", 5), 3,
       [](const Scratch& d) { write_file(d / "out", "keep"); },
       [](const Scratch& d) { EXPECT_EQ(read_file(d / "out"), "keep"); }},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    c.prepare(dir);
    HostScript script = base_script();
    script.working_dir = dir.dir();
    script.fname = c.fname;
    script.close_stdin_after = "sname?";  // the exit report's read then ends at once
    const HostResult r = run_host(script);

    expect_report(r, c.code, "0004:0005");
    EXPECT_FALSE(has_message(r, "initiate_binary_IO"));
    EXPECT_EQ(r.data, "");
    c.unchanged(dir);
  }
}

TEST(FaultFiles, ResultFileInUnwritablePlaceIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  Scratch dir;
  fs::create_directory(dir / "ro");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  write_file(dir / "locked.txt", "keep");
  fs::permissions(dir / "locked.txt", fs::perms::owner_read);

  // A new file in a folder without write permission; a file without it.
  for (const std::string fname : {"ro/res.txt", "locked.txt"}) {
    SCOPED_TRACE(fname);
    HostScript script = base_script();
    script.working_dir = dir.dir();
    script.fname = fname;
    script.close_stdin_after = "sname?";
    const HostResult r = run_host(script);
    expect_report(r, 5, "0004:0005");
    EXPECT_FALSE(has_message(r, "initiate_binary_IO"));
  }
  EXPECT_FALSE(fs::exists(dir / "ro" / "res.txt"));
  EXPECT_EQ(read_file(dir / "locked.txt"), "keep");
}

TEST(FaultFiles, CalibrationFileThatIsAFolderFailsAfterTheStream) {
  Scratch dir;
  fs::create_directory(dir / "sub");
  write_file(dir / "sub" / "inner", "keep");
  HostScript script = base_script();
  script.args = {"/C", "sub"};
  script.working_dir = dir.dir();
  const HostResult r = run_host(script);

  // The file is created only once the stream has ended, so the whole
  // stream was taken first.
  expect_report(r, 5, "0004:0009");
  EXPECT_TRUE(has_message(r, "initiate_binary_IO"));
  EXPECT_EQ(r.stream_bytes_written, script.stream.size());
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_EQ(read_file(dir / "sub" / "inner"), "keep");
}

// ---------------------------------------------------------------------------
// The host closing zuk's standard input too early.

const std::vector<std::string> ANNOUNCE_AND_ASK = {"extension=ZUK", "leader", "input", "sample_ms?",
                                                   "start_ms?",     "scale?", "fname?", "sname?"};

std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

TEST(FaultHostInput, StdinClosedInsteadOfAReply) {
  // Every read after the close gives 0 bytes: each query still to come gets
  // an empty reply (0 for a number) and the stream is empty.
  struct Case {
    const char* query;
    const char* sample_ms;
    std::vector<std::string> messages;
    bool file_created;
  };
  const std::string report200 = "error_cmd= code = 200 addr = 0001:0004";
  const std::vector<Case> cases = {
      {"sample_ms?", "0.125", then(ANNOUNCE_AND_ASK, {standin::ZERO_EXCHANGE, report200}), false},
      // start_ms, scale, fname and sname empty: a run on standard output
      // over an empty stream, which writes nothing.
      {"start_ms?", "0.125", then(ANNOUNCE_AND_ASK, {"initiate_binary_IO"}), false},
      {"scale?", "0.125", then(ANNOUNCE_AND_ASK, {"initiate_binary_IO"}), false},
      {"fname?", "0.125", then(ANNOUNCE_AND_ASK, {"initiate_binary_IO"}), false},
      // fname arrived: the result file is created, and stays empty.
      {"sname?", "0.125", then(ANNOUNCE_AND_ASK, {"initiate_binary_IO"}), true},
      // No window: no run, no file, no report.
      {"DOUBLE:", "0.01", then(ANNOUNCE_AND_ASK, {"DOUBLE:Window (max = 10.240 ms)"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Scratch dir;
    HostScript script = base_script();
    script.seqpacket = false;  // a plain pipe, every reply non-empty
    script.working_dir = dir.dir();
    script.sample_ms = c.sample_ms;
    script.fname = "res.txt";
    script.window_answer = "8";
    script.close_stdin_after = c.query;
    script.close_before_reply = true;
    const HostResult r = run_host(script);

    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.data, "");
    EXPECT_EQ(r.stream_bytes_written, 0u);
    EXPECT_EQ(fs::exists(dir / "res.txt"), c.file_created);
    if (c.file_created) {
      EXPECT_EQ(fs::file_size(dir / "res.txt"), 0u);
    }
  }
}

TEST(FaultHostInput, StdinClosedInsideAReplyTakesWhatArrived) {
  {
    SCOPED_TRACE("sample_ms: 0.01 of 0.0125");
    Scratch dir;
    HostScript script = base_script();
    script.seqpacket = false;
    script.working_dir = dir.dir();
    script.fname = "res.txt";
    script.sample_ms = "0.01";
    script.close_stdin_after = "sample_ms?";
    const HostResult r = run_host(script);
    expect_clean_end(r);
    // 0.01 ms was taken (max 10.240 ms, not 12.800); the prompt's read gives
    // 0 bytes, so no window and no run.
    EXPECT_EQ(r.messages, then(ANNOUNCE_AND_ASK, {"DOUBLE:Window (max = 10.240 ms)"}));
    EXPECT_FALSE(fs::exists(dir / "res.txt"));
  }
  {
    SCOPED_TRACE("fname: ou of out.txt");
    Scratch dir;
    HostScript script = base_script();
    script.seqpacket = false;
    script.working_dir = dir.dir();
    script.fname = "ou";
    script.close_stdin_after = "fname?";
    const HostResult r = run_host(script);
    expect_clean_end(r);
    EXPECT_EQ(r.messages, then(ANNOUNCE_AND_ASK, {"initiate_binary_IO"}));
    EXPECT_TRUE(fs::exists(dir / "ou"));
    EXPECT_EQ(fs::file_size(dir / "ou"), 0u);
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
  }
}

// ---------------------------------------------------------------------------
// Streams of every awkward length, and reads that end inside a sample.

TEST(FaultStreams, ShortAndOddStreamsGiveTheLinesOfTheirWholeSamples) {
  const HostScript reference_script = base_script(10000);
  const HostResult reference = run_host(reference_script);
  expect_clean_end(reference);
  ASSERT_EQ(split_lines(reference.data).size(), lines_for(10000));

  std::vector<std::uint8_t> bytes = reference_script.stream;
  bytes.push_back(0x7F);  // one byte more: half a sample
  struct Case {
    std::size_t bytes;
    bool pipe;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{2047, false},
                       Case{2049, false}, Case{4097, false}, Case{20001, true}, Case{20001, false}}) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.pipe ? " bytes through a pipe" : " bytes in packets"));
    Scratch dir;
    HostScript script = base_script(0);
    script.stream.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.bytes));
    if (c.pipe) {
      script.seqpacket = false;
      script.working_dir = dir.dir();
      script.fname = "res.txt";
    }
    const HostResult r = run_host(script);
    expect_clean_end(r);
    const std::string lines = c.pipe ? read_file(dir / "res.txt") : r.data;
    EXPECT_EQ(lines, first_lines(reference.data, lines_for(c.bytes / 2)));
  }
}

TEST(FaultStreams, ReadsEndingInsideASampleChangeNothing) {
  // Packets of odd sizes: each read that ends inside a sample keeps its
  // byte and the next read goes on behind it, so the lines are those of
  // the same stream in whole samples; only the odd byte at the very end
  // (the stream has 20001 bytes) belongs to no sample.
  HostScript reference_script = base_script(10000);
  const HostResult reference = run_host(reference_script);
  expect_clean_end(reference);
  ASSERT_EQ(split_lines(reference.data).size(), lines_for(10000));

  struct Case {
    const char* what;
    std::vector<std::size_t> chunks;
    bool pipe;
  };
  for (const Case& c : {Case{"packets of 3, 4095, 1, 7 and 4096 bytes", {3, 4095, 1, 7, 4096}, false},
                        Case{"single-byte packets", {1}, false},
                        Case{"pipe writes of 1, 3 and 4093 bytes", {1, 3, 4093}, true}}) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    HostScript script = base_script(10000);
    script.stream.push_back(0x7F);
    script.chunk_sizes = c.chunks;
    if (c.pipe) {
      script.seqpacket = false;
      script.working_dir = dir.dir();
      script.fname = "res.txt";
    }
    const HostResult r = run_host(script);
    expect_clean_end(r);
    EXPECT_EQ(c.pipe ? read_file(dir / "res.txt") : r.data, reference.data);
  }
}

// ---------------------------------------------------------------------------
// A break by the user (SIGINT, SIGTERM, SIGHUP) in the middle of the stream.

// 3 M samples (6 MB) through a pipe, a frame every 20 ms: long enough that
// the break always comes well before the end.
HostScript break_script(const Scratch& dir) {
  HostScript script = base_script(0);
  script.seqpacket = false;
  script.args = {"/W:20", "/T:20"};
  script.stream = test_stream(3'000'000);
  script.working_dir = dir.dir();
  script.fname = "res.txt";
  script.timeout_ms = 60000;
  return script;
}

const std::string& uninterrupted_lines() {
  static const std::string lines = [] {
    Scratch dir;
    const HostResult r = run_host(break_script(dir));
    expect_clean_end(r);
    return read_file(dir / "res.txt");
  }();
  return lines;
}

TEST(FaultSignals, BreakInTheStreamKeepsExactlyTheWholeLinesComputed) {
  const std::string& full = uninterrupted_lines();
  ASSERT_EQ(split_lines(full).size(), (3'000'000 - 161) / 160 + 1);
  struct Case {
    int signal;
    int after_bytes;
    bool to_stdout;
  };
  for (const Case c : {Case{SIGINT, 1'000'000, false}, Case{SIGTERM, 1'000'000, false},
                       Case{SIGHUP, 1'000'000, false}, Case{SIGTERM, 2'500'000, true},
                       Case{SIGINT, 0, false}}) {
    SCOPED_TRACE("signal " + std::to_string(c.signal) + " after " + std::to_string(c.after_bytes) +
                 (c.to_stdout ? " bytes, lines on stdout" : " bytes, lines in the file"));
    Scratch dir;
    HostScript script = break_script(dir);
    if (c.to_stdout) {
      script.seqpacket = true;
      script.fname = "";
    }
    script.signal_after_bytes = c.after_bytes;
    script.signal_number = c.signal;
    const HostResult r = run_host(script);

    // Status 0, not killed by the signal, no report.
    expect_clean_end(r);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_LT(r.stream_bytes_written, script.stream.size());
    const std::string kept = c.to_stdout ? r.data : read_file(dir / "res.txt");
    if (c.after_bytes == 0) {
      // Before any sample: the file was created and holds nothing.
      EXPECT_TRUE(fs::exists(dir / "res.txt"));
      EXPECT_EQ(kept, "");
      continue;
    }
    // Whole lines only, each the same as in the run without a break.
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(kept.ends_with("\r\n"));
    EXPECT_LT(kept.size(), full.size());
    EXPECT_EQ(full.substr(0, kept.size()), kept);
  }
}

TEST(FaultSignals, BreakInCalibrationRunLeavesTheOldFileAsItWas) {
  Scratch dir;
  write_file(dir / "cal.txt", "keep\r\n");
  HostScript script = break_script(dir);
  script.args = {"/C", "cal.txt"};
  script.signal_after_bytes = 1'000'000;
  script.signal_number = SIGINT;
  const HostResult r = run_host(script);
  expect_clean_end(r);
  EXPECT_LT(r.stream_bytes_written, script.stream.size());
  EXPECT_EQ(read_file(dir / "cal.txt"), "keep\r\n");
}

// ---------------------------------------------------------------------------
// Replies of every length and content.

// Letters only, so that any part of it is a plain file name.
std::string letters(std::size_t count, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + (first - 'a' + static_cast<int>(i)) % 26);
  return text;
}

std::vector<std::string> folder_names(const Scratch& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "")) names.push_back(entry.path().filename().string());
  return names;
}

// The lines of `lines` (labelled s1) with another label.
std::string relabelled(const std::string& lines, const std::string& label) {
  std::string out;
  for (std::string line : split_lines(lines)) {
    EXPECT_TRUE(line.ends_with(" s1\r\n"));
    line.resize(line.size() - 4);
    out += line + label + "\r\n";
  }
  return out;
}

TEST(FaultReplies, TextRepliesAreTakenByteForByteAndCutTo127Bytes) {
  const HostResult reference = run_host(base_script(2000));
  expect_clean_end(reference);
  ASSERT_EQ(split_lines(reference.data).size(), lines_for(2000));

  const std::string nul_label("a\0b\0", 4);
  const std::string non_ascii = "\xC3\xA9t\xE9\xFF\x80";
  struct Case {
    const char* what;
    std::string fname, sname;
    std::string file, label;  // where the lines went (empty: stdout) and their label
  };
  const std::vector<Case> cases = {
      {"empty label", "", "", "", ""},
      {"127-byte label", "", letters(127), "", letters(127)},
      {"128-byte label", "", letters(128), "", letters(127)},
      // In a packet the bytes after the 128th are lost with it.
      {"300-byte label", "", letters(300), "", letters(127)},
      {"label with NUL bytes", "", nul_label, "", nul_label},
      {"label ending in CR LF", "", "s1\r\n", "", "s1\r\n"},
      {"non-ASCII label", "", non_ascii, "", non_ascii},
      {"127-byte file name", letters(127), "s1", letters(127), "s1"},
      {"128-byte file name", letters(128), "s1", letters(127), "s1"},
      {"300-byte file name", letters(300), "s1", letters(127), "s1"},
      {"file name ending in CR LF", "res.txt\r\n", "s1", "res.txt\r\n", "s1"},
      {"non-ASCII file name", "r" + non_ascii, "s1", "r" + non_ascii, "s1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    HostScript script = base_script(2000);
    script.working_dir = dir.dir();
    script.fname = c.fname;
    script.sname = c.sname;
    const HostResult r = run_host(script);
    expect_clean_end(r);
    const std::string expected = relabelled(reference.data, c.label);
    if (c.file.empty()) {
      EXPECT_EQ(r.data, expected);
      EXPECT_TRUE(folder_names(dir).empty());
    } else {
      EXPECT_EQ(r.data, "");
      EXPECT_EQ(folder_names(dir), std::vector<std::string>{c.file});
      EXPECT_EQ(read_file(dir / c.file), expected);
    }
  }
}

TEST(FaultReplies, LongReplyThroughAPipeRunsIntoTheNextReads) {
  // 300 bytes for fname in one write: fname takes bytes 0..126 (127 of the
  // 128 read), sname bytes 128..254 (the next read), and the last 44 bytes
  // and the sname reply itself become the start of the stream.
  const std::string reply = letters(300);
  Scratch dir;
  HostScript script = base_script(4000);
  script.seqpacket = false;
  script.working_dir = dir.dir();
  script.fname = reply;
  const HostResult r = run_host(script);
  expect_clean_end(r);

  Scratch ref_dir;
  HostScript what_zuk_read = base_script(0);
  what_zuk_read.working_dir = ref_dir.dir();
  what_zuk_read.fname = reply.substr(0, 127);
  what_zuk_read.sname = reply.substr(128, 127);
  const std::string leftover = reply.substr(256) + script.sname;
  what_zuk_read.stream.assign(leftover.begin(), leftover.end());
  what_zuk_read.stream.insert(what_zuk_read.stream.end(), script.stream.begin(), script.stream.end());
  const HostResult reference = run_host(what_zuk_read);
  expect_clean_end(reference);

  EXPECT_EQ(folder_names(dir), std::vector<std::string>{reply.substr(0, 127)});
  const std::string lines = read_file(dir / reply.substr(0, 127));
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(lines, read_file(ref_dir / reply.substr(0, 127)));
}

TEST(FaultReplies, NumericReplyIsOneReadOfAtMost128Bytes) {
  auto run_with = [](const std::string& sample_ms) {
    HostScript script = base_script(3000);
    script.sample_ms = sample_ms;
    const HostResult r = run_host(script);
    expect_clean_end(r);
    return r.output;
  };
  const std::string exact = run_with("0.125");
  const std::string shorter = run_with("0.12");
  ASSERT_NE(exact, shorter);
  EXPECT_EQ(run_with(std::string(123, ' ') + "0.125"), exact);    // 128 bytes: all of it
  EXPECT_EQ(run_with(std::string(124, ' ') + "0.125"), shorter);  // 129: the last byte is cut off
}

// ---------------------------------------------------------------------------
// Command-line parameters longer than 127 bytes.

TEST(FaultSwitches, ParametersAreCutTo127BytesBeforeTheyAreRead) {
  auto run_with = [](const std::vector<std::string>& args) {
    HostScript script = base_script(3000);
    script.args = args;
    const HostResult r = run_host(script);
    expect_clean_end(r);
    return r.output;
  };
  const std::string window10 = run_with({"/W:10"});
  ASSERT_NE(window10, run_with({"/W:100"}));
  // 122 zeros, then 10: the 127th byte is the 0 of 10.
  const std::string w127 = "/W:" + std::string(122, '0') + "10";
  ASSERT_EQ(w127.size(), 127u);
  EXPECT_EQ(run_with({w127}), window10);
  EXPECT_EQ(run_with({w127 + "0"}), window10);                     // 128 bytes
  EXPECT_EQ(run_with({w127 + std::string(873, '0')}), window10);  // 1000 bytes
}

TEST(FaultSwitches, LongCalibrationFileNameIsCutTo127Bytes) {
  const std::string name(1000, 'c');
  const std::string cut = name.substr(0, 127);
  Scratch dir;
  HostScript script = base_script(3000);
  script.args = {"/W:20", "/T:10", name};
  script.working_dir = dir.dir();
  const HostResult missing = run_host(script);
  expect_clean_end(missing);
  EXPECT_EQ(missing.messages, then(ANNOUNCE_AND_ASK, {"alert_msg=Cal file " + cut, "alert_ack=not_found"}));

  // A file of the cut name is the one read: empty, it changes nothing.
  write_file(dir / cut, "");
  const HostResult found = run_host(script);
  expect_clean_end(found);
  const HostResult without = run_host(base_script(3000));
  EXPECT_EQ(found.output, without.output);
}

// ---------------------------------------------------------------------------
// Numeric fields given text that is no number, or a number out of range.

struct NumericField {
  const char* name;
  void (*set)(HostScript&, const std::string&);
  const char* query;           // stdin is closed after the reply to this query when zuk stops there
  const char* overflow_place;  // where a value too large for a double is reported
  const char* usual;           // a value that makes a difference
};

// Values differ from the defaults, so "not given" shows.
HostScript numeric_script() {
  HostScript script = base_script(3000);
  script.args = {"/W:16", "/T:4", "/I:0.5", "/F:3"};
  script.timeout_ms = 10000;
  return script;
}

const std::vector<NumericField>& numeric_fields() {
  static const std::vector<NumericField> fields = {
      {"sample_ms", [](HostScript& s, const std::string& t) { s.sample_ms = t; }, "sample_ms?", "0001:0001",
       "0.125"},
      {"start_ms", [](HostScript& s, const std::string& t) { s.start_ms = t; }, "start_ms?", "0001:0001", "5"},
      {"scale", [](HostScript& s, const std::string& t) { s.scale = t; }, "scale?", "0001:0001", "1"},
      {"window answer",
       [](HostScript& s, const std::string& t) {
         s.sample_ms = "0.01";
         s.window_answer = t;
       },
       "DOUBLE:", "0001:0001", "8"},
      {"/W:", [](HostScript& s, const std::string& t) { s.args.push_back("/W:" + t); }, "sname?", "0001:0002",
       "8"},
      {"/T:", [](HostScript& s, const std::string& t) { s.args.push_back("/T:" + t); }, "sname?", "0001:0002",
       "2"},
      {"/I:", [](HostScript& s, const std::string& t) { s.args.push_back("/I:" + t); }, "sname?", "0001:0002",
       "1"},
      {"/F:", [](HostScript& s, const std::string& t) { s.args.push_back("/F:" + t); }, "sname?", "0001:0002",
       "2"},
  };
  return fields;
}

const NumericField& field(const std::string& name) {
  for (const NumericField& f : numeric_fields()) {
    if (name == f.name) return f;
  }
  throw std::invalid_argument(name);
}

HostResult run_field(const NumericField& f, const std::string& text, const std::vector<std::string>& args = {}) {
  HostScript script = numeric_script();
  if (!args.empty()) script.args = args;
  f.set(script, text);
  return run_host(script);
}

TEST(FaultNumbers, TextThatIsNoNumberCountsAsZero) {
  // A switch's text cannot hold a NUL byte, so those two go to replies only.
  const std::vector<std::string> everywhere = {"nan", "NaN",    "inf",     "-inf", "Infinity",
                                               "1e4999", "-1e4999", "0x10", "-0"};
  const std::vector<std::string> replies_only = {"", std::string("1\0", 2)};
  for (const NumericField& f : numeric_fields()) {
    SCOPED_TRACE(f.name);
    const HostResult zero = run_field(f, "0");
    expect_clean_end(zero);
    ASSERT_NE(run_field(f, f.usual).output, zero.output);
    std::vector<std::string> texts = everywhere;
    if (f.name[0] != '/') texts.insert(texts.end(), replies_only.begin(), replies_only.end());
    for (const std::string& text : texts) {
      SCOPED_TRACE("text \"" + text + "\"");
      const HostResult r = run_field(f, text);
      expect_clean_end(r);
      EXPECT_EQ(r.output, zero.output);
    }
  }
}

TEST(FaultNumbers, ValuesBeyondTheRealsAndDenormals) {
  struct Case {
    const char* field;
    std::string text;
    int code;                    // 0: no report, the output equals that of `same_as`
    std::string place_or_same;   // the report's place, or the text `same_as`
    std::vector<std::string> args = {};
  };
  std::vector<Case> cases;
  // Beyond the doubles (and the extended reals): 205 where the value is read.
  for (const NumericField& f : numeric_fields()) cases.push_back({f.name, "1e4998", 205, f.overflow_place});
  cases.push_back({"start_ms", "-1e4998", 205, "0001:0001"});
  cases.push_back({"/I:", "-1e4998", 205, "0001:0002"});
  // sqrt(2) times a scale near the largest double.
  cases.push_back({"scale", "1.5e308", 205, "0001:0003"});
  // The smallest denormal double.
  const std::string tiny = "4.9e-324";
  cases.push_back({"sample_ms", tiny, 205, "0001:0005", {"/W:20"}});  // 0.5 / sample_ms overflows
  cases.push_back({"scale", tiny, 0, "0"});     // amplitude factor 0 as a single: every frame quiet
  cases.push_back({"start_ms", tiny, 0, "0"});  // 0 + step is the step: the same times
  // A step far below a sample period: the frame position would stay put
  // for some 10^322 steps, so zuk must refuse it rather than walk them.
  cases.push_back({"/T:", tiny, 207, "0002:0007"});
  cases.push_back({"/T:", "0.0001", 207, "0002:0007"});  // 1/1250 of a sample at 0.125 ms
  cases.push_back({"start_ms", "1", 207, "0002:0003", {"/W:16", "/T:" + tiny}});  // 1 + step == 1
  cases.push_back({"/W:", tiny, 207, "0002:0001", {"/W:20"}});  // its half, the step, rounds to 0
  cases.push_back({"/I:", tiny, 0, "0"});                        // bin 0, raised to bin 1
  cases.push_back({"/F:", tiny, 0, "-1"});                       // bin 0: an empty range

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.text + "\"");
    const NumericField& f = field(c.field);
    if (c.code == 0) {
      const HostResult r = run_field(f, c.text, c.args);
      expect_clean_end(r);
      EXPECT_EQ(r.output, run_field(f, c.place_or_same, c.args).output);
      continue;
    }
    HostScript script = numeric_script();
    if (!c.args.empty()) script.args = c.args;
    f.set(script, c.text);
    script.close_stdin_after = f.query;
    script.timeout_ms = 5000;
    const HostResult r = run_host(script);
    expect_report(r, c.code, c.place_or_same);
    EXPECT_FALSE(has_message(r, "initiate_binary_IO"));
  }
}

// ---------------------------------------------------------------------------
// Calibration files that are no ordinary file, or hold hostile values.

// The writer's end of the FIFO of the case below, open while zuk runs.
int fifo_writer = -1;

TEST(FaultCalibrationFile, HostileCalibrationFiles) {
  enum class Outcome { alert, report, same_as_none, same_as_content };
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
    Outcome outcome;
    int code = 0;
    std::string place_or_content = {};
  };
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, Outcome::alert},
      // Opened without waiting for a writer; with none it reads as empty.
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, Outcome::same_as_none},
      // A writer that never writes: zuk waits 3 s for a byte, then gives up.
      {"a FIFO whose writer sends nothing",
       [](const fs::path& p) {
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         fifo_writer = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
         ASSERT_GE(fifo_writer, 0);
       },
       Outcome::report, 30, "0004:000D"},
      // A file without end: zuk reads no more than 64 MiB.
      {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, Outcome::report, 30,
       "0004:000C"},
      {"empty", [](const fs::path& p) { write_file(p, ""); }, Outcome::same_as_none},
      // A value's text is at most 64 bytes: 64 digits 1, about 1.1e63.
      {"10 MB of digits on one line", [](const fs::path& p) { write_file(p, std::string(10'000'000, '1')); },
       Outcome::report, 205, "0004:0003"},
      {"a value of 1e39", [](const fs::path& p) { write_file(p, "1e39\r\n"); }, Outcome::report, 205, "0004:0003"},
      {"a value of -1e39 in the second line", [](const fs::path& p) { write_file(p, "0\r\n-1e39\r\n"); },
       Outcome::report, 205, "0004:0003"},
      {"a value of 1e4998", [](const fs::path& p) { write_file(p, "1e4998\r\n"); }, Outcome::report, 205,
       "0004:0003"},
      {"nan", [](const fs::path& p) { write_file(p, "nan\r\n"); }, Outcome::report, 106, "0004:0002"},
      {"inf", [](const fs::path& p) { write_file(p, "0\r\ninf\r\n"); }, Outcome::report, 106, "0004:0002"},
      // Underflow to 0 in a single real is no error.
      {"a denormal double", [](const fs::path& p) { write_file(p, "4.9e-324\r\n"); }, Outcome::same_as_none},
      // The rest of a 10 MB line is skipped; the next line is bin 1.
      {"a 10 MB first line, then a value",
       [](const fs::path& p) { write_file(p, std::string(10'000'000, '0') + "\r\n1e12\r\n"); },
       Outcome::same_as_content, 0, "0\r\n1e12\r\n"},
  };

  auto lines_with = [](const std::string* cal_content) {
    Scratch dir;
    HostScript script = base_script(4000);
    script.working_dir = dir.dir();
    script.fname = "res.txt";
    if (cal_content != nullptr) {
      write_file(dir / "cal", *cal_content);
      script.args.push_back("cal");
    }
    const HostResult r = run_host(script);
    expect_clean_end(r);
    return read_file(dir / "res.txt");
  };
  const std::string without = lines_with(nullptr);
  ASSERT_FALSE(without.empty());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    write_file(dir / "res.txt", "keep");
    c.make(dir / "cal");
    HostScript script = base_script(4000);
    script.working_dir = dir.dir();
    script.fname = "res.txt";
    script.args.push_back("cal");
    script.timeout_ms = 10000;
    const bool stops = c.outcome == Outcome::alert || c.outcome == Outcome::report;
    if (stops) script.close_stdin_after = "sname?";
    const HostResult r = run_host(script);
    if (fifo_writer >= 0) ::close(std::exchange(fifo_writer, -1));

    switch (c.outcome) {
      case Outcome::alert:
        expect_clean_end(r);
        EXPECT_EQ(r.messages, then(ANNOUNCE_AND_ASK, {"alert_msg=Cal file cal", "alert_ack=not_found"}));
        break;
      case Outcome::report:
        expect_report(r, c.code, c.place_or_content);
        EXPECT_FALSE(has_message(r, "initiate_binary_IO"));
        break;
      case Outcome::same_as_none:
        expect_clean_end(r);
        EXPECT_EQ(read_file(dir / "res.txt"), without);
        break;
      case Outcome::same_as_content: {
        expect_clean_end(r);
        const std::string expected = lines_with(&c.place_or_content);
        EXPECT_NE(expected, without);
        EXPECT_EQ(read_file(dir / "res.txt"), expected);
        break;
      }
    }
    // The result file is created only after the calibration file was read.
    if (stops) {
      EXPECT_EQ(read_file(dir / "res.txt"), "keep");
    }
  }
}

}  // namespace
}  // namespace zuk::fault_test
