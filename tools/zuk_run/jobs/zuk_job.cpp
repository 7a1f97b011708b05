#include "tools/zuk_run/jobs/zuk_job.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>
#include <system_error>
#include <thread>

#include "core/precision.h"
#include "measure/in_process_run.h"
#include "tools/standin/standin_host.h"
#include "tools/zuk_run/jobs/calibration_context.h"
#include "tools/zuk_run/files/atomic_output.h"
#include "tools/zuk_run/files/break_guard.h"
#include "tools/zuk_run/jobs/frequency_limits.h"
#include "measure/formats/host_replies.h"
#include "tools/zuk_run/jobs/in_process_run.h"
#include "tools/zuk_run/jobs/loud_frames.h"
#include "measure/formats/recording.h"
#include "tools/zuk_run/jobs/recording_folders.h"
#include "tools/zuk_run/jobs/recording_warnings.h"
#include "measure/formats/result_csv.h"
#include "tools/zuk_run/jobs/result_csv_file.h"
#include "tools/zuk_run/jobs/split_plan.h"
#include "tools/zuk_run/jobs/zuk_report_text.h"

namespace zuk::zuk_run {
namespace {

// zuk keeps at most this many bytes of a reply text; a longer reply would
// leave its rest in the pipe for zuk's next read.
constexpr std::size_t LABEL_MAX = 127;

constexpr const char* CAL_ALERT = "alert_msg=Cal file ";

// Thrown inside run_job for a failure already put into words.
struct JobFailure {
  std::string text;
};

std::string label_for(const RecordingJob& job, std::vector<std::string>& notes) {
  std::string label = job.label ? *job.label : default_label(job.path);
  if (label.find_first_of("\r\n") != std::string::npos) {
    throw JobFailure{job.label ? "the label holds a line break, which would split every result line"
                               : "the file name holds a line break; give --label TEXT"};
  }
  if (label.size() > LABEL_MAX) {
    std::size_t cut = LABEL_MAX;  // not inside a UTF-8 character
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0u) == 0x80u) --cut;
    label.resize(cut);
    notes.push_back("the label is cut to its first " + std::to_string(cut) + " bytes: \"" + label +
                    "\"");
  }
  return label;
}

int timeout_ms(const AnalysisPlan& options, std::size_t samples) {
  const std::size_t seconds = options.timeout_s > 0
                                  ? static_cast<std::size_t>(options.timeout_s)
                                  : 600 + samples / 100000;
  return static_cast<int>(std::min<std::size_t>(seconds, 2'000'000) * 1000);
}

std::string absolute_path(const std::string& path) {
  return std::filesystem::absolute(path).string();
}

// `counter`, when given, counts the loud frames of the stream as it goes.
standin::HostScript build_script(const AnalysisPlan& options, const std::string& zuk_path,
                                 const std::string& folder, RecordingReader& rec,
                                 const std::string& label, LoudFrameCounter* counter) {
  standin::HostScript script;
  script.zuk_path = zuk_path;
  script.working_dir = folder;
  script.sample_ms = sample_ms_reply(rec.rate_hz());
  script.start_ms = options.start_ms;
  script.scale = options.scale;
  script.fname = RESULT_NAME;
  script.sname = label;
  // A pipe cannot carry an empty reply; a packet can.
  script.seqpacket = script.sname.empty();
  const double sample_ms = zuk_number(script.sample_ms).value_or(0);
  script.window_answer =
      options.window_answer ? *options.window_answer : longest_window_reply(sample_ms);

  if (options.window_ms) script.args.push_back("/W:" + *options.window_ms);
  if (options.step_ms) script.args.push_back("/T:" + *options.step_ms);
  if (options.low_khz) script.args.push_back("/I:" + *options.low_khz);
  if (options.high_khz) script.args.push_back("/F:" + *options.high_khz);
  if (options.calibrate) {
    script.args.push_back("/C");
    script.args.push_back(CAL_OUT_NAME);
  }
  if (options.cal) {
    // zuk takes a parameter beginning with "/" for a switch and keeps only
    // 127 bytes of it: it gets a short link to the file instead of its path.
    const std::string link = folder + "/" + CAL_LINK_NAME;
    if (::symlink(absolute_path(*options.cal).c_str(), link.c_str()) != 0) {
      throw JobFailure{std::string("cannot prepare the calibration file: ") + std::strerror(errno)};
    }
    script.args.push_back(CAL_LINK_NAME);
  }
  script.timeout_ms = timeout_ms(options, static_cast<std::size_t>(rec.announced_frames()));
  script.output_limit = ZUK_OUTPUT_MAX;
  // The recording is decoded as zuk takes it, block by block, while zuk
  // works on the blocks before.
  script.stream_source = [&rec, counter](std::span<std::uint8_t> bytes) {
    const std::size_t n = rec.read(bytes);
    if (counter != nullptr) counter->take(bytes.first(n));
    return n;
  };
  return script;
}

