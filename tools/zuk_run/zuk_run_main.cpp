// zuk-run: measures recordings with zuk, playing its host application.
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/zuk_run/calibration_context.h"
#include "tools/zuk_run/file_digest.h"
#include "tools/zuk_run/file_output.h"
#include "tools/zuk_run/frequency_limits.h"
#include "tools/zuk_run/progress_line.h"
#include "tools/zuk_run/result_csv.h"
#include "tools/zuk_run/scratch_dir.h"
#include "tools/zuk_run/settings_json.h"
#include "tools/zuk_run/zuk_job.h"
#include "tools/zuk_run/zuk_location.h"
#include "tools/zuk_run/zuk_run_options.h"

namespace zuk::run {
namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

void say_error(const std::string& text) { std::fprintf(stderr, "zuk-run: %s\n", text.c_str()); }

// A reader that went away (zuk-run ... | head) needs no message.
void say_write_error(ProgressLine& progress, const std::system_error& e) {
  if (e.code() != std::errc::broken_pipe) progress.say(std::string("zuk-run: ") + e.what());
}

// Where each recording's result goes: one file per recording in --out-dir,
// or all of them, in order, into one sink.
struct Plan {
  std::vector<std::string> out_files;  // with --out-dir
  std::unique_ptr<ResultSink> sink;    // otherwise (not for --calibrate)
};

Plan make_plan(const Options& o) {
  Plan plan;
  if (o.calibrate) {
    const std::filesystem::path parent = std::filesystem::absolute(*o.calibrate).parent_path();
    if (!std::filesystem::is_directory(parent)) {
      throw std::runtime_error("cannot write the calibration file " + *o.calibrate + ": folder " +
                               parent.string() + " does not exist");
    }
    return plan;
  }
  if (!o.out_dir) {
    plan.sink = std::make_unique<ResultSink>(o.output.value_or(""));
    return plan;
  }
  std::map<std::string, std::string> taken;  // file -> recording
  for (const std::string& rec : o.recordings) {
    const std::string file =
        (std::filesystem::path(*o.out_dir) / (default_label(rec) + (o.csv ? ".csv" : ".txt")))
            .string();
    if (const auto [at, fresh] = taken.emplace(file, rec); !fresh) {
      throw std::invalid_argument(at->second + " and " + rec + " would both write " + file);
    }
    plan.out_files.push_back(file);
  }
  std::error_code error;
  std::filesystem::create_directories(*o.out_dir, error);
  if (error) {
    throw std::runtime_error("cannot make the folder " + *o.out_dir + ": " + error.message());
  }
  return plan;
}

// The jobs' outcomes, handed from the workers to the main thread, which
// reports and writes them in the order of the command line.
class Outcomes {
 public:
  explicit Outcomes(std::size_t count) : slots_(count) {}
  void put(std::size_t i, JobOutcome outcome) {
    {
      const std::lock_guard lock(mutex_);
      slots_[i] = std::move(outcome);
    }
    ready_.notify_all();
  }
  JobOutcome take(std::size_t i) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return slots_[i].has_value(); });
    JobOutcome outcome = std::move(*slots_[i]);
    slots_[i].reset();
    return outcome;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::optional<JobOutcome>> slots_;
};

void write_outcome(ResultSink& sink, const JobOutcome& outcome) {
  if (outcome.result_file.empty()) {
    sink.write(outcome.result);
  } else {
    sink.write_file(outcome.result_file);
  }
}

unsigned worker_count(const Options& o) {
  unsigned n = o.jobs != 0 ? o.jobs : std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  return static_cast<unsigned>(std::min<std::size_t>(n, o.recordings.size()));
}

// The calibration file subtracted, with its digest for the settings files.
CalibrationUse calibration_use(const std::string& cal_file) {
  CalibrationUse use{cal_file, std::nullopt};
  try {
    use.sha256 = sha256_of_file(cal_file);
  } catch (const std::exception&) {
    // zuk reports a file it cannot open; the settings then name no digest.
  }
  return use;
}

void note_unchecked_calibration(const Options& o) {
  if (!o.cal || std::filesystem::exists(context_path(*o.cal))) return;
  say_error("note: " + *o.cal + " has no " + std::filesystem::path(context_path(*o.cal)).filename().string() +
            " beside it (as when zuk made it for its host): whether its sampling rate, window and scale "
            "fit the recordings cannot be checked");
}

