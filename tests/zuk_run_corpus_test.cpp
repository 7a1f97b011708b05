// zuk-run over a corpus: manifests, shares for many machines, runs that are
// killed and resumed, merged results, and the messages for bad input. The
// built programs run on recordings written here with libsndfile.
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/zuk_run_support.h"

namespace {

namespace fs = std::filesystem;
using zuk::test_support::read_file;
using zuk::test_support::ScratchDir;
using zuk::zuk_run_support::run_zuk_run;
using zuk::zuk_run_support::RunResult;
using zuk::test_support::write_file;

// Starts zuk-run with `args` in a new process group, standard input and
// output on /dev/null and standard error into `stderr_path`. Returns its
// pid (also the group's id), or -1.
pid_t start_zuk_run_group(const std::vector<std::string>& args, const std::string& stderr_path) {
  std::vector<std::string> texts{ZUK_RUN_BINARY};
  texts.insert(texts.end(), args.begin(), args.end());
  // The pointers are taken only once texts is complete: a later insert could move its strings and
  // leave argv dangling. The closing null is how posix_spawn finds the end of the list.
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  // Setting a process group of 0 makes the child the leader of a new group whose id is its own
  // pid. That lets a test kill zuk-run together with the zuk it has started by signalling -pid,
  // without touching the test program's own group.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number instead of setting errno, and pid is not to be relied on
  // after a failure, hence the explicit -1. Callers must check for it before they signal -pid,
  // which would then mean process 1.
  return error == 0 ? pid : -1;
}

// A tone over a little noise, `ms` long at 8 kHz, different for each `k`.
void write_take(const fs::path& path, int k, int ms = 120) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed ASSERT returns from this function only, so the calling test goes on without the
  // recording and fails later, where the file is missing.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // 8 samples make a millisecond at 8 kHz, so the default 120 ms gives 960 samples.
  std::vector<short> samples(static_cast<std::size_t>(8 * ms));
  // The generator starts from k and wraps at 32 bits, so a given k and ms yield the same samples
  // every time. Comparisons between separately made results rest on that.
  std::uint32_t noise = 12345u + static_cast<std::uint32_t>(k);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(n) / 8000;
    // The shift keeps the top 12 bits of the noise, 0 to 4095, which less 2048 is -2048 to 2047.
    // With the tone's 9000 the sum stays within about 11048, well inside a short. The tone is 200
    // Hz for k = 0 and 1700 Hz for k = 10; it stays below the 4000 Hz limit of this rate up to k =
    // 25.
    samples[n] = static_cast<short>(std::lround(9000 * std::sin(2 * std::numbers::pi * (200 + 150 * k) * t) +
                                                static_cast<double>(noise >> 20) - 2048));
  }
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

// The result files in a folder, hidden ones (a temporary file) included
// but for the folder's lock file; the settings file beside each result is
// checked for with it.
std::set<std::string> names_in(const fs::path& folder) {
  // The folder must exist, since the directory iterator throws otherwise. A leftover temporary
  // file is returned like a result, so a comparison of sizes or sets catches it.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".settings.json") || name == ".zuk-run.lock") continue;
    names.insert(name);
    // The settings file is expected whenever a result is visible, even while a run is still going,
    // as one test polls with this function. A run therefore has to place the settings file before
    // the result. For take00.csv the stem is take00, which leads to take00.settings.json.
    if (!name.starts_with(".")) {
      EXPECT_TRUE(fs::exists(folder / (e.path().stem().string() + ".settings.json"))) << name;
    }
  }
  return names;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Recordings and manifests go into corpus/ and results beside it, through path(). Each test runs