std::string dialogue_text(const standin::HostScript& s) {
  std::string text = "zuk is told: sample_ms? " + s.sample_ms + ", start_ms? " + s.start_ms +
                     ", scale? " + s.scale + ", sname? \"" + s.sname + "\"; parameters:";
  if (s.args.empty()) text += " none";
  for (const std::string& a : s.args) text += " " + a;
  return text;
}

std::string signal_name(int sig) {
  const char* name = ::strsignal(sig);
  return std::to_string(sig) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

// Every way the run can have gone wrong, as zuk and the pipes tell it.
void check_run(const standin::HostResult& r, const standin::HostScript& script,
               const AnalysisPlan& options, const RecordingReader& rec) {
  // A recording that fails to read part way is not measured, whatever zuk
  // made of its first part.
  if (rec.error()) throw RecordingError(*rec.error());
  if (r.output_overflow) {
    throw JobFailure{"zuk wrote more than " + std::to_string(ZUK_OUTPUT_MAX >> 20) +
                     " MiB of messages and was stopped: " + script.zuk_path +
                     " does not behave like zuk"};
  }
  if (r.timed_out) {
    throw JobFailure{"zuk did not finish within " + std::to_string(script.timeout_ms / 1000) +
                     " seconds and was stopped (--timeout S allows longer)"};
  }
  for (const std::string& m : r.messages) {
    if (m.starts_with(CAL_ALERT)) {
      throw JobFailure{"zuk " + std::string(measure::CalibrationFileMissing(options.cal.value_or("")).what())};
    }
    if (m.starts_with("alert_msg=")) throw JobFailure{"zuk alerts: " + m.substr(10)};
  }
  if (!r.error_report.empty()) {
    throw JobFailure{"zuk stopped with " + explain_error_report(r.error_report)};
  }
  if (!r.exited) throw JobFailure{"zuk was ended by signal " + signal_name(r.term_signal)};
  if (r.exit_status != 0) {
    throw JobFailure{"zuk ended with exit status " + std::to_string(r.exit_status)};
  }
  if (std::find(r.messages.begin(), r.messages.end(), "initiate_binary_IO") == r.messages.end()) {
    throw JobFailure{"zuk ended without measuring anything (it did not ask for the samples)"};
  }
  if (!r.stream_complete) {
    throw JobFailure{"zuk stopped reading the samples before their end"};
  }
}

std::string window_note(const standin::HostResult& r, const standin::HostScript& script,
                        const AnalysisPlan& options) {
  const auto prompt = std::find_if(r.messages.begin(), r.messages.end(),
                                   [](const std::string& m) { return m.starts_with("DOUBLE:"); });
  if (prompt == r.messages.end()) return {};
  std::string asked = prompt->substr(7);  // "Window (max = 10.667 ms)"
  std::string note = "the window of " + options.window_ms.value_or("20") +
                     " ms is longer than 1024 samples; zuk asked for a shorter one [" + asked +
                     "] and was answered " + script.window_answer + " ms";
  if (!options.window_answer) note += " (the longest it takes; --window-answer MS chooses another)";
  return note;
}

// Sets the outcome's result: the result file itself, or its lines as CSV
// in a file beside it (converted line by line; the lines are then removed).
void collect_result(const AnalysisPlan& options, const std::string& folder, JobOutcome& out,
                    const CalMarks* marks = nullptr, const FrameMeasureValues* measures = nullptr) {
  const std::string file = folder + "/" + RESULT_NAME;
  if (::access(file.c_str(), R_OK) != 0) {
    const std::error_code error(errno, std::generic_category());
    throw JobFailure{"zuk left no result file: cannot open " + file + ": " + error.message()};
  }
  if (!options.csv) {
    out.result_file = file;
    return;
  }
  const std::string csv = folder + "/" + RESULT_CSV_NAME;
  std::size_t bad = 0;
  try {
    bad = result_file_to_csv(file, csv, marks, measures);
  } catch (const std::system_error& e) {
    throw JobFailure{std::string("cannot convert zuk's result to CSV: ") + e.what()};
  }
  if (bad != 0) throw JobFailure{"result line " + std::to_string(bad) + " of zuk cannot be read"};
  ::unlink(file.c_str());
  out.result_file = csv;
}

// A number for people: the shortest text that reads back as the value
// ("-50", not zuk's reply form "-5e+01").
std::string plain_number(double value) {
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

// The gate as it reads: "-80 dB", or "-60 dBFS" with --gate-dbfs.
std::string gate_text(const RecordingSettings& s) {
  return plain_number(s.gate_db) + (s.gate_dbfs ? " dBFS" : " dB");
}

// FILE.json beside the calibration file, and the count of frames in it.
void write_context(const AnalysisPlan& options, const RecordingSettings& settings, std::int64_t loud,
                   JobOutcome& out) {
  try {
    write_calibration_context(*options.calibrate, context_of(settings, loud));
  } catch (const std::system_error& e) {
    throw JobFailure{e.what()};
  }
  out.messages.push_back("averaged " + std::to_string(loud) + " frames");
}

void deliver_calibration(const AnalysisPlan& options, const RecordingSettings& settings, const std::string& folder) {
  const std::string written = folder + "/" + CAL_OUT_NAME;
  if (::access(written.c_str(), F_OK) != 0) {
    throw JobFailure{"no frame is louder than " + gate_text(settings) + ", so there is no spectrum to average; " +
                     *options.calibrate + " is not written"};
  }
  try {
    AtomicOutput out(*options.calibrate);
    out.write_file(written);
    const auto hold = hold_breaks();
    out.commit();
  } catch (const std::system_error& e) {
    throw JobFailure{e.what()};
  }
}

// A piece of a split run shorter than this is not worth its zuk process.
constexpr std::int64_t MIN_PIECE_FRAMES = 1000;

// Appends the first `lines` lines of the file `from` to `out`; false when
// it holds fewer or cannot be read.
bool append_lines(const std::string& from, std::int64_t lines, std::FILE* out) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  static thread_local std::vector<char> block(1 << 20);
  while (lines > 0) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), in);
    if (got == 0) break;
    std::size_t take = 0;
    while (take < got && lines > 0) {
      const void* nl = std::memchr(block.data() + take, '\n', got - take);
      if (nl == nullptr) {
        take = got;
        break;
      }
      take = static_cast<std::size_t>(static_cast<const char*>(nl) - block.data()) + 1;
      --lines;
    }
    if (std::fwrite(block.data(), 1, take, out) != take) break;
  }
  std::fclose(in);
  return lines == 0;
}