int run_all(const Options& o, const std::string& zuk_path, Plan& plan) {
  const std::size_t count = o.recordings.size();
  const ScratchDir scratch(count);
  ProgressLine progress(count, ::isatty(2) == 1);
  Outcomes outcomes(count);

  std::mutex next_mutex;
  std::size_t next = 0;
  std::vector<std::jthread> workers;
  for (unsigned w = 0; w < worker_count(o); ++w) {
    workers.emplace_back([&] {
      for (;;) {
        std::size_t i = 0;
        {
          const std::lock_guard lock(next_mutex);
          if (next == count) return;
          i = next++;
        }
        progress.started();
        JobOutcome outcome = run_job(o, zuk_path, o.recordings[i], scratch.folder(i));
        progress.finished();
        outcomes.put(i, std::move(outcome));
      }
    });
  }

  std::optional<CalibrationUse> calibration;
  if (o.cal) calibration = calibration_use(*o.cal);
  std::vector<MeasuredRecording> in_sink;  // the recordings written to the one sink

  bool all_ok = true;
  bool sink_ok = true;
  if (plan.sink && o.csv) {
    try {
      plan.sink->write(std::string(csv_header()) + "\r\n");
    } catch (const std::system_error& e) {
      say_write_error(progress, e);
      sink_ok = false;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    JobOutcome outcome = outcomes.take(i);
    for (const std::string& m : outcome.messages) {
      progress.say("zuk-run: " + o.recordings[i] + ": " + m);
    }
    if (!outcome.ok) {
      all_ok = false;
      continue;
    }
    try {
      if (!plan.out_files.empty()) {
        ResultSink file(plan.out_files[i]);
        if (o.csv) file.write(std::string(csv_header()) + "\r\n");
        write_outcome(file, outcome);
        file.close();
        if (outcome.measured) {
          write_settings_file(plan.out_files[i], o.csv, {*outcome.measured}, calibration);
        }
      } else if (plan.sink && sink_ok) {
        write_outcome(*plan.sink, outcome);
        if (outcome.measured) in_sink.push_back(*outcome.measured);
      }
    } catch (const std::system_error& e) {
      say_write_error(progress, e);
      all_ok = false;
      if (plan.sink) sink_ok = false;
    }
  }
  workers.clear();  // joins
  if (plan.sink && sink_ok) {
    try {
      plan.sink->close();
      if (plan.sink->is_file() && !in_sink.empty()) {
        write_settings_file(plan.sink->name(), o.csv, in_sink, calibration);
      }
    } catch (const std::system_error& e) {
      say_write_error(progress, e);
      sink_ok = false;
    }
  }
  progress.clear();
  return all_ok && sink_ok ? 0 : EXIT_FAILED;
}

int run_main(const std::vector<std::string>& args) {
  Options o;
  try {
    o = parse_options(args);
  } catch (const UsageError& e) {
    say_error(e.what());
    std::fprintf(stderr, "Try 'zuk-run --help' for the options.\n");
    return EXIT_USAGE;
  }
  if (o.help) {
    std::fputs(help_text().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
  }
  if (o.version) {
    std::printf("zuk-run %s\n", ZUK_RUN_VERSION);
    return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
  }
  if (const std::vector<std::string> errors = frequency_limit_errors(o); !errors.empty()) {
    for (const std::string& e : errors) say_error(e);
    std::fprintf(stderr, "Try 'zuk-run --help' for the options.\n");
    return EXIT_USAGE;
  }
  try {
    const std::string zuk_path = locate_zuk(o.zuk_path);
    Plan plan;
    try {
      plan = make_plan(o);
    } catch (const std::invalid_argument& e) {
      say_error(e.what());
      return EXIT_USAGE;
    }
    note_unchecked_calibration(o);
    return run_all(o, zuk_path, plan);
  } catch (const std::exception& e) {
    say_error(e.what());
    return EXIT_FAILED;
  }
}

}  // namespace
}  // namespace zuk::run

int main(int argc, char** argv) {
  // A closed standard output is reported as a failed write, not a SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  return zuk::run::run_main(std::vector<std::string>(argv + 1, argv + argc));
}