// on a fixture object of its own, so it has to call make_takes before it uses manifest().
class ZukRunCorpus : public ::testing::Test {
 protected:
  // `count` takes, take00.wav .. , of growing length, and a manifest of
  // them, one path per line, relative to it.
  std::vector<std::string> make_takes(int count) {
    fs::create_directories(dir_ / "corpus" / "takes");
    std::string manifest;
    std::vector<std::string> paths;
    for (int k = 0; k < count; ++k) {
      // Two digits keep the names in line order and let a test read k back from characters 4 and 5
      // of a result's name.
      const std::string name = "take" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".wav";
      // The factor 7 mixes the lengths, so that they do not follow the order of the lines. With 11
      // takes the multiples of 15 ms are 0, 7, 3, 10, 6, 2, 9, 5, 1, 8, 4, that is 60, 165, 105 ms
      // and so on up to 210. Sharing by size then gives something other than sharing by line.
      write_take(dir_ / "corpus" / "takes" / name, k, 60 + 15 * ((k * 7) % count));
      manifest += "takes/" + name + "\n";
      paths.push_back((dir_ / "corpus" / "takes" / name).string());
    }
    write_file(dir_ / "corpus" / "list.txt", manifest);
    return paths;
  }
  std::string manifest() const { return (dir_ / "corpus" / "list.txt").string(); }
  fs::path path(const std::string& name) const { return dir_ / name; }

  ScratchDir dir_;
};

// The same recordings named on the command line give the expected output, so the manifest may
// change how recordings are found and labelled but not a byte of their lines.
TEST_F(ZukRunCorpus, ManifestListsAndCsvGiveTheLinesOfTheSameRecordingsNamed) {
  const std::vector<std::string> takes = make_takes(3);
  // The copy has the sound of take02 under a name with a comma and quotes, which a CSV list can
  // hold only as a quoted field with its quotes doubled. Its lines can then be compared with a run
  // of take02 under the same label.
  fs::copy_file(takes[2], dir_ / "corpus" / "takes" / "odd, \"name\".wav");
  // A BOM, CR LF line ends, a comment, blank lines; paths relative to the list.
  write_file(dir_ / "corpus" / "plain.txt",
             "\xEF\xBB\xBFtakes/take00.wav\r\n# not a recording\r\n\r\ntakes/take01.wav\r\n  \r\n" +
                 takes[2] + "\r\n");
  // The empty label in the first row has to fall back to the label a plain run gives, and the
  // speaker column must not affect the output.
  write_file(dir_ / "corpus" / "table.csv",
             "recording,label,speaker\r\ntakes/take00.wav,,s1\r\n\"takes/odd, \"\"name\"\".wav\",\"s2, fast\",s2\r\n");

  const RunResult plain = run_zuk_run({"--manifest", (dir_ / "corpus" / "plain.txt").string()});
  const RunResult named = run_zuk_run(takes);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(plain.out, named.out);

  const RunResult table = run_zuk_run({"--manifest", (dir_ / "corpus" / "table.csv").string()});
  const RunResult first = run_zuk_run({takes[0]});
  const RunResult labelled = run_zuk_run({"--label", "s2, fast", takes[2]});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out, first.out + labelled.out);
  // If both runs dropped the label, the comparison above would still hold; this makes sure that it
  // is really written.
  EXPECT_TRUE(has(labelled.out, " s2, fast\r\n"));
}

