// Corpora and outputs at their edges, through the real zuk-run: manifest
// rows that leave off trailing fields, shares balanced by file size,
// merges of results that differ in their header, and -o through a
// symbolic link.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/zuk_run_csv.h"
#include "tests/support/zuk_run_support.h"

namespace {

using namespace zuk::zuk_run_support;

class ZukRunCorpusEdges : public ZukRunTest {
 protected:
  std::string p(const std::string& name) const { return path(name).string(); }
};

TEST_F(ZukRunCorpusEdges, AManifestRowMayLeaveOffTrailingFields) {
  write_wav(path("a.wav"), 8000, false, {test_signal(8000, 0, 0.1)});
  write_wav(path("b.wav"), 8000, false, {test_signal(8000, 1, 0.1)});
  write_file(path("list.csv"), "recording,label,speaker\na.wav\r\nb.wav,second\r\n");
  const RunResult r = run_zuk_run({"--manifest", p("list.csv"), "--csv", "--out-dir", p("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Csv a = csv_rows(read_file(path("out/a.csv"))), b = csv_rows(read_file(path("out/b.csv")));
  ASSERT_GT(a.size(), 1u);
  ASSERT_GT(b.size(), 1u);
  EXPECT_EQ(csv_cell(a, 1, "label"), "a");  // no label: the file's name
  EXPECT_EQ(csv_cell(b, 1, "label"), "second");
}

TEST_F(ZukRunCorpusEdges, SharesAreBalancedByFileSize) {
  struct Case {
    std::vector<double> seconds;  // the recordings in the manifest's order
    std::vector<std::set<int>> shares;
  };
  // Largest first, each to the lightest share (the lower among equals);
  // entry k mod N would give other shares in each.
  const Case cases[] = {
      {{0.4, 0.1, 0.3, 0.2}, {{0, 1}, {2, 3}}},
      {{0.1, 0.1, 0.5, 0.6, 0.1, 0.1}, {{3}, {2}, {0, 1, 4, 5}}},
  };
  int c = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE("case " + std::to_string(c));
    const std::string folder = "case" + std::to_string(c++);
    fs::create_directory(path(folder));
    std::string list;
    for (std::size_t i = 0; i < k.seconds.size(); ++i) {
      write_wav(path(folder + "/r" + std::to_string(i) + ".wav"), 8000, false,
                {test_signal(8000, static_cast<int>(i), k.seconds[i])});
      list += "r" + std::to_string(i) + ".wav\n";
    }
    write_file(path(folder + "/list.txt"), list);
    const std::size_t n = k.shares.size();
    for (std::size_t s = 0; s < n; ++s) {
      const std::string out = p(folder + "/out" + std::to_string(s));
      const RunResult r = run_zuk_run({"--manifest", p(folder + "/list.txt"), "--shard",
                                       std::to_string(s + 1) + "/" + std::to_string(n), "--out-dir", out});
      ASSERT_EQ(r.status, 0) << r.err;
      std::set<int> measured;
      for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().extension() == ".txt") measured.insert(std::stoi(entry.path().stem().string().substr(1)));
      }
      EXPECT_EQ(measured, k.shares[s]) << "share " << s + 1 << " of " << n;
    }
  }
}

TEST_F(ZukRunCorpusEdges, AMergeRefusesResultsWhoseHeaderRowsDiffer) {
  write_wav(path("a.wav"), 8000, false, {test_signal(8000, 0, 0.1)});
  write_wav(path("b.wav"), 8000, false, {test_signal(8000, 1, 0.1)});
  write_file(path("list.txt"), "a.wav\nb.wav\n");
  const std::vector<std::string> merge = {"--manifest", p("list.txt"), "--csv", "--merge", "--out-dir", p("out"),
                                          "-o", p("all.csv")};
  ASSERT_EQ(run_zuk_run({"--manifest", p("list.txt"), "--csv", "--out-dir", p("out")}).status, 0);
  const RunResult same = run_zuk_run(merge);
  ASSERT_EQ(same.status, 0) << same.err;
  const std::string merged = read_file(path("all.csv"));
  // b's result with one header cell renamed (the same length), then with
  // one cell more.
  const std::string b = read_file(path("out/b.csv"));
  const std::size_t header_end = b.find("\r\n");
  const std::string rows = b.substr(header_end);
  std::string renamed = b.substr(0, header_end);
  renamed.replace(renamed.find("level_db"), 8, "level_dB");
  for (const std::string& header : {renamed, b.substr(0, header_end) + ",flag"}) {
    SCOPED_TRACE(header);
    write_file(path("out/b.csv"), header + rows);
    const RunResult r = run_zuk_run(merge);
    EXPECT_EQ(r.status, 1);
    // A result changed since it was placed is not the one its settings
    // file names: it is left out before its header is compared.
    EXPECT_NE(r.err.find(p("out/b.csv") + " is not the file its settings file"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(path("all.csv")), merged);  // left as it was
  }
}

TEST_F(ZukRunCorpusEdges, AResultThroughASymbolicLinkReplacesTheFileItNames) {
  write_wav(path("rec.wav"), 8000, false, {test_signal(8000, 0, 0.2)});
  const RunResult lines = run_zuk_run({p("rec.wav")});
  ASSERT_EQ(lines.status, 0) << lines.err;
  fs::create_directory(path("store"));
  write_file(path("store/result.txt"), "old\n");
  fs::create_symlink("store/result.txt", path("link.txt"));
  const RunResult r = run_zuk_run({"-o", p("link.txt"), p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(fs::read_symlink(path("link.txt")), "store/result.txt");
  EXPECT_EQ(read_file(path("store/result.txt")), lines.out);
}

}  // namespace