// One piece's zuk run.
struct PieceRun {
  std::unique_ptr<RecordingReader> rec;
  standin::HostScript script;
  standin::HostResult result;
  std::int64_t sent = 0;  // samples handed to the stream
  bool failed = false;    // anything at all went otherwise than planned
};

// The recording measured in the planned pieces, all at once, and their
// lines joined into the folder's result file. False when any piece went
// otherwise than its plan says (the caller then measures the recording in
// one run, whose outcome, failures included, is the one that counts).
bool measure_in_pieces(const AnalysisPlan& options, const std::string& zuk_path, const std::string& recording,
                       const std::string& label, const RecordingSettings& settings, const std::string& folder,
                       const std::vector<SplitPiece>& plan, JobOutcome& out) {
  std::vector<PieceRun> runs(plan.size());
  try {
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const SplitPiece& piece = plan[i];
      PieceRun& run = runs[i];
      const std::string piece_folder = folder + "/piece-" + std::to_string(i);
      std::filesystem::create_directories(piece_folder);
      run.rec = std::make_unique<RecordingReader>(recording, options.channel);
      if (!run.rec->skip(piece.first_sample)) return false;
      run.script = build_script(options, zuk_path, piece_folder, *run.rec, label, nullptr);
      if (!piece.start_ms.empty()) run.script.start_ms = piece.start_ms;
      // Only the piece's own samples go out.
      run.script.stream_source = [&run, left = piece.end_sample - piece.first_sample](
                                     std::span<std::uint8_t> bytes) mutable {
        const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(left, bytes.size() / 2)) * 2;
        const std::size_t n = run.rec->read(bytes.first(room));
        left -= static_cast<std::int64_t>(n / 2);
        run.sent += static_cast<std::int64_t>(n / 2);
        return n;
      };
    }
    {
      std::vector<std::jthread> threads;
      for (PieceRun& run : runs) {
        threads.emplace_back([&run] {
          try {
            run.result = standin::run_host(run.script);
          } catch (...) {
            run.failed = true;
          }
        });
      }
    }
    for (std::size_t i = 0; i < plan.size(); ++i) {
      PieceRun& run = runs[i];
      if (run.failed || run.sent != plan[i].end_sample - plan[i].first_sample) return false;
      check_run(run.result, run.script, options, *run.rec);  // throws on any failure
      if (run.result.stderr_text != runs[0].result.stderr_text) return false;
    }
    // The last piece must have reached the recording's end. Samples that
    // were NaN or infinite are counted for the warnings, which pieces
    // overlapping by a window cannot do: one run does it.
    std::uint8_t probe[2];
    if (runs.back().rec->read(probe) != 0 || runs.back().rec->short_data()) return false;
    for (const PieceRun& run : runs) {
      if (run.rec->nan_samples() != 0 || run.rec->infinite_samples() != 0) return false;
    }

    const std::string joined = folder + "/" + RESULT_NAME;
    std::FILE* file = std::fopen(joined.c_str(), "wb");
    if (file == nullptr) return false;
    bool complete = true;
    for (std::size_t i = 0; i < plan.size() && complete; ++i) {
      complete = append_lines(folder + "/piece-" + std::to_string(i) + "/" + RESULT_NAME, plan[i].lines, file);
    }
    if (std::fclose(file) != 0 || !complete) return false;
  } catch (const JobFailure&) {
    return false;
  } catch (const RecordingError&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
  if (!runs[0].result.stderr_text.empty()) out.messages.push_back("zuk wrote: " + runs[0].result.stderr_text);
  if (options.verbose) {
    out.messages.push_back(dialogue_text(runs[0].script));
    std::string text = "measured in " + std::to_string(plan.size()) + " pieces at once, from the frames at";
    for (const SplitPiece& piece : plan) text += " " + (piece.start_ms.empty() ? options.start_ms : piece.start_ms);
    out.messages.push_back(text + " ms");
  }
  if (std::string note = window_note(runs[0].result, runs[0].script, options); !note.empty()) {
    out.messages.push_back(std::move(note));
  }
  // The last piece's reader has read the whole length of the recording.
  out.warnings = recording_warnings(*runs.back().rec, settings);
  return true;
}