TEST_F(ZukRunCorpus, SharesHoldEveryRecordingExactlyOnce) {
  const std::vector<std::string> takes = make_takes(11);
  const RunResult whole = run_zuk_run({"--manifest", manifest(), "--out-dir", path("whole").string()});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(names_in(path("whole")).size(), 11u);

  // One share is the whole corpus and 11 can give one recording each. With 15 some shares must be
  // empty, yet they still have to succeed and leave a folder that can be listed.
  for (const std::size_t n : {1u, 2u, 3u, 4u, 7u, 11u, 15u}) {
    SCOPED_TRACE(std::to_string(n) + " shares");
    std::map<std::string, int> seen;
    std::vector<std::uintmax_t> bytes;
    for (std::size_t i = 1; i <= n; ++i) {
      const fs::path out = path("n" + std::to_string(n) + "-" + std::to_string(i));
      const std::string shard = std::to_string(i) + "/" + std::to_string(n);
      const RunResult r = run_zuk_run({"--manifest", manifest(), "--shard", shard, "--out-dir", out.string()});
      ASSERT_EQ(r.status, 0) << r.err;
      std::uintmax_t total = 0;
      for (const std::string& name : names_in(out)) {
        ++seen[name];
        EXPECT_EQ(read_file(out / name), read_file(path("whole") / name)) << name;
        // The balance is judged by the recordings, not the results: take00.txt loses its four last
        // characters and becomes take00.wav.
        total += fs::file_size(dir_ / "corpus" / "takes" / (name.substr(0, name.size() - 4) + ".wav"));
      }
      bytes.push_back(total);
    }
    // Eleven names seen means that none is missing, and a count of one for each means that no two
    // shares measured the same recording.
    EXPECT_EQ(seen.size(), 11u);
    for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
    // Balanced by size: no share exceeds another by more than the largest recording.
    std::uintmax_t largest = 0;
    for (const std::string& t : takes) largest = std::max(largest, fs::file_size(t));
    EXPECT_LE(*std::max_element(bytes.begin(), bytes.end()) - *std::min_element(bytes.begin(), bytes.end()),
              largest);
  }

  // A size that cannot be known (a missing file) shares by line instead:
  // each share is still exact, and only the missing file's share names it.
  write_file(path("with-missing.txt"), read_file(manifest()) + "takes/gone.wav\n");
  // Paths in a manifest are relative to the manifest, so the list has to lie in corpus/ for takes/
  // to be found.
  fs::copy_file(path("with-missing.txt"), dir_ / "corpus" / "with-missing.txt");
  std::map<std::string, int> seen;
  int told = 0;
  for (int i = 1; i <= 4; ++i) {
    const fs::path out = path("line-" + std::to_string(i));
    const RunResult r = run_zuk_run({"--manifest", (dir_ / "corpus" / "with-missing.txt").string(),
                                     "--shard", std::to_string(i) + "/4", "--keep-going", "--out-dir",
                                     out.string()});
    told += has(r.err, "line 12: cannot open the recording") ? 1 : 0;
    EXPECT_EQ(r.status, has(r.err, "gone.wav") ? 1 : 0) << r.err;
    // Entry k (0-based) is in share k mod 4 + 1.
    for (const std::string& name : names_in(out)) {
      ++seen[name];
      // For take07 the digits give 7 mod 4 + 1 = 4, so it may appear only in the fourth share's
      // folder.
      EXPECT_EQ(std::stoi(name.substr(4, 2)) % 4 + 1, i) << name;
    }
  }
  EXPECT_EQ(told, 1);
  EXPECT_EQ(seen.size(), 11u);
}

