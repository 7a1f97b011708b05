// zuk-run against hostile recordings, commands and programs: outputs that
// are its inputs, runs that fail or are broken off, codecs that overshoot
// full scale, recordings whose lines say less than they seem to, a "zuk"
// that floods its output, and a low open-file limit.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/zuk_run_support.h"

namespace zuk::zuk_run_test {
namespace {

using namespace zuk::zuk_run_support;

// A program in the test folder standing in for zuk.
std::string fake_zuk(const fs::path& path, const std::string& script) {
  // The script runs under /bin/sh and needs its execute bit, since zuk-run starts it as a program.
  // The path comes back as a string, ready to follow --zuk.
  write_file(path, "#!/bin/sh\n" + script + "\n");
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

// Every name in `folder` (not recursing), sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  // A directory iterator gives names in no set order, so they are sorted before they are compared
  // with a literal list. Dot files are included, so a hidden temporary file left in the folder
  // makes the comparison fail.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The empty subclass gives these tests a suite name of their own while they keep the fixture's
// test folder and its path helper.
class ZukRunFaultTest : public ZukRunTest {};

// Each command here would write over something it also reads. The run must refuse with status 2
// before it writes, name the role of the file at risk, and leave the inputs byte for byte as they
// were.
TEST_F(ZukRunFaultTest, OutputsThatAreInputsAreRefused) {
  write_wav(path("take.wav"), 8000, false, {test_signal(8000, 0)});
  write_file(path("x.cal"), "1\r\n");
  // Both names lead to one inode, so comparing path strings would not show that the output is the
  // recording.
  fs::create_hard_link(path("take.wav"), path("other-name.wav"));
  fs::create_directory(path("results"));
  // This is where --out-dir results puts the result of take.wav: the recording's stem with .txt.
  // The command line never names the clash, as it arises only from the derived name.
  fs::create_hard_link(path("take.wav"), path("results/take.txt"));
  // The settings file of -o all.txt takes the stem and adds .settings.json, so here the file
  // written beside the output is the recording, not the output itself.
  fs::create_hard_link(path("take.wav"), path("all.settings.json"));
  // The context file adds .json to the calibration's whole name: x.cal gives x.cal.json. With
  // --calibrate x.cal it is this second file that would replace the recording.
  fs::create_hard_link(path("take.wav"), path("x.cal.json"));
  // Inputs read besides the recordings: manifests, a calibration's context
  // file, and the results a merge joins with their settings files.
  write_wav(path("w2.wav"), 8000, false, {test_signal(8000, 1, 0.2)});
  write_wav(path("w3.wav"), 8000, false, {test_signal(8000, 2, 0.2)});
  const std::string w2 = path("w2.wav").string();
  const std::string w3 = path("w3.wav").string();
  const std::string odw = path("odw").string();
  // A real run makes the CSV results and settings files that the --merge cases join. It has to
  // come before the contents are noted below, and it must succeed, or those cases would be refused
  // for another reason.
  ASSERT_EQ(run_zuk_run({"--csv", "--out-dir", odw, w2, w3}).status, 0);
  write_file(path("m.txt"), "w2.wav\nw3.wav\n");
  write_file(path("mt.csv"), "recording\nw2.wav\n");
  write_file(path("c.cal"), "1\r\n");
  write_file(path("c.cal.json"), "{}\n");
  fs::create_directories(path("odw/summary-rows"));
  // Written by hand at the place where a segment run of w2.wav with --out-dir odw keeps its rows.
  // The case below passes the same file as --segments, so the run would replace the list it reads.
  write_file(path("odw/summary-rows/w2.csv"), "recording,start,end,label\nw2,0.05,0.15,s\n");
  // The contents as they stand before the first case. They are compared again after each case, so
  // damage is traced to the command that did it.
  std::vector<std::pair<fs::path, std::string>> inputs;
  for (const char* name : {"take.wav", "x.cal", "w2.wav", "w3.wav", "m.txt", "mt.csv", "c.cal.json",
                           "odw/summary-rows/w2.csv",
                           "odw/w2.csv", "odw/w2.settings.json", "odw/w3.csv", "odw/w3.settings.json"}) {
    inputs.emplace_back(path(name), read_file(path(name)));
  }

  // One refused command line and the words that tell which input its output would hit.
  struct Case {
    std::vector<std::string> args;
    std::string said;  // what the output is said to be
  };
  const std::vector<Case> cases = {
      {{"-o", path("take.wav").string(), path("take.wav").string()}, "is the recording"},
      {{"-o", path("other-name.wav").string(), path("take.wav").string()}, "is the recording"},  // the same inode
      {{"--cal", path("x.cal").string(), "-o", path("x.cal").string(), path("take.wav").string()},
       "is the --cal file"},
      {{"--calibrate", path("take.wav").string(), path("take.wav").string()}, "is the recording"},
      {{"--out-dir", path("results").string(), path("take.wav").string()}, "is the recording"},
      // The settings file beside a result, the context file beside a calibration.
      {{"-o", path("all.txt").string(), path("take.wav").string()}, "is the recording"},
      {{"--calibrate", path("x.cal").string(), path("take.wav").string()}, "is the recording"},
      {{"--manifest", path("m.txt").string(), "-o", path("m.txt").string()}, "is the manifest"},
      {{"--manifest", path("mt.csv").string(), "--textgrid", "auto", "--summary", path("mt.csv").string()},
       "is the manifest"},
      {{"--cal", path("c.cal").string(), "-o", path("c.cal.json").string(), w2}, "is the context file"},
      // A segment run's summary rows, kept for --merge, over its segments file.
      {{"--segments", path("odw/summary-rows/w2.csv").string(), "--summary", path("s.csv").string(), "--out-dir",
        odw, w2},
       "is the --segments file"},
      // A merge guards its output as a run does.
      {{"--merge", "--csv", "--out-dir", odw, "-o", w2, w2, w3}, "is the recording"},
      {{"--merge", "--csv", "--out-dir", odw, "--manifest", path("m.txt").string(), "-o", path("m.txt").string()},
       "is the manifest"},
      {{"--merge", "--csv", "--out-dir", odw, "-o", path("odw/w2.csv").string(), w2, w3}, "is the result"},
      {{"--merge", "--csv", "--out-dir", odw, "-o", path("odw/w2.settings.json").string(), w2, w3},
       "is the settings file"},
      // Its own settings file, odw/w3.settings.json, is that of a result joined.
      {{"--merge", "--csv", "--out-dir", odw, "-o", path("odw/w3.txt").string(), w2, w3}, "is the settings file"},
  };
  // The cases share one folder and do not restore it. That works only because a refused run
  // changes nothing, which the end of the loop checks.
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const RunResult r = run_zuk_run(c.args);
    // Status 2 marks a command refused as given. The tests of unreadable or missing recordings
    // expect 1 instead.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("does not write over its inputs"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    for (const auto& [file, bytes] : inputs) EXPECT_EQ(read_file(file), bytes) << file;
    // The output of the last merge case. That name is free, and only the settings file derived
    // from it clashes, so a run that wrote the result before checking its companions would leave
    // this file.
    EXPECT_FALSE(fs::exists(path("odw/w3.txt")));
  }
}

// Here no input is at risk, but two outputs of one run would land in the same file and the later
// would replace the earlier. The run must name both, so that the user can tell which option to
// change.
TEST_F(ZukRunFaultTest, OutputsThatWouldBeOneFileAreRefused) {
  // Two folders hold a recording of the same name. Figures are named by stem, so --plot pp.png
  // gives pp-x.png for both.
  fs::create_directories(path("in/da"));
  fs::create_directories(path("in/db"));
  for (const char* name : {"in/take.wav", "in/r2.wav", "in/da/x.wav", "in/db/x.wav", "in/summary.wav"}) {
    write_wav(path(name), 8000, false, {test_signal(8000, 0, 0.2)});
  }
  write_file(path("a.txt"), "old");
  // b.csv and a.txt are one inode under two names, so the case that writes to both can be found
  // only by looking at the files.
  fs::create_hard_link(path("a.txt"), path("b.csv"));
  // This one returns a path, which converts to a string inside the argument lists and offers
  // .string() for the messages. The next returns a string, because it is joined to text with +.
  const auto in = [&](const char* name) { return path("in") / name; };
  const auto p = [&](const char* name) { return path(name).string(); };

  // A refused command line and the fragments that must all appear in its message, in no set order.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> said;  // both outputs
  };
  const std::vector<Case> cases = {
      {{"--summary", p("x.csv"), "-o", p("x.csv"), in("take.wav")}, {"-o " + p("x.csv"), "--summary " + p("x.csv")}},
      // The summary's settings file and a result's.
      {{"--summary", p("od/r2.csv"), "--out-dir", p("od"), in("r2.wav")},
       {"the settings file " + p("od/r2.settings.json") + " of the result file " + p("od/r2.txt"),
        "of --summary " + p("od/r2.csv")}},
      {{"--summary", p("s.csv"), "-o", p("s.txt"), in("take.wav")}, {"of -o " + p("s.txt"), "of --summary " + p("s.csv")}},
      {{"--plot", p("pp.png"), in("da/x.wav"), in("db/x.wav")},
       {"the figure " + p("pp-x.png") + " of " + in("da/x.wav").string(), "of " + in("db/x.wav").string()}},
      {{"--summary", p("s.csv"), "--plot", p("pp.png"), in("summary.wav"), in("take.wav")},
       {"of " + in("summary.wav").string(), "the summary figure " + p("pp-summary.png")}},
      // Another name of one file.
      {{"--summary", p("b.csv"), "-o", p("a.txt"), in("take.wav")}, {"-o " + p("a.txt"), "--summary " + p("b.csv")}},
      // The summary and the summary rows a segment run keeps for --merge.
      {{"--summary", p("od/summary-rows/r2.csv"), "--out-dir", p("od"), in("r2.wav")},
       {"the summary rows " + p("od/summary-rows/r2.csv"), "--summary " + p("od/summary-rows/r2.csv")}},
  };
  // Taken once, before the first case. The listing does not go into subfolders, but the folder od
  // does not exist yet, so even creating it would show as a new name.
  const std::vector<std::string> before = names_in(dir_.path());
  for (const Case& c : cases) {
    // The range turns each case into a segment run with one segment from 0.05 to 0.15, inside the
    // 0.2 s recordings. Among the outputs are then the summary rows that one of the cases collides
    // with.
    std::vector<std::string> args = {"--range", "0.05:0.15"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const RunResult r = run_zuk_run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("are one file"), std::string::npos) << r.err;
    for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << s << " in\n" << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names_in(dir_.path()), before);  // nothing written
    // The old text is reachable through b.csv too, so this one read covers both names.
    EXPECT_EQ(read_file(path("a.txt")), "old");
  }
  // A device replaces nothing: it takes several outputs.
  EXPECT_EQ(run_zuk_run({"--range", "0.05:0.15", "--summary", "/dev/null", "-o", "/dev/null", in("take.wav")}).status, 0);
}

