// The folders' direction: every project #include in the tree against the
// table of what each folder may include. core depends on nothing; signal
// and spectrum on core; runs on those; only start-up and main reach the
// runs; the stand-in host and zuk-run apart, on what they need; the Python
// module on the runs and zuk-run's recording reader; tests, fuzz targets
// and benchmarks on anything. An include that runs upward is a
// design question (move the type or size down), not a line to add here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::include_layout {
namespace {

namespace fs = std::filesystem;

// What the files under a path may include, by folder. A file takes the
// entry of the longest path that covers it: a folder covers the files under
// it, a name ending in * the files of that folder whose names begin so
// ("host/startup*": host/startup.cpp, host/startup_io.h), "*" as a folder
// allows every folder. A folder may always include its own headers.
struct Layer {
  std::string_view path;
  std::vector<std::string_view> may_include;
};

const std::vector<Layer>& layers() {
  static const std::vector<Layer> table = {
      {"core", {}},
      {"signal", {"core"}},
      {"spectrum", {"core"}},
      {"runs", {"core", "signal", "spectrum"}},
      {"host", {"core"}},
      {"host/host_samples*", {"core", "signal"}},  // the host's side of the frame loop's sample source
      {"host/startup*", {"core", "runs"}},
      {"host/main.cpp", {"core", "runs"}},
      {"tools/standin", {"core", "host"}},  // the other end of the host's protocol: its texts
      // The measuring library: settled settings and the runs in-process;
      // it knows no command line and nothing of the tools.
      {"measure", {"core", "signal", "spectrum", "runs"}},
      // zuk-run, from the bottom up: files written whole; one recording's
      // jobs; where results go; many recordings; the command line, which
      // alone knows the options and plans the run.
      {"tools/zuk_run/files", {"core", "measure", "tools/standin"}},  // a break ends the zuk children too
      {"tools/zuk_run/jobs", {"core", "signal", "spectrum", "runs", "measure", "tools/standin", "tools/zuk_run/files"}},
      {"tools/zuk_run/output", {"core", "measure", "tools/zuk_run/jobs", "tools/zuk_run/files"}},
      {"tools/zuk_run/corpus",
       {"core", "measure", "tools/zuk_run/jobs", "tools/zuk_run/output", "tools/zuk_run/files"}},
      {"tools/zuk_run/cli",
       {"core", "measure", "tools/zuk_run/corpus", "tools/zuk_run/jobs", "tools/zuk_run/output",
        "tools/zuk_run/files"}},
      {"tools/zuk_run/zuk_run_main.cpp", {"tools/zuk_run/cli", "tools/zuk_run/files"}},
      {"python", {"core", "signal", "runs", "measure"}},  // the measuring library, nothing of zuk-run's
      {"tests", {"*"}},
      {"fuzz", {"*"}},
      {"bench", {"*"}},
  };
  return table;
}

// The folders that have a place in the table; an include's folder is the
// longest of them that begins its path.
const std::vector<std::string_view>& folders() {
  static const std::vector<std::string_view> list = {"core",  "host",          "signal",        "spectrum",
                                                     "runs",  "measure", "tools/standin", "tools/zuk_run", "tools/zuk_run/files", "tools/zuk_run/jobs",
                                                     "tools/zuk_run/output", "tools/zuk_run/corpus", "tools/zuk_run/cli", "python",
                                                     "tests", "fuzz",          "bench"};
  return list;
}

bool covers(std::string_view path, std::string_view file) {
  if (path.ends_with('*')) return file.starts_with(path.substr(0, path.size() - 1));
  return file == path || (file.starts_with(path) && file.size() > path.size() && file[path.size()] == '/');
}

std::optional<std::string_view> folder_of(std::string_view path) {
  std::optional<std::string_view> best;
  for (std::string_view f : folders()) {
    if (path.starts_with(f) && path.size() > f.size() && path[f.size()] == '/' && (!best || f.size() > best->size()))
      best = f;
  }
  return best;
}

const Layer* layer_of(std::string_view file) {
  const Layer* best = nullptr;
  for (const Layer& l : layers()) {
    if (covers(l.path, file) && (best == nullptr || l.path.size() > best->path.size())) best = &l;
  }
  return best;
}

// The project headers a source text includes ("..." includes only), with
// blanks allowed around the '#' as the preprocessor allows them.
std::vector<std::string> project_includes(const std::string& text) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const auto skip_blanks = [&] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with('#')) continue;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with("include")) continue;
    line.remove_prefix(7);
    skip_blanks();
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    const std::size_t close = line.find('"');
    if (close != std::string_view::npos) found.emplace_back(line.substr(0, close));
  }
  return found;
}