// Every stage works on the same out folder and builds on what the stage before left there, so
// their order matters. The uninterrupted run in whole/ is the reference for the bytes.
TEST_F(ZukRunCorpus, RunKilledMidwayThenResumedLeavesTheFilesOfAnUninterruptedRun) {
  make_takes(8);
  const RunResult whole =
      run_zuk_run({"--manifest", manifest(), "--csv", "-j", "1", "--out-dir", path("whole").string()});
  ASSERT_EQ(whole.status, 0) << whole.err;

  // A zuk that hangs on its fourth start: the run is killed there, with
  // three results placed and the fourth under way. (The fourth zuk may
  // start while the third result is still being written under its
  // temporary name: the kill waits for the third name itself.)
  const fs::path counter = path("starts");
  const fs::path hanging = path("hanging-zuk");
  // The script counts its starts in a file, sleeps on the fourth and otherwise becomes the real
  // zuk with the same arguments. Reading and rewriting the count is not atomic, so it relies on -j
  // 1 starting one zuk at a time. That also makes take02 the third result.
  write_file(hanging, "#!/bin/sh\nn=$(cat '" + counter.string() + "' 2>/dev/null || echo 0)\nn=$((n + 1))\n"
                      "echo $n > '" + counter.string() + "'\n[ $n -eq 4 ] && sleep 60\nexec '" ZUK_BINARY "' \"$@\"\n");
  fs::permissions(hanging, fs::perms::owner_all);
  const fs::path out = path("out");
  const std::vector<std::string> args = {"--manifest", manifest(), "--csv", "-j", "1", "--out-dir", out.string()};
  // Only the first run gets the wrapper. The resumed run uses the usual zuk and must still accept
  // the three results made through the wrapper.
  std::vector<std::string> first = args;
  first.insert(first.end(), {"--zuk", hanging.string()});
  const pid_t pid = start_zuk_run_group(first, path("first.err").string());
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The order of the conditions matters: names_in would throw on a folder not yet made, and it is
  // reached only once take02.csv exists. A size of 3 also says that no temporary file is there. If
  // the deadline passes, the kill happens anyway and the count below reports it.
  while (!(read_file(counter) == "4\n" && fs::exists(out / "take02.csv") && names_in(out).size() == 3) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-pid, SIGKILL);
  // Waiting for the killed run both reaps it and makes sure that it has ended before its folder is
  // examined.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(names_in(out).size(), 3u) << read_file(path("first.err"));
  for (const std::string& name : names_in(out)) {
    EXPECT_EQ(read_file(out / name), read_file(path("whole") / name)) << name;
  }

  std::vector<std::string> again = args;
  again.push_back("--resume");
  const RunResult resumed = run_zuk_run(again);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(has(resumed.err, "3 recordings already measured")) << resumed.err;
  EXPECT_EQ(names_in(out), names_in(path("whole")));  // no temporary file left
  for (const std::string& name : names_in(path("whole"))) {
    EXPECT_EQ(read_file(out / name), read_file(path("whole") / name)) << name;
  }

  // The same corpus reached by another path is the same: nothing to measure.
  std::vector<std::string> elsewhere = again;
  // Element 1 is the value of --manifest, so this relies on args starting with that option.
  elsewhere[1] = (dir_ / "corpus" / ".." / "corpus" / "list.txt").string();
  ASSERT_EQ(fs::path(elsewhere[1]).lexically_normal(), fs::path(manifest()).lexically_normal());
  const RunResult same = run_zuk_run(elsewhere);
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_TRUE(has(same.err, "8 recordings already measured")) << same.err;
  EXPECT_FALSE(has(same.err, "other settings")) << same.err;

  // A result without its settings file, or made with other settings, is measured again.
  fs::remove(out / "take03.settings.json");
  const RunResult third = run_zuk_run(again);
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_TRUE(has(third.err, "7 recordings already measured")) << third.err;
  EXPECT_TRUE(has(third.err, "1 results were made with other settings")) << third.err;
  EXPECT_TRUE(has(third.err, "measured again (--resume):\n  " + (out / "take03.csv").string() + "\n")) << third.err;
  std::vector<std::string> shorter = again;
  shorter.insert(shorter.end(), {"--window", "10"});
  const RunResult changed = run_zuk_run(shorter);
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_TRUE(has(changed.err, "8 results were made with other settings")) << changed.err;
  EXPECT_EQ(read_file(out / "take05.csv"),
            run_zuk_run({"--csv", "--window", "10", (dir_ / "corpus" / "takes" / "take05.wav").string()}).out);
  // The run with the 10 ms window replaced all eight results. They are measured once more with the
  // default settings, or the merge below would refuse them.
  const RunResult back = run_zuk_run(again);
  ASSERT_EQ(back.status, 0) << back.err;

  // Merged, the results are one plain run's.
  const RunResult plain = run_zuk_run({"--manifest", manifest(), "--csv"});
  const RunResult merged = run_zuk_run({"--manifest", manifest(), "--csv", "--merge", "--out-dir", out.string(),
                                        "-o", path("merged.csv").string()});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(read_file(path("merged.csv")), plain.out);
}

TEST_F(ZukRunCorpus, AResultAndItsSettingsFileAreOneUnit) {
  // Two takes are made so that take01 stays intact: each resumed run must keep it and measure only
  // take00 again.
  make_takes(2);
  const fs::path out = path("out");
  const std::vector<std::string> args = {"--manifest", manifest(), "--csv", "--out-dir", out.string()};
  ASSERT_EQ(run_zuk_run(args).status, 0);
  const std::string older = read_file(out / "take00.csv");
  std::vector<std::string> shorter = args;
  shorter.insert(shorter.end(), {"--window", "10"});
  ASSERT_EQ(run_zuk_run(shorter).status, 0);
  const std::string result = read_file(out / "take00.csv");
  const std::string settings = read_file(out / "take00.settings.json");
  // If the window made no difference, the case with the older result would spoil nothing and prove
  // nothing.
  ASSERT_NE(result, older);

  struct Case {
    const char* what;
    std::string left;  // the result beside the settings file
  };
  const Case cases[] = {
      // A run killed between the two renames left its settings beside the old result.
      {"the older result", older},
      {"a result cut short", result.substr(0, result.size() / 2)},
      {"a result with a byte more", result + "x"},
  };
  std::vector<std::string> resumed = shorter;
  resumed.push_back("--resume");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are written afresh in each case, so the settings file always describes the full
    // result while the file beside it is something else. Resuming must notice this from the
    // result's content, as the settings themselves match the run.
    write_file(out / "take00.csv", c.left);
    write_file(out / "take00.settings.json", settings);
    const RunResult r = run_zuk_run(resumed);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "1 recordings already measured")) << r.err;
    EXPECT_TRUE(has(r.err, "1 results were made with other settings")) << r.err;
    EXPECT_EQ(read_file(out / "take00.csv"), result);
    // The settings file must come out byte for byte the same when the measurement is repeated, so
    // nothing that changes from run to run may be written into it.
    EXPECT_EQ(read_file(out / "take00.settings.json"), settings);
  }
}