// Opening or reading these inputs carelessly would block, never end or fill the memory. Each must
// be refused with status 1 and a message that says what the file is, whether it was named on the
// command line, listed in a manifest or found beside a calibration.
TEST_F(ZukRunFaultTest, InputsThatAreNoFilesOrHaveNoBoundAreRefusedInWords) {
  write_wav(path("take.wav"), 8000, false, {test_signal(8000, 0, 0.2)});
  const std::string take = path("take.wav").string();
  // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer
  // without end.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // Sparse files: large without taking the room.
  write_file(path("big.cal"), "");
  // 8 << 30 bytes are 8 GiB, far past the 1 MiB that the message allows a calibration. The file is
  // one hole that reads as zeros.
  fs::resize_file(path("big.cal"), std::uintmax_t{8} << 30);
  write_file(path("big.txt"), "");
  // 65 << 20 bytes are 65 MiB, just past the manifest's bound of 64 MiB.
  fs::resize_file(path("big.txt"), std::uintmax_t{65} << 20);
  write_file(path("c.cal"), "1\r\n");
  // The calibration c.cal itself is sound. Only the context file found beside it by name is a
  // pipe, so the check must cover files the user did not name.
  ASSERT_EQ(::mkfifo(path("c.cal.json").c_str(), 0600), 0);
  write_file(path("d.cal"), "1\r\n");
  write_file(path("d.cal.json"), "");
  // 1 << 20 bytes are 1 MiB, sixteen times the 64 KiB that the message gives as the bound of a
  // context file.
  fs::resize_file(path("d.cal.json"), std::uintmax_t{1} << 20);
  write_file(path("list.txt"), "take.wav\nfifo\n");

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {{"--cal", path("fifo").string(), take},
       {"the calibration file " + path("fifo").string() + " is a pipe (a FIFO), not a file",
        "save it to a file first"}},
      {{"--cal", "/dev/zero", take}, {"the calibration file /dev/zero is a device, not a file"}},
      {{"--cal", path("big.cal").string(), take},
       {"the calibration file " + path("big.cal").string() + " holds more than 1 MiB",
        "one of 4096 points is some 30 kB"}},
      {{"--manifest", path("fifo").string()}, {"the manifest " + path("fifo").string() + " is a pipe (a FIFO)"}},
      {{"--manifest", "/dev/zero"}, {"the manifest /dev/zero is a device, not a file"}},
      {{"--manifest", path("big.txt").string()},
       {"the manifest " + path("big.txt").string() + " holds more than 64 MiB"}},
      {{"--manifest", path("list.txt").string()},
       {"list.txt line 2: " + path("fifo").string() + " is a pipe (a FIFO), not a file"}},
      {{path("fifo").string()}, {path("fifo").string() + ": this is a pipe (a FIFO), not a file"}},
      {{"--cal", path("c.cal").string(), take},
       {"the context file " + path("c.cal.json").string() + " is a pipe (a FIFO), not a file"}},
      {{"--cal", path("d.cal").string(), take},
       {"the context file " + path("d.cal.json").string() + " holds more than 64 KiB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const RunResult r = run_zuk_run(c.args, 20000);  // a wait without end fails here
    // The command is well formed and it is the input that cannot be used, hence 1 and not the 2 of
    // a refused command.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << s << " in\n" << r.err;
  }

  // A pipe with a writer (a process substitution) is named a pipe too: it
  // could not give the recording twice.
  RunSetup bounded;
  // run_command takes its time limit from the setup. Without one, a run that waited on the pipe
  // would hold up the whole test program.
  bounded.timeout_ms = 20000;
  // Process substitution is a feature of bash, not of a plain sh. The words after the script
  // become $0, the program to run, and $1, the recording that cat feeds into the pipe.
  const RunResult piped =
      run_command({"/bin/bash", "-c", "exec \"$0\" <(cat \"$1\")", ZUK_RUN_BINARY, take}, bounded);
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("is a pipe (a FIFO), not a file"), std::string::npos) << piped.err;
}

