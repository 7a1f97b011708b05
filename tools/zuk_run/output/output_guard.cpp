/*
 * Refuses a run whose files would destroy one another, by throwing std::invalid_argument with both
 * files named. One check compares the outputs among themselves, by resolved name and by file
 * identity, since an output may not exist yet. The other compares outputs with inputs by identity
 * alone, because only a file that exists can be lost. Both only look at the file system, so they
 * have to run before the first output is written.
 */
#include "tools/zuk_run/output/output_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <stdexcept>

#include "tools/zuk_run/jobs/calibration_context.h"
#include "tools/zuk_run/output/output_plan.h"
#include "tools/zuk_run/output/plot.h"
#include "measure/formats/segment_source.h"
#include "tools/zuk_run/jobs/settings_json.h"

namespace zuk::zuk_run {
namespace {

// Device and inode together identify a file whatever path leads to it, so a hard link equals its
// twin. The inode alone would not do, as its numbers repeat between file systems.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

struct Named {
  FileId id;
  std::string what;  // "the recording take.wav"
};

std::optional<FileId> id_of(const struct stat& st) {
  // Devices and pipes are no files to destroy: /dev/null may be an input
  // and an output at once.
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// stat follows links, so a symbolic link yields the identity of its target. A path that does not
// exist, or that stat cannot reach, yields none and can then match nothing by identity.
std::optional<FileId> id_of_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return id_of(st);
}

// Every file a run writes, with what it is, in the order they are named.
// The files a segment run with --out-dir and --summary keeps each
// recording's summary rows in, for --merge (which reads them instead).
std::vector<std::string> summary_rows_files(const OutputPlan& options) {
  std::vector<std::string> files;
  if (!options.segments || !options.out_dir || !options.summary || options.merge) return files;
  for (const std::string& rec : options.recordings) files.push_back(summary_rows_path(*options.out_dir, rec));
  return files;
}

// Pairs each path with the words that name it in an error message. Companion files are listed too,
// so that an output named like another one's settings or context file is caught as well.
std::vector<std::pair<std::string, std::string>> outputs_of(const OutputPlan& options,
                                                            const std::vector<std::string>& out_files) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto with_settings = [&](const std::string& path, const std::string& what) {
    out.emplace_back(path, what);
    // A device or a pipe, written directly, gets no settings file.
    struct stat st {};
    // A path that is not there yet makes stat fail and keeps its settings file, since it will be
    // created as a regular file.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
    out.emplace_back(settings_path(path), "the settings file " + settings_path(path) + " of " + what);
  };
  if (options.output && *options.output != "-" && !options.output->empty()) {
    with_settings(*options.output, "-o " + *options.output);
  }
  for (const std::string& file : out_files) with_settings(file, "the result file " + file);
  for (const std::string& file : summary_rows_files(options)) out.emplace_back(file, "the summary rows " + file);
  if (options.summary && *options.summary != "-") with_settings(*options.summary, "--summary " + *options.summary);
  if (options.plot) {
    for (PlotFigure& f : plot_figures(*options.plot, options.recordings, options.summary.has_value())) {
      out.emplace_back(std::move(f.name), std::move(f.what));
    }
  }
  if (options.calibrate) {
    out.emplace_back(*options.calibrate, "--calibrate " + *options.calibrate);
    out.emplace_back(context_path(*options.calibrate), "the context file " + context_path(*options.calibrate));
  }
  return out;
}

}  // namespace