TEST_F(ZukRunCorpus, RunsOnOneFolderPlaceTheirPairsOneAtATime) {
  make_takes(1);
  const fs::path out = path("out");
  fs::create_directory(out);
  // This test holds the folder's lock, as another run placing its pair would.
  const int lock = ::open((out / ".zuk-run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  // The lock belongs to this opening of the file, so the run, which opens it for itself, has to
  // wait. It must be held before the run starts. O_CLOEXEC keeps the descriptor out of the child,
  // which would otherwise hold the lock even after it is closed here.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const pid_t pid = start_zuk_run_group({"--manifest", manifest(), "--out-dir", out.string()}, path("err").string());
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool ended = false;
  while (!has(read_file(path("err")), "waiting for another zuk-run") && std::chrono::steady_clock::now() < deadline) {
    // A run that ends without waiting stops the loop at once instead of using up the minute. It is
    // reaped here, so ended prevents a second wait for a pid that is no longer a child.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(has(read_file(path("err")), "waiting for another zuk-run, which is placing or reading a result in " + out.string()))
      << read_file(path("err"));
  EXPECT_FALSE(fs::exists(out / "take00.txt"));
  ::close(lock);
  // Closing the descriptor has released the lock, so the run can place its pair and finish; with
  // the lock still held this wait would not return.
  if (!ended) ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(path("err"));
  EXPECT_EQ(read_file(out / "take00.txt"), run_zuk_run({(dir_ / "corpus" / "takes" / "take00.wav").string()}).out);
  EXPECT_TRUE(fs::exists(out / "take00.settings.json"));
}

TEST_F(ZukRunCorpus, MergeJoinsOnlyWhatResumeWouldKeep) {
  const std::vector<std::string> takes = make_takes(3);
  const fs::path out = path("out");
  ASSERT_EQ(run_zuk_run({"--manifest", manifest(), "--csv", "--out-dir", out.string()}).status, 0);
  const std::string result = read_file(out / "take01.csv");
  const std::string settings = read_file(out / "take01.settings.json");
  // The expected output of a partial merge comes from one run over the two other takes, so it has
  // a single CSV header, as the merged file must.
  const std::string rest = run_zuk_run({"--csv", takes[0], takes[2]}).out;
  const std::string merged = path("merged.csv").string();
  const std::vector<std::string> merge = {"--manifest", manifest(), "--csv", "--merge", "--out-dir", out.string(),
                                          "-o", merged};

  struct Case {
    const char* what;
    // Spoiling must touch take01 only, since the loop expects exactly one result to be left out
    // and puts back only that pair.
    std::function<void()> spoil;  // take01's pair
    std::string said;
  };
  const std::vector<Case> cases = {
      {"a share made with other settings",
       [&] { ASSERT_EQ(run_zuk_run({"--csv", "--window", "10", "--out-dir", out.string(), takes[1]}).status, 0); },
       "take01.csv was made with other settings"},
      {"a result without its settings file", [&] { fs::remove(out / "take01.settings.json"); },
       "take01.csv has no settings file"},
      {"a result cut short", [&] { write_file(out / "take01.csv", result.substr(0, result.size() / 2)); },
       "take01.csv is not the file its settings file"},
  };
  // Each spoiled pair is merged twice: plainly, which must write nothing at all, and with
  // --keep-going, which must join the other two and still end with status 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    const RunResult refused = run_zuk_run(merge);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, c.said)) << refused.err;
    EXPECT_TRUE(has(refused.err, "1 not joined, so nothing is written")) << refused.err;
    EXPECT_FALSE(fs::exists(merged));
    std::vector<std::string> rest_only = merge;
    rest_only.push_back("--keep-going");
    const RunResult kept = run_zuk_run(rest_only);
    EXPECT_EQ(kept.status, 1);
    EXPECT_TRUE(has(kept.err, "1 not joined:\n")) << kept.err;
    EXPECT_TRUE(has(kept.err, c.said)) << kept.err;
    EXPECT_EQ(read_file(merged), rest);
    // The merged file has to go, or the next case would find it and take it for one written by a
    // refused merge. The restored pair is also what the complete merge after the loop needs.
    fs::remove(merged);
    write_file(out / "take01.csv", result);
    write_file(out / "take01.settings.json", settings);
  }

  // Whole, the merged file and its settings file are those of one plain run.
  const RunResult whole = run_zuk_run(merge);
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The plain run writes to a folder of its own under the same file name, because a settings file
  // records the name of its result and would differ otherwise.
  fs::create_directory(path("plain"));
  ASSERT_EQ(run_zuk_run({"--manifest", manifest(), "--csv", "-o", path("plain/merged.csv").string()}).status, 0);
  EXPECT_EQ(read_file(merged), read_file(path("plain/merged.csv")));
  EXPECT_EQ(read_file(path("merged.settings.json")), read_file(path("plain/merged.settings.json")));
}

TEST_F(ZukRunCorpus, BadInputIsNamedAndKeepGoingMeasuresTheRest) {
  make_takes(3);
  const fs::path c = dir_ / "corpus";
  write_file(c / "missing.txt", "takes/take00.wav\ntakes/nothing.wav\ntakes/take02.wav\n");
  // One recording is listed by a relative and by a full path. Both lines would write take01.txt,
  // which is a conflict only when results go to a folder.
  write_file(c / "twice.txt", "takes/take00.wav\ntakes/take01.wav\n" + (c / "takes" / "take01.wav").string() + "\n");
  write_file(c / "broken.csv", "recording,label\ntakes/take00.wav,a\n\"takes/take01.wav,b\ntakes/take02.wav,c,d\n,e\n");
  write_file(c / "empty.txt", "# nothing here\n\n");
  write_file(c / "cr.csv", "recording,label\r\ntakes/take00.wav,\"a\rb\"\r\n");
  // A plain file used as a parent folder makes creating the folder fail for any user, root
  // included.
  write_file(path("a-file"), "x");
  const std::string out = path("results").string();

  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
  };
  // Status 2 is for a command line that makes no sense and 1 for input or folders that fail. x.wav
  // is never created, so the cases with status 2 also show that the options are checked before any
  // recording is opened.
  const Case cases[] = {
      {{"--manifest", (c / "missing.txt").string()}, 1,
       {"missing.txt line 2: cannot open the recording", "nothing.wav", "No such file", "--keep-going"}},
      {{"--manifest", (c / "twice.txt").string(), "--out-dir", out}, 1,
       {"twice.txt line 3: ", "would write", "take01.txt", "as ", "twice.txt line 2"}},
      {{"--manifest", (c / "broken.csv").string()}, 1,
       {"broken.csv line 3: a quoted field is not closed", "broken.csv line 4: 3 fields, but the header has 2",
        "broken.csv line 5: the recording field is empty"}},
      {{"--manifest", (c / "empty.txt").string()}, 1, {"empty.txt: lists no recordings"}},
      {{"--manifest", (c / "cr.csv").string()}, 1,
       {"cr.csv line 2: the label holds a carriage return (CR), which would split every result line"}},
      {{"--manifest", (c / "none.txt").string()}, 1, {"cannot read the manifest", "none.txt"}},
      {{"--manifest", (c / "list.txt").string(), "--out-dir", path("a-file/results").string()}, 1,
       {"cannot make the folder", "a-file/results"}},
      // A folder that takes no files, even for root.
      {{"--manifest", (c / "list.txt").string(), "--keep-going", "--out-dir", "/proc"}, 1,
       {"cannot write result files in the folder /proc"}},
      {{"--shard", "0/4", "x.wav"}, 2, {"--shard counts shares from 1 to N: 0/4"}},
      {{"--shard", "5/4", "x.wav"}, 2, {"--shard counts shares from 1 to N: 5/4"}},
      {{"--shard", "a/b", "x.wav"}, 2, {"--shard needs I/N", "\"a/b\""}},
      {{"--resume", "x.wav"}, 2, {"--resume needs --out-dir"}},
      {{"--resume", "--out-dir", out, "--textgrid", "auto", "--summary", path("s.csv").string(), "x.wav"}, 2,
       {"--resume takes whole recordings"}},
      {{"--merge", "x.wav"}, 2, {"--merge needs --out-dir"}},
      {{"--merge", "--out-dir", out, "--manifest", (c / "list.txt").string()}, 1,
       {"no result file", "take00.txt", "take02.txt"}},
  };
  for (const Case& k : cases) {
    std::string shown;
    for (const std::string& a : k.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const RunResult r = run_zuk_run(k.args);
    EXPECT_EQ(r.status, k.status);
    // Some of these lists begin with a good recording, so an empty output shows that the whole
    // list is checked before the first one is measured.
    EXPECT_EQ(r.out, "");
    for (const std::string& s : k.said) EXPECT_TRUE(has(r.err, s)) << s << " in\n" << r.err;
  }
  // Problems found by different checks are told in the order of the lines.
  write_file(c / "both.txt", "takes/take00.wav\ntakes/nothing.wav\n" + (c / "takes" / "take00.wav").string() + "\n");
  const RunResult both = run_zuk_run({"--manifest", (c / "both.txt").string(), "--out-dir", out});
  EXPECT_EQ(both.status, 1);
  ASSERT_NE(both.err.find("both.txt line 3: "), std::string::npos) << both.err;
  EXPECT_LT(both.err.find("both.txt line 2: cannot open"), both.err.find("both.txt line 3: ")) << both.err;
  EXPECT_FALSE(fs::exists(out)) << "nothing is measured when a line is bad";

  // --keep-going: the good lines are measured, the bad ones listed at the end.
  const RunResult kept = run_zuk_run({"--keep-going", "--out-dir", out, "--manifest", (c / "broken.csv").string()});
  EXPECT_EQ(kept.status, 1);
  // The result is named after the recording, not after the label, which is a in this row.
  EXPECT_EQ(names_in(out), std::set<std::string>{"take00.txt"});
  const std::size_t list = kept.err.find("3 not measured:");
  ASSERT_NE(list, std::string::npos) << kept.err;
  // The search starts at the closing list, so messages printed earlier about the same lines do not
  // count.
  for (const char* line : {"line 3", "line 4", "line 5"}) EXPECT_TRUE(has(kept.err.substr(list), line)) << kept.err;

  const RunResult twice = run_zuk_run({"--keep-going", "--out-dir", out, "--manifest", (c / "twice.txt").string()});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(names_in(out), (std::set<std::string>{"take00.txt", "take01.txt"}));
  EXPECT_EQ(read_file(fs::path(out) / "take01.txt"), run_zuk_run({(c / "takes" / "take01.wav").string()}).out);

  // A recording that fails while it is measured is listed by its line too.
  write_file(c / "takes" / "noise.wav", "not a recording");
  write_file(c / "unreadable.txt", "takes/take02.wav\ntakes/noise.wav\n");
  const RunResult failing =
      run_zuk_run({"--keep-going", "--out-dir", out, "--manifest", (c / "unreadable.txt").string()});
  EXPECT_EQ(failing.status, 1);
  EXPECT_TRUE(fs::exists(fs::path(out) / "take02.txt"));
  const std::size_t failed = failing.err.find("1 not measured:\n");
  ASSERT_NE(failed, std::string::npos) << failing.err;
  EXPECT_TRUE(has(failing.err.substr(failed), "unreadable.txt line 2 (")) << failing.err;
  // Into one file, the rest is kept as well.
  const RunResult one_file =
      run_zuk_run({"--keep-going", "-o", path("rest.txt").string(), "--manifest", (c / "unreadable.txt").string()});
  EXPECT_EQ(one_file.status, 1);
  // The shared file must hold the lines of take02 alone, with no trace of the recording that
  // failed.
  EXPECT_EQ(read_file(path("rest.txt")), run_zuk_run({(c / "takes" / "take02.wav").string()}).out);
}

}  // namespace