// One output path goes through a failed recording, a failed write and a complete run in turn. The
// file must hold either the old text or the whole new result, and until the last step the folder
// must hold nothing else.
TEST_F(ZukRunFaultTest, AnOutputIsPlacedOnlyWhole) {
  write_wav(path("good.wav"), 8000, false, {test_signal(8000, 0)});
  const std::string good = path("good.wav").string();
  fs::create_directory(path("out"));
  const fs::path out = path("out/all.txt");

  // A run with a recording that fails leaves the old file as it was, and
  // no temporary file beside it.
  write_file(out, "old");
  // The good recording comes first, so there are lines to write by the time the missing one fails.
  // The old text must survive even so.
  const RunResult failed = run_zuk_run({"-o", out.string(), good, path("missing.wav").string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("is not written"), std::string::npos) << failed.err;
  EXPECT_EQ(read_file(out), "old");
  EXPECT_EQ(names_in(path("out")), std::vector<std::string>{"all.txt"});

  // A file size limit stands for a full disk: writes fail with EFBIG.
  const RunResult full = run_command(
      {"/bin/sh", "-c", "ulimit -f 4 && exec \"$0\" \"$@\"", ZUK_RUN_BINARY, "-o", out.string(), good,
       good, good});
  // Passing a file size limit also raises SIGXFSZ, which kills a process by default. An exit
  // status of 1 shows that the run outlived the failed write and could clear up its temporary
  // file.
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(read_file(out), "old");
  EXPECT_EQ(names_in(path("out")), std::vector<std::string>{"all.txt"});

  // A complete run replaces the file whole, keeping its permissions.
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The file now has mode 0640. A newly created file would commonly get 0644, so the check below
  // can tell kept permissions from default ones.
  const RunResult whole = run_zuk_run({"-o", out.string(), good});
  ASSERT_EQ(whole.status, 0) << whole.err;
  // A result in a file must be the same bytes as the one on standard output, so a second run
  // without -o serves as the reference.
  EXPECT_EQ(read_file(out), run_zuk_run({good}).out);
  EXPECT_EQ(fs::status(out).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(path("out")), (std::vector<std::string>{"all.settings.json", "all.txt"}));
  // A device is written, not replaced.
  EXPECT_EQ(run_zuk_run({"-o", "/dev/null", good}).status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The results of --out-dir are written by the jobs' threads side by side;
// one that cannot be written is told in its turn, is not placed and leaves
// nothing behind, and the others are placed whole.
TEST_F(ZukRunFaultTest, AResultOfOutDirThatCannotBeWrittenIsToldInItsTurn) {
  // The recordings a and c last 0.1 s and b lasts 2 s, so with three jobs the one that fails is
  // likely to finish last. Its longer result also needs more room than the small file system has
  // left.
  write_wav(path("a.wav"), 8000, false, {test_signal(8000, 0, 0.1)});
  write_wav(path("b.wav"), 8000, false, {test_signal(8000, 1, 2.0)});
  write_wav(path("c.wav"), 8000, false, {test_signal(8000, 2, 0.1)});
  const std::vector<std::string> recordings = {path("a.wav").string(), path("b.wav").string(),
                                               path("c.wav").string()};
  const std::string dir = path("dir").string();
  // b's result a link to a file on a file system of 16 KiB, nearly full: its
  // writes fail part way, and only there.
  fs::create_directory(path("full"));
  // Mounting needs privileges that an ordinary user lacks. Where it fails, only the full-disk case
  // is left out and the rest of the test still runs.
  const bool mounted = ::mount("tmpfs", path("full").c_str(), "tmpfs", 0, "size=16k") == 0;
  // errno is read straight after the failed mount, before another call can change it.
  if (!mounted) std::printf("cannot mount a small file system here (%s): a full disk not tested\n", std::strerror(errno));
  // Unmounts when the test body ends, also when an assertion returns early. The mount has to go
  // before the test folder is removed, since a mount point cannot be deleted.
  struct Unmount {
    bool mounted;
    std::string at;
    ~Unmount() {
      if (mounted) ::umount(at.c_str());
    }
  } unmount{mounted, path("full").string()};
  // One way to make b's result fail. The folder is emptied before each case, so prepare builds
  // what it needs from nothing and leaves a and c free to succeed.
  struct Case {
    const char* what;
    std::function<void()> prepare;  // of the folder, before the run
    std::string told;               // about b, the only message before the summary
  };
  const Case cases[] = {
      {"a folder in the result's place", [&] { fs::create_directories(path("dir/b.txt")); },
       "cannot create " + dir + "/b.txt: Is a directory"},
      {"a full disk",
       [&] {
         // With pages of 4 KiB the filler takes three of the four pages in 16 KiB, and the three
         // bytes of b.txt take the last. A replacement written beside the old file then finds no
         // space.
         write_file(path("full/filler"), std::string(12 * 1024, 'x'));
         write_file(path("full/b.txt"), "old");
         fs::create_directory(dir);
         // The result is reached through a link, so writing b.txt in the output folder touches the
         // small file system while a.txt and c.txt go to the ordinary disk.
         fs::create_symlink(path("full/b.txt"), path("dir/b.txt"));
       },
       "cannot write " + dir + "/b.txt: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The full-disk case is recognised by its expected message, "No space left on device".
    if (!mounted && c.told.find("space") != std::string::npos) continue;
    // remove_all deletes a symbolic link itself and does not follow it, so the files on the small
    // file system stay.
    fs::remove_all(dir);
    c.prepare();
    std::vector<std::string> args = {"-j", "3", "--out-dir", dir};
    args.insert(args.end(), recordings.begin(), recordings.end());
    const RunResult r = run_zuk_run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    // The whole of standard error is compared. A message about a or c, or b's failure told twice,
    // would fail here, as would the summary coming before the failure.
    EXPECT_EQ(r.err, "zuk-run: " + c.told + "\nzuk-run: summary: 2 of 3 recordings measured; failed: " +
                         recordings[1] + "\n");
    // b.txt is the folder or link that the case put there. No b.settings.json may appear, because
    // the settings belong to a result that was not placed.
    EXPECT_EQ(names_in(path("dir")), (std::vector<std::string>{".zuk-run.lock", "a.settings.json", "a.txt",
                                                               "b.txt", "c.settings.json", "c.txt"}));
    // The neighbours of the failed result must match what each recording gives when run alone.
    EXPECT_EQ(read_file(path("dir/a.txt")), run_zuk_run({recordings[0]}).out);
    EXPECT_EQ(read_file(path("dir/c.txt")), run_zuk_run({recordings[2]}).out);
  }
  if (mounted) {
    // The old text behind the link is still there, and no temporary file remains on the small file
    // system.
    EXPECT_EQ(read_file(path("full/b.txt")), "old");
    EXPECT_EQ(names_in(path("full")), (std::vector<std::string>{"b.txt", "filler"}));
  }
}

// Each signal arrives at a known moment: the first recording is measured, the second is under way
// and nothing is placed yet. The run must tidy up, report both states and then die of that same
// signal.
TEST_F(ZukRunFaultTest, EveryBreakRemovesWhatWasUnfinishedAndSaysWhat) {
  write_wav(path("a.wav"), 8000, false, {test_signal(8000, 0, 0.2)});
  write_wav(path("b.wav"), 8000, false, {test_signal(8000, 1, 0.2)});
  // A zuk that never answers keeps the second recording running; it says
  // when it has started.
  const std::string real_zuk = ZUK_BINARY;
  // A marker file that the fake zuk creates. The signal is sent once it exists, so the test does
  // not depend on guessed delays.
  const std::string started = path("started").string();
  const std::string stalls =
      fake_zuk(path("stalling-zuk"), "case \"$PWD\" in */1) touch '" + started +
                                         "'; exec sleep 60;; esac\nexec '" + real_zuk + "' \"$@\"");
  fs::create_directory(path("tmp"));
  fs::create_directory(path("out"));
  const fs::path out = path("out/all.txt");

  // Each of these signals ends a process by default, so without a handler the run would die and
  // leave its files behind.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    write_file(out, "old");
    // The marker of the round before must go first, or the signal would be sent at once, before
    // the second recording has started.
    fs::remove(started);
    RunSetup setup;
    setup.signal_when_all_exist = {started};
    setup.signal_number = sig;
    const RunResult r = run_command({"/usr/bin/env", "TMPDIR=" + path("tmp").string(), ZUK_RUN_BINARY,
                                     "-j", "1", "--zuk", stalls, "-o", out.string(),
                                     path("a.wav").string(), path("b.wav").string()},
                                    setup);
    // The process ends by the signal itself and not by an ordinary exit, so a calling shell can
    // see that it was interrupted.
    EXPECT_EQ(r.term_signal, sig);
    EXPECT_NE(r.err.find("stopped by signal " + std::to_string(sig)), std::string::npos) << r.err;
    // With -o the results go into one file that is placed only when complete, so even the
    // recording already measured is lost and has to be named.
    EXPECT_NE(r.err.find("discarded: " + path("a.wav").string() + " (measured), " +
                         path("b.wav").string() + " (being measured)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(out), "old");
    EXPECT_EQ(names_in(path("out")), std::vector<std::string>{"all.txt"});
    EXPECT_EQ(names_in(path("tmp")), std::vector<std::string>{});  // no scratch left
  }

  // With --out-dir what was placed stays, and the break says so.
  fs::remove(started);
  RunSetup setup;
  // With the marker alone the signal might arrive before the first result is in place. Waiting for
  // a.txt as well makes it certain that there is something to keep.
  setup.signal_when_all_exist = {started, path("dir/a.txt").string()};
  setup.signal_number = SIGTERM;
  const RunResult r = run_command({"/usr/bin/env", "TMPDIR=" + path("tmp").string(), ZUK_RUN_BINARY,
                                   "-j", "1", "--zuk", stalls, "--out-dir", path("dir").string(),
                                   path("a.wav").string(), path("b.wav").string()},
                                  setup);
  EXPECT_EQ(r.term_signal, SIGTERM);
  EXPECT_NE(r.err.find("complete in " + path("dir").string() + ": " + path("a.wav").string()),
            std::string::npos)
      << r.err;
  // Only the finished recording has files here. The lock file remains in the folder after the
  // break, and nothing of b does.
  EXPECT_EQ(names_in(path("dir")), (std::vector<std::string>{".zuk-run.lock", "a.settings.json", "a.txt"}));
  EXPECT_EQ(names_in(path("tmp")), std::vector<std::string>{});
}

// The run is stopped while it is blocked in the middle of its output. What the reader has received
// by then must be a beginning of the full result that ends with a complete line.
TEST_F(ZukRunFaultTest, ABreakLeavesTheReaderOfStandardOutputWholeLines) {
  // Some 3000 lines, far more than a pipe holds.
  write_wav(path("long.wav"), 8000, false, {test_signal(8000, 1, 30)});
  // The uninterrupted output, against which the broken one is compared as a prefix.
  const std::string whole = run_zuk_run({path("long.wav").string()}).out;
  ASSERT_GT(whole.size(), 200'000u);

  // A reader that reads nothing until zuk-run waits on the full pipe.
  int out[2];
  // Close-on-exec keeps the child from inheriting stray copies of the pipe's ends. The parent
  // closes its write end after the start too, since the read loop below ends only when no writer
  // is left.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = start_in_group({ZUK_RUN_BINARY, path("long.wav").string()}, out[1], "/dev/null");
  ASSERT_GT(pid, 0);
  ::close(out[1]);
  // The capacity is asked of the kernel because it can differ between systems. A common value is
  // 65536, which makes the wait below end at 61440 bytes.
  const int room = ::fcntl(out[0], F_GETPIPE_SZ);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int held = 0;
  // FIONREAD tells how many bytes wait in the pipe without taking them out. Up to 4096 bytes may
  // stay free, as a writer can block before the last page is filled. The deadline keeps a run that
  // never gets this far from hanging the test.
  while (::ioctl(out[0], FIONREAD, &held) == 0 && held < room - 4096 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(held, room - 4096);
  ::kill(pid, SIGTERM);
  std::string got;
  char block[65536];
  // Reading starts only after the signal, which also gives room to a writer that still has to
  // finish its line. The loop stops when read returns 0 at the end of the output or a negative
  // value on an error.
  for (ssize_t n; (n = ::read(out[0], block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(got.ends_with("\r\n")) << got.substr(got.size() - std::min<std::size_t>(got.size(), 80));
  // Together with the line ending above, this shows that nothing was lost or repeated before the
  // break.
  EXPECT_TRUE(whole.starts_with(got));
}

// SIGKILL cannot be caught, so a killed run leaves its scratch folder behind and a later run has
// to remove it. That later run must spare folders whose owner still lives and folders it cannot
// match to an owner.
TEST_F(ZukRunFaultTest, TheScratchFolderOfARunKilledIsRemovedByTheNext) {
  write_wav(path("in.wav"), 8000, false, {test_signal(8000, 0, 0.2)});
  fs::create_directory(path("tmp"));
  // One of another form, whose owner cannot be told, is left alone.
  fs::create_directory(path("tmp/zuk-run.Ab3dE9"));
  const std::string started = path("started").string();
  // A zuk that waits for its input to close, which SIGKILL of zuk-run does.
  const std::string waits = fake_zuk(path("waiting-zuk"), "touch '" + started + "'; exec cat > /dev/null");
  const std::string tmpdir = "TMPDIR=" + path("tmp").string();
  // env replaces itself with zuk-run, so the process id returned is that of zuk-run. The group of
  // its own lets one kill below reach the processes in it.
  const pid_t killed = start_in_group({"/usr/bin/env", tmpdir, ZUK_RUN_BINARY, "--zuk", waits, path("in.wav").string()},
                                      -1, "/dev/null");
  ASSERT_GT(killed, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(fs::exists(started));
  const std::vector<std::string> with_it = names_in(path("tmp"));
  // The folder made by hand and the one of the run under way.
  ASSERT_EQ(with_it.size(), 2u);

  // The folder of a run under way stays.
  const std::vector<std::string> run = {"/usr/bin/env", tmpdir, ZUK_RUN_BINARY, path("in.wav").string()};
  // This run shares the TMPDIR while the first is still waiting. It must remove its own folder and
  // leave the other alone, so the listing is the same as before.
  EXPECT_EQ(run_command(run).status, 0);
  EXPECT_EQ(names_in(path("tmp")), with_it);

  ::kill(-killed, SIGKILL);
  // The killed child has to be reaped as well: until then its process id still exists as a zombie,
  // and a check for a living owner could take it for one.
  int status = 0;
  ::waitpid(killed, &status, 0);
  EXPECT_EQ(names_in(path("tmp")), with_it);  // left behind
  // The same command as before. What has changed is that the owner of the left folder is gone, so
  // this time the folder is removed.
  EXPECT_EQ(run_command(run).status, 0);
  EXPECT_EQ(names_in(path("tmp")), std::vector<std::string>{"zuk-run.Ab3dE9"});
}

TEST_F(ZukRunFaultTest, EachScratchFolderGoesWhenItsResultIsPlaced) {
  // The empty string at index 3 keeps the place of the --zuk argument, which is filled in below
  // once the wrapper is written. Inserting options before it would shift that index.
  std::vector<std::string> args = {"-j", "1", "--zuk", "", "-o", path("all.txt").string()};
  for (int k = 0; k < 3; ++k) {
    const std::string name = path("r" + std::to_string(k) + ".wav").string();
    write_wav(name, 8000, false, {test_signal(8000, k, 0.2)});
    args.push_back(name);
  }
  // zuk runs in its recording's scratch folder: the wrapper notes which
  // folders are still there when the third one starts (with one job at a
  // time the first result is placed by then).
  const std::string real_zuk = ZUK_BINARY;
  args[3] = fake_zuk(path("listing-zuk"), "case \"$PWD\" in */2) ls .. > '" + path("seen").string() +
                                              "';; esac\nexec '" + real_zuk + "' \"$@\"");
  const RunResult r = run_zuk_run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string seen = read_file(path("seen"));
  // ls writes one name a line into a file, so "0\n" finds a name that ends in 0, the first
  // recording's folder. The folder ending in 2 must be listed because zuk is running in it, which
  // proves that the listing was taken.
  EXPECT_EQ(seen.find("0\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("2\n"), std::string::npos) << seen;
}

// The samples as zuk-run hands them to zuk: round(x * 32768), halves to
// even, clipped.
std::int16_t clipped(double x) {
  // The limits are applied before the cast, since converting a double outside the 16-bit range is
  // undefined. For 1.3 the scaled value is 42598, which becomes 32767, whereas wrapping round
  // would give -22938. Of the halves, 0.5 goes to 0 and 1.5 to 2.
  const double scaled = std::nearbyint(x * 32768.0);
  return static_cast<std::int16_t>(std::fmax(-32768.0, std::fmin(32767.0, scaled)));
}

// A lossy decoder can return samples beyond full scale. The expected result is built here from the
// same decoded samples, clipped by hand and given to zuk directly, so a sample treated differently
// by zuk-run can change the output and fail the comparison.
TEST_F(ZukRunFaultTest, CodecsThatOvershootFullScaleAreClippedNotWrapped) {
  struct Case {
    const char* name;
    int format;
    int rate;
  };
  const Case cases[] = {
      {"take.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 16000},
      {"take.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 16000},
      {"take.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 16000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 1 kHz sine at 1.3 times full scale.
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = 1;
    info.format = c.format;
    SNDFILE* file = sf_open(path(c.name).c_str(), SFM_WRITE, &info);
    // Support for these formats depends on how libsndfile was built, so a format that it cannot
    // write is reported and skipped, not failed.
    if (file == nullptr) {
      std::printf("libsndfile here cannot write %s: not tested\n", c.name);
      continue;
    }
    // Half a second: 8000 samples at 16 kHz.
    std::vector<double> sine(static_cast<std::size_t>(c.rate / 2));
    for (std::size_t n = 0; n < sine.size(); ++n) {
      sine[n] = 1.3 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(n) / c.rate);
    }
    // Clipping is switched off in the library, so that the encoder gets the peaks of 1.3 and not a
    // sine already flattened at full scale.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    ASSERT_EQ(sf_writef_double(file, sine.data(), static_cast<sf_count_t>(sine.size())),
              static_cast<sf_count_t>(sine.size()));
    sf_close(file);

    // What the codec gives back, clipped.
    SF_INFO back{};
    SNDFILE* in = sf_open(path(c.name).c_str(), SFM_READ, &back);
    ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
    // The frame count in the header may be missing, in which case one second of room is taken,
    // twice what was written. The vector is then cut to the number of frames really read.
    std::vector<double> decoded(static_cast<std::size_t>(back.frames > 0 ? back.frames : c.rate));
    decoded.resize(static_cast<std::size_t>(
        sf_readf_double(in, decoded.data(), static_cast<sf_count_t>(decoded.size()))));
    sf_close(in);
    double peak = 0;
    std::vector<std::int16_t> samples;
    for (const double x : decoded) {
      peak = std::fmax(peak, std::fabs(x));
      samples.push_back(clipped(x));
    }
    // Without samples past full scale the comparison below would hold for a run that never clips,
    // and the test would prove nothing.
    EXPECT_GT(peak, 1.1);  // the fixture does pass full scale

    const RunResult r = run_zuk_run({path(c.name).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    DirectRun d;
    d.samples = samples;
    // The rate the decoder reports is used and not the one asked for when writing, as the decoded
    // samples belong to it.
    d.rate = back.samplerate;
    d.label = "take";
    d.working_dir = direct_dir();
    EXPECT_EQ(r.out, direct_result(d));
    EXPECT_NE(r.err.find("decoded from lossy data"), std::string::npos) << r.err;
    // Segments of it read the whole decoded stream, whose length a header
    // does not give exactly: the same frames as the whole run's.
    const RunResult s = run_zuk_run({"--range", "0.1:0.3", "--csv", path(c.name).string()});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.err.find("decoded from lossy data"), std::string::npos) << s.err;
    const std::vector<std::string> whole = zuk::test_support::split_lines(r.out);
    // Row 0 holds the column names, so the loop starts at 1. More than ten rows are required, or
    // the loop could pass having compared next to nothing.
    const std::vector<std::string> rows = zuk::test_support::split_lines(s.out);
    ASSERT_GT(rows.size(), 10u) << s.out;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // segment,label,position,first_sample,centre_s, then the line's fields
      std::string fields = rows[i];
      // Each round drops the text up to and including the first comma, so five rounds take away
      // the five segment columns. What is left starts with the frame time.
      for (int skip = 0; skip < 5; ++skip) fields.erase(0, fields.find(',') + 1);
      const std::string time = fields.substr(0, fields.find(','));
      // The time and the tab after it are matched together, so that a time of 10 does not find the
      // line for 100.
      const auto line = std::find_if(whole.begin(), whole.end(), [&](const std::string& l) { return l.starts_with(time + "\t"); });
      ASSERT_NE(line, whole.end()) << time;
      // The line is cut before " t=" and its tabs become commas, which gives it the form of a CSV
      // row. The row's own last field has no counterpart in that part and is dropped before the
      // two are compared.
      std::string values = line->substr(0, line->find(" t="));
      std::replace(values.begin(), values.end(), '\t', ',');
      EXPECT_EQ(fields.substr(0, fields.rfind(',')), values) << rows[i];
    }
  }
}

// These recordings can be measured, but the numbers may not mean what the user thinks. The run
// must still succeed with status 0, give the warning and name the recording again in the summary.
TEST_F(ZukRunFaultTest, SilentlyMisleadingResultsAreWarnedAbout) {
  // A WAV file cut after half its samples.
  write_wav(path("cut.wav"), 8000, false, {test_signal(8000, 0)});
  // The header takes 44 bytes and the 8000 bytes kept are 4000 samples of 16 bits. The header
  // itself is unchanged and still announces all 8000 samples.
  fs::resize_file(path("cut.wav"), 44 + 8000);
  // NaN and infinite samples among floats.
  {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path("odd.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // A float file is needed because 16-bit samples cannot hold NaN or infinity. The one NaN and
    // the two infinities below give the counts 1 and 2 in the expected warnings.
    std::vector<float> s(4000, 0.25f);
    s[100] = std::nanf("");
    s[200] = INFINITY;
    s[300] = -INFINITY;
    sf_writef_float(file, s.data(), static_cast<sf_count_t>(s.size()));
    sf_close(file);
  }
  // At 50 Hz a window of 20 ms spans 0.02 * 50 = 1 sample.
  write_wav(path("slow.wav"), 50, false, {test_signal(50, 0, 20)});
  // Half of 200 Hz is 0.1 kHz, below the 0.15 kHz named in the warning.
  write_wav(path("low.wav"), 200, false, {test_signal(200, 0, 5)});
  write_wav(path("late.wav"), 8000, false, {test_signal(8000, 0, 0.2)});

  struct Case {
    std::vector<std::string> args;
    std::string warning;
  };
  // The figure of 8 ms follows from the spacing of doubles. Between 2^54 and 2^55, where 3e16
  // lies, they are 4 apart, so 3e16 + 10 falls halfway between + 8 and + 12 and rounds to the even
  // neighbour, + 8.
  const Case cases[] = {
      {{path("cut.wav").string()}, "the file holds less sample data than its header announces"},
      {{path("odd.wav").string()}, "1 sample is NaN (not a number) and taken as 0"},
      {{path("odd.wav").string()}, "2 samples are infinite and clipped to full scale"},
      {{path("slow.wav").string()}, "at 50 Hz the window of 20 ms is 1 sample, fewer than 2"},
      {{path("low.wav").string()}, "half the sampling rate, 0.1 kHz, lies below 0.15 kHz"},
      {{"--start", "3e16", path("late.wav").string()},
       "at frame times near 3e+16 ms a double cannot hold the step of 10 ms: the frame times zuk "
       "writes there are 8 ms apart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = run_zuk_run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + c.warning), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("summary: 1 of 1 recordings measured; with warnings: " + c.args.back()),
              std::string::npos)
        << r.err;
  }
  // An ordinary recording gets neither.
  const RunResult plain = run_zuk_run({path("late.wav").string()});
  // Silence matters as much as the warnings: an ordinary run prints neither a warning nor a
  // summary. This is the recording that was warned about with --start, so the warning came from
  // the option.
  EXPECT_EQ(plain.err, "");
}

TEST_F(ZukRunFaultTest, AZukThatFloodsItsOutputIsStopped) {
  write_wav(path("in.wav"), 8000, false, {test_signal(8000, 0, 0.2)});
  // yes prints lines without end, so this zuk neither finishes nor falls silent.
  const std::string flood = fake_zuk(path("flooding-zuk"), "exec yes");
  // The run itself is given 15000 ms, and the message expected below speaks of the amount of
  // output. A zuk ended by --timeout instead would not pass.
  const RunResult r = run_zuk_run({"--zuk", flood, "--timeout", "20", path("in.wav").string()}, 15000);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("more than 1 MiB of messages and was stopped"), std::string::npos) << r.err;
}

TEST_F(ZukRunFaultTest, MoreJobsThanTheOpenFileLimitAllowsRunFewerAtOnce) {
  // The limit set in the shell carries over through exec, so zuk-run starts with room for 40 open
  // files and a request for 50 jobs. The recordings are added to the end of this command below.
  std::vector<std::string> command = {"/bin/sh", "-c", "ulimit -n 40 && exec \"$0\" \"$@\"",
                                      ZUK_RUN_BINARY, "-j", "50"};
  std::string expected;
  for (int k = 0; k < 12; ++k) {
    const std::string name = path("r" + std::to_string(k) + ".wav").string();
    // Three different signals take turns, so neighbouring recordings have different results and a
    // swap in the output order would show.
    write_wav(name, 8000, false, {test_signal(8000, k % 3, 0.2)});
    command.push_back(name);
    // Each recording is also run alone, without the limit. Joined in the order of the command
    // line, these outputs are what the limited run must print.
    expected += run_zuk_run({name}).out;
  }
  const RunResult r = run_command(command);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  // Running fewer jobs changes no result, but the user asked for 50 and has to be told why fewer
  // ran.
  EXPECT_NE(r.err.find("open-file limit (40)"), std::string::npos) << r.err;
}

// Writing CSV must not mean holding the whole output in memory. The run that prints plain lines
// sets the measure, since it reads the same recording and computes the same frames.
TEST_F(ZukRunFaultTest, CsvMemoryStaysThatOfTheLines) {
  // 10 minutes at 8 kHz, a frame every 2.5 ms: 240,000 lines, some 20 MB.
  const std::vector<std::int16_t> chunk = test_signal(8000, 1, 10);
  std::vector<std::int16_t> samples;
  // Repeating a 10 s signal 60 times gives 4.8 million samples without computing a long signal.
  for (int k = 0; k < 60; ++k) samples.insert(samples.end(), chunk.begin(), chunk.end());
  write_wav(path("long.wav"), 8000, false, {samples});
  RunSetup setup;
  // Asks the test support to track the peak memory of the runs, which is compared below.
  setup.sample_memory = true;
  const RunResult lines = run_command({ZUK_RUN_BINARY, "--step", "2.5", path("long.wav").string()}, setup);
  const RunResult csv =
      run_command({ZUK_RUN_BINARY, "--csv", "--step", "2.5", path("long.wav").string()}, setup);
  ASSERT_EQ(lines.status, 0) << lines.err;
  ASSERT_EQ(csv.status, 0) << csv.err;
  // Makes sure that the CSV run really produced the large output, as a short one would pass the
  // memory check trivially.
  EXPECT_GT(csv.out.size(), 15'000'000u);
  std::printf("peak memory: lines %ld KiB, CSV %ld KiB\n", lines.peak_kib, csv.peak_kib);
  // If sampling had failed and both peaks were 0, the next check would hold by itself, since 0 is
  // less than 4096.
  EXPECT_GT(lines.peak_kib, 0);
  // The allowance is 4096 KiB, that is 4 MiB, for ordinary variation. The output is over 15 MB, so
  // a run that kept all of it in memory would go well past that.
  EXPECT_LT(csv.peak_kib, lines.peak_kib + 4096);
}

}  // namespace
}  // namespace zuk::zuk_run_test