// The frames marked cal-negative, as a warning (the CSV flags them and
// gives every frame's negative share).
void warn_cal_negative(const InProcessOutcome& counted, JobOutcome& out) {
  if (counted.cal_marks.marked.empty()) return;
  out.warnings.push_back(cal_negative_warning(counted.cal_marks.marked.size(),
                                              static_cast<std::size_t>(counted.loud_frames), "loud frames"));
}

// zuk's result; with --cal, zuk keeps its values and zuk-run finds the
// frames they mislead in, in a pass of its own over the recording.
void collect_marked_result(const AnalysisPlan& options, const RecordingSettings& settings, const std::string& recording,
                           const std::string& label, const std::string& folder, JobOutcome& out) {
  if (!options.cal) {
    collect_result(options, folder, out);
    return;
  }
  RecordingReader again(recording, options.channel);
  const InProcessOutcome marked =
      run_in_process(settings, label, again, absolute_path(*options.cal), InProcessOutput::FLAGS_ONLY, "");
  collect_result(options, folder, out, &marked.cal_marks);
  warn_cal_negative(marked, out);
}

void measure_with_zuk(const AnalysisPlan& options, const std::string& zuk_path,
                      const RecordingSettings& settings, const std::string& recording,
                      const std::string& label, RecordingReader& rec, const std::string& folder,
                      JobOutcome& out) {
  LoudFrameCounter loud(settings);  // for a calibration's context
  const standin::HostScript script =
      build_script(options, zuk_path, folder, rec, label, options.calibrate ? &loud : nullptr);
  if (options.verbose) out.messages.push_back(dialogue_text(script));
  const standin::HostResult r = standin::run_host(script);
  if (!r.stderr_text.empty()) out.messages.push_back("zuk wrote: " + r.stderr_text);
  check_run(r, script, options, rec);
  if (std::string note = window_note(r, script, options); !note.empty()) {
    out.messages.push_back(std::move(note));
  }
  out.warnings = recording_warnings(rec, settings);
  if (options.calibrate) {
    deliver_calibration(options, settings, folder);
    write_context(options, settings, loud.loud(), out);
    return;
  }
  collect_marked_result(options, settings, recording, label, folder, out);
}