void refuse_colliding_outputs(const OutputPlan& options, const std::vector<std::string>& out_files) {
  struct Placed {
    std::string name;  // the path with its folders' links followed, for files not there yet
    std::optional<FileId> id;
    std::string what;
  };
  std::vector<Placed> placed;
  for (const auto& [path, what] : outputs_of(options, out_files)) {
    // A device or a pipe is written directly, nothing replaced: /dev/null
    // may take several outputs.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
    std::error_code error;
    // The part of the path that exists has its links followed and the rest is tidied as text, so a
    // new file reached through a linked folder gets the same name as by the direct way. If that
    // fails, the whole path is tidied as text only.
    std::filesystem::path name = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    if (error) name = std::filesystem::absolute(path).lexically_normal();
    Placed p{name.string(), id_of_path(path), what};
    for (const Placed& q : placed) {
      // Both identities must be present before they are compared: two files not there yet both
      // have none, and two empty optionals would count as equal.
      if (q.name == p.name || (p.id && q.id && *p.id == *q.id)) {
        throw std::invalid_argument(q.what + " and " + p.what +
                                    " are one file: every output of a run needs a name of its own");
      }
    }
    placed.push_back(std::move(p));
  }
}

// Collects the identities of the inputs and of the outputs that already exist, then compares every
// pair. An output that is a link to a recording is therefore caught though the names differ.
// Inputs without an identity, such as pipes, are passed over.
void refuse_outputs_over_inputs(const OutputPlan& options, const std::vector<std::string>& out_files) {
  std::vector<Named> inputs;
  for (const std::string& rec : options.recordings) {
    if (const auto id = id_of_path(rec)) inputs.push_back({*id, "the recording " + rec});
  }
  if (options.cal) {
    if (const auto id = id_of_path(*options.cal)) inputs.push_back({*id, "the --cal file " + *options.cal});
  }
  auto add_input = [&](const std::string& path, const std::string& what) {
    if (const auto id = id_of_path(path)) inputs.push_back({*id, what});
  };
  for (const std::string& grid : options.textgrids) add_input(grid, "the TextGrid " + grid);
  if (options.segments_file) add_input(*options.segments_file, "the --segments file " + *options.segments_file);
  if (options.manifest) add_input(*options.manifest, "the manifest " + *options.manifest);
  // The context file belonging to the calibration file is protected as an input too, as are the
  // settings files of the results read further down.
  if (options.cal) add_input(context_path(*options.cal), "the context file " + context_path(*options.cal));
  for (const std::string& result : options.results_read) {
    add_input(result, "the result " + result);
    add_input(settings_path(result), "the settings file " + settings_path(result));
  }

  std::vector<Named> outputs;
  auto add_output = [&](const std::string& path, const std::string& what) {
    if (const auto id = id_of_path(path)) outputs.push_back({*id, what});
  };
  if (options.output && *options.output != "-" && !options.output->empty()) {
    add_output(*options.output, "-o " + *options.output);
    add_output(settings_path(*options.output), "the settings file " + settings_path(*options.output));
  } else if (options.merge || (!options.out_dir && !options.calibrate)) {
    // Results may go to standard output here, which the shell can have tied to a file: with ">>
    // take.wav" descriptor 1 has the identity of the recording take.wav. A terminal or a pipe has
    // none and adds nothing.
    struct stat st {};
    if (::fstat(1, &st) == 0) {
      if (const auto id = id_of(st)) outputs.push_back({*id, "standard output"});
    }
  }
  for (const std::string& file : out_files) {
    add_output(file, "the result file " + file);
    add_output(settings_path(file), "the settings file " + settings_path(file));
  }
  for (const std::string& file : summary_rows_files(options)) add_output(file, "the summary rows " + file);
  if (options.summary && *options.summary != "-") {
    add_output(*options.summary, "--summary " + *options.summary);
    add_output(settings_path(*options.summary), "the settings file " + settings_path(*options.summary));
  }
  if (options.plot) {
    for (const std::string& figure : plot_names(*options.plot, options.recordings, options.summary.has_value())) {
      add_output(figure, "the figure " + figure);
    }
  }
  if (options.calibrate) {
    add_output(*options.calibrate, "--calibrate " + *options.calibrate);
    add_output(context_path(*options.calibrate), "the context file " + context_path(*options.calibrate));
  }

  for (const Named& out : outputs) {
    for (const Named& in : inputs) {
      if (out.id == in.id) {
        throw std::invalid_argument(out.what + " is " + in.what +
                                    ": zuk-run does not write over its inputs");
      }
    }
  }
}

}  // namespace zuk::zuk_run