// One sentence per include of `file` (a path from the project root) that
// its folder may not make; empty when all are allowed.
std::vector<std::string> forbidden_includes(std::string_view file, const std::string& text) {
  std::vector<std::string> faults;
  const Layer* layer = layer_of(file);
  if (layer == nullptr) {
    faults.push_back(std::string(file) + ": its folder has no place in the layout");
    return faults;
  }
  const std::optional<std::string_view> own = folder_of(file);
  for (const std::string& header : project_includes(text)) {
    const std::optional<std::string_view> target = folder_of(header);
    if (target && target == own) continue;
    const auto& may = layer->may_include;
    const bool allowed = target && (std::find(may.begin(), may.end(), *target) != may.end() ||
                                    std::find(may.begin(), may.end(), "*") != may.end());
    if (allowed) continue;
    faults.push_back(std::string(file) + " includes \"" + header + "\": " + std::string(layer->path) +
                     (target ? " may not include " + std::string(*target) : " includes a header of no known folder"));
  }
  return faults;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_source(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".cpp";
}

// Every source file of the tree, as a path from the project root; build
// folders and hidden folders are not part of it.
std::vector<std::string> tree_sources(const fs::path& root) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with("build") || name.starts_with("."))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && is_source(it->path())) files.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(IncludeLayout, EveryIncludeFollowsTheFolderTable) {
  const std::vector<std::string> files = tree_sources(ZUK_SOURCE_DIR);
  ASSERT_GT(files.size(), 50u) << "no sources found under " << ZUK_SOURCE_DIR;
  for (const std::string& file : files) {
    for (const std::string& fault : forbidden_includes(file, read_text(fs::path(ZUK_SOURCE_DIR) / file)))
      ADD_FAILURE() << fault;
  }
}

// The checker itself: it must name a forbidden include, file and header,
// and let the allowed ones pass.
TEST(IncludeLayout, NamesEachForbiddenInclude) {
  struct Case {
    const char* file;
    const char* header;
    bool allowed;
  };
  const Case cases[] = {
      {"core/precision.h", "core/sizes.h", true},
      {"core/precision.h", "host/host_link.h", false},
      {"signal/frame_level.cpp", "spectrum/fft.h", false},
      {"spectrum/fft.h", "signal/framing.h", false},
      {"spectrum/moments.h", "spectrum/power.h", true},
      {"runs/analysis_run.cpp", "signal/framing.h", true},
      {"runs/text_output.cpp", "host/startup.h", false},
      {"host/startup.cpp", "runs/analysis_run.h", true},
      {"host/startup_io.cpp", "runs/analysis_run.h", true},
      {"host/main.cpp", "runs/text_output.h", true},
      {"host/host_link.cpp", "runs/text_output.h", false},
      {"host/host_link.cpp", "spectrum/fft.h", false},
      {"tools/standin/standin_host.cpp", "tools/zuk_run/jobs/zuk_job.h", false},
      {"tools/zuk_run/jobs/zuk_job.cpp", "tools/standin/standin_host.h", true},
      {"tools/zuk_run/jobs/zuk_job.cpp", "runs/analysis_run.h", true},
      {"tools/zuk_run/jobs/zuk_job.cpp", "host/startup.h", false},
      // Only the command line knows the options; nothing reaches back up.
      {"tools/zuk_run/jobs/zuk_job.cpp", "tools/zuk_run/cli/zuk_run_options.h", false},
      {"tools/zuk_run/corpus/corpus.h", "tools/zuk_run/cli/zuk_run_options.h", false},
      {"tools/zuk_run/output/plot.cpp", "tools/zuk_run/corpus/corpus.h", false},
      {"tools/zuk_run/jobs/segment_job.cpp", "tools/zuk_run/output/plot.h", false},
      {"tools/zuk_run/cli/run_main.cpp", "tools/zuk_run/corpus/measure_all.h", true},
      {"tools/zuk_run/corpus/corpus.cpp", "tools/zuk_run/jobs/zuk_job.h", true},
      {"measure/settled.cpp", "tools/zuk_run/jobs/zuk_job.h", false},
      {"measure/segments/segment_job.cpp", "runs/analysis_run.h", true},
      {"tools/standin/standin_host.cpp", "host/protocol_texts.h", true},
      {"tests/support/blackbox.h", "tools/standin/standin_host.h", true},
      {"python/src/in_process_runs.cpp", "runs/analysis_run.h", true},
      {"python/src/module.cpp", "host/startup.h", false},
      {"python/src/module.cpp", "tools/zuk_run/cli/zuk_run_options.h", false},
      {"python/src/segment_runs.cpp", "measure/segments/excerpt_windows.h", true},
      {"core/number_text.cpp", "tests/support/blackbox.h", false},
      {"core/number_text.cpp", "number_text.h", false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> faults =
        forbidden_includes(c.file, std::string("#include <vector>\n#include \"") + c.header + "\"\n");
    if (c.allowed) {
      EXPECT_TRUE(faults.empty()) << c.file << " -> " << c.header << ": " << faults.front();
    } else {
      ASSERT_EQ(faults.size(), 1u) << c.file << " -> " << c.header;
      EXPECT_NE(faults[0].find(c.file), std::string::npos) << faults[0];
      EXPECT_NE(faults[0].find(c.header), std::string::npos) << faults[0];
    }
  }
  EXPECT_FALSE(forbidden_includes("numeric/precision.h", "").empty()) << "a folder outside the layout";
  // Indented and spaced directives count; a system include does not.
  EXPECT_EQ(forbidden_includes("core/x.cpp", "  #  include \"runs/a.h\"\n#include <runs/a.h>\n").size(), 1u);
}

}  // namespace
}  // namespace zuk::include_layout