// What the in-process run does differently from the host's analysis, said
// as zuk-run says what zuk did.
void note_own_analysis(const AnalysisPlan& options, const RecordingSettings& s, std::vector<std::string>& notes) {
  if (options.verbose) {
    notes.push_back("measured in-process: " + std::to_string(s.fft_size) +
                           "-point FFT, pre-emphasis " + preemphasis_text(s.preemphasis) +
                           ", gate " + gate_text(s));
  }
  if (s.fft_enlarged) {
    notes.push_back("the window of " + *options.window_ms + " ms is " +
                           std::to_string(static_cast<long>(std::nearbyint(
                               ext(zuk_number(*options.window_ms).value_or(0)) / s.zuk.sample_ms))) +
                           " samples, more than 1024: measured with a " +
                           std::to_string(s.fft_size) + "-point FFT (--fft 1024 keeps zuk's limit)");
  }
  if (s.window_prompted) {
    notes.push_back("the window of " + options.window_ms.value_or("20") +
                           " ms is longer than " + std::to_string(s.fft_size) +
                           " samples; measured with " + exact_reply(s.zuk.window_ms) + " ms" +
                           (options.window_answer ? "" : " (the longest; --window-answer MS chooses another)"));
  }
}

void measure_in_process(const AnalysisPlan& options, const RecordingSettings& settings,
                        const std::string& label, RecordingReader& rec, const std::string& folder,
                        JobOutcome& out) {
  note_own_analysis(options, settings, out.messages);
  const std::string cal = options.cal ? absolute_path(*options.cal) : "";
  if (options.calibrate) {
    const InProcessOutcome made = run_in_process(settings, label, rec, "",
                                                 InProcessOutput::CALIBRATION,
                                                 folder + "/" + CAL_OUT_NAME);
    out.warnings = recording_warnings(rec, settings);
    deliver_calibration(options, settings, folder);
    write_context(options, settings, made.loud_frames, out);
    return;
  }
  const InProcessOutcome measured = run_in_process(settings, label, rec, cal,
                                                   InProcessOutput::RESULT_FILE,
                                                   folder + "/" + RESULT_NAME);
  out.warnings = recording_warnings(rec, settings);
  collect_result(options, folder, out, options.cal ? &measured.cal_marks : nullptr,
                 settings.measures.selection.any() ? &measured.measures : nullptr);
  if (options.cal) warn_cal_negative(measured, out);
}

// The checks of every analysis before it measures, their notes into
// `notes`; the label zuk is told. Throws JobFailure.
std::string checks_before_measuring(const AnalysisPlan& options, const RecordingSettings& settings,
                                    const RecordingJob& job, std::vector<std::string>& notes) {
  if (!options.calibrate) {
    if (auto note = check_frequency_limits(options, settings).note) notes.push_back(*note);
  }
  if (options.cal) {
    const CalibrationFit fit = check_calibration_fit(*options.cal, options.force_cal, settings);
    if (fit.refusal) throw JobFailure{*fit.refusal};
    if (fit.note) notes.push_back(*fit.note);
  }
  return label_for(job, notes);
}

}  // namespace

constexpr std::string_view CAL_NEGATIVE_WARNING_TAIL =
    " have negative powers once the calibration is subtracted: their moments may mislead (with --csv flagged "
    "cal-negative, with the share of the weight the negative powers carry in negative_share)";

std::string cal_negative_warning(std::size_t marked, std::size_t loud, std::string_view what) {
  return std::to_string(marked) + " of " + std::to_string(loud) + " " + std::string(what) +
         std::string(CAL_NEGATIVE_WARNING_TAIL);
}

bool is_cal_negative_warning(std::string_view warning) { return warning.ends_with(CAL_NEGATIVE_WARNING_TAIL); }

std::optional<std::string> checked_label(const AnalysisPlan& options, const RecordingSettings& settings,
                                         const RecordingJob& job, std::vector<std::string>& notes) {
  try {
    std::string label = checks_before_measuring(options, settings, job, notes);
    if (!measure::host_analysis(settings)) note_own_analysis(options, settings, notes);
    return label;
  } catch (const JobFailure& f) {
    notes.push_back(f.text);
    return std::nullopt;
  }
}


std::optional<std::string> zuk_label(const RecordingJob& job) {
  std::vector<std::string> notes;
  try {
    return label_for(job, notes);
  } catch (const JobFailure&) {
    return std::nullopt;
  }
}

JobOutcome run_job(const AnalysisPlan& options, const RecordingJob& job, const std::string& zuk_path,
                   const std::string& folder, int pieces) {
  JobOutcome out;
  const std::string& recording = job.path;
  try {
    RecordingReader rec(recording, options.channel);
    const RecordingSettings settings = settle_for(options, rec.rate_hz());
    const std::string label = checks_before_measuring(options, settings, job, out.messages);
    for (std::string& note : recording_notes(rec, options.channel)) out.messages.push_back(std::move(note));
    // zuk's lines hold only the moments: measures beyond them need the
    // frames' spectra, which only a run in this process has.
    const bool own_analysis =
        options.in_process || !measure::host_analysis(settings) || settings.measures.selection.any();
    // A calibration averages over all frames in one sum: never split;
    // zuk-run's own analysis runs in one pass.
    if (!own_analysis && pieces > 1 && !options.calibrate && rec.announced_frames() > 0) {
      const std::vector<SplitPiece> plan =
          plan_split(settings.zuk, rec.announced_frames(), pieces, MIN_PIECE_FRAMES);
      if (!plan.empty() && measure_in_pieces(options, zuk_path, recording, label, settings, folder, plan, out)) {
        collect_marked_result(options, settings, recording, label, folder, out);
        out.measured = MeasuredRecording{recording, options.channel, label, settings};
        out.ok = true;
        return out;
      }
    }
    if (own_analysis) {
      measure_in_process(options, settings, label, rec, folder, out);
    } else {
      measure_with_zuk(options, zuk_path, settings, recording, label, rec, folder, out);
    }
    out.measured = MeasuredRecording{recording, options.channel, label, settings};
    out.ok = true;
  } catch (const JobFailure& f) {
    out.messages.push_back(f.text);
  } catch (const MeasureError& e) {
    out.messages.push_back(e.what());
  } catch (const RecordingError& e) {
    out.messages.push_back(e.what());
  } catch (const std::exception& e) {
    out.messages.push_back(std::string("cannot run zuk: ") + e.what());
  }
  return out;
}

}  // namespace zuk::zuk_run
