/*
 * Runs one zuk process over one recording and gathers what came of it in a JobOutcome. The
 * recording's rate settles the settings and the options are checked against them; build_script
 * then puts the answers, the switches and a source of samples into a HostScript, run_host plays
 * it, and check_run decides whether the run counts. Helpers report failure by throwing JobFailure,
 * which run_job turns into a message after the notes already gathered. The steps share the scratch
 * folder: zuk works in it, and the calibration link and result files lie there under fixed names.
 */
#include "tools/zuk_run/zuk_job.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>
#include <system_error>

#include "tools/standin/standin_host.h"
#include "tools/zuk_run/analysis_options.h"
#include "tools/zuk_run/calibration_context.h"
#include "tools/zuk_run/file_output.h"
#include "tools/zuk_run/frequency_limits.h"
#include "tools/zuk_run/host_replies.h"
#include "tools/zuk_run/loud_frames.h"
#include "tools/zuk_run/recording.h"
#include "tools/zuk_run/recording_folders.h"
#include "tools/zuk_run/recording_warnings.h"
#include "tools/zuk_run/result_csv.h"
#include "tools/zuk_run/zuk_report_text.h"

namespace zuk::zuk_run {
namespace {

// zuk keeps at most this many bytes of a reply text; a longer reply would
// leave its rest in the pipe for zuk's next read.
constexpr std::size_t LABEL_MAX = 127;

// Itself begins with "alert_msg=", so check_run must test for it before the general alert.
constexpr const char* CAL_ALERT = "alert_msg=Cal file ";

// Thrown inside run_job for a failure already put into words.
struct JobFailure {
  std::string text;
};

// Throws JobFailure for a label with a line break and adds a note when it cuts one. An empty
// --label passes through and makes build_script choose packets.
std::string label_for(const Options& options, const std::string& recording,
                      std::vector<std::string>& notes) {
  std::string label = options.label ? *options.label : default_label(recording);
  if (label.find_first_of("\r\n") != std::string::npos) {
    throw JobFailure{"the file name holds a line break; give --label TEXT"};
  }
  if (label.size() > LABEL_MAX) {
    // label[cut] is the first byte dropped. While it is a continuation byte the cut moves back, so
    // a character that does not fit goes as a whole: with a two-byte character at bytes 126 and
    // 127, cut ends at 126.
    std::size_t cut = LABEL_MAX;  // not inside a UTF-8 character
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0u) == 0x80u) --cut;
    label.resize(cut);
    notes.push_back("the label is cut to its first " + std::to_string(cut) + " bytes: \"" + label +
                    "\"");
  }
  return label;
}

// Without a positive --timeout the limit grows with the recording: 16,000,000 samples give 600 +
// 160 = 760 seconds, returned as 760000.
int timeout_ms(const Options& options, std::size_t samples) {
  const std::size_t seconds = options.timeout_s > 0
                                  ? static_cast<std::size_t>(options.timeout_s)
                                  : 600 + samples / 100000;
  // The cap comes before the multiplication: 2,000,000 seconds are 2,000,000,000 ms, which still
  // fits a 32-bit int.
  return static_cast<int>(std::min<std::size_t>(seconds, 2'000'000) * 1000);
}

std::string absolute_path(const std::string& path) {
  return std::filesystem::absolute(path).string();
}

// `tee`, when given, receives a copy of the stream's bytes.
standin::HostScript build_script(const Options& options, const std::string& zuk_path,
                                 const std::string& folder, RecordingReader& rec,
                                 std::vector<std::string>& notes, const std::string& recording,
                                 std::vector<std::uint8_t>* tee) {
  standin::HostScript script;
  script.zuk_path = zuk_path;
  script.working_dir = folder;
  script.sample_ms = sample_ms_reply(rec.rate_hz());
  script.start_ms = options.start_ms;
  script.scale = options.scale;
  script.fname = RESULT_NAME;
  script.sname = label_for(options, recording, notes);
  // A pipe cannot carry an empty reply; a packet can.
  script.seqpacket = script.sname.empty();
  // The longest window is worked out from the reply text zuk receives, not from the exact rate, so
  // both rest on the same rounded number.
  const double sample_ms = zuk_number(script.sample_ms).value_or(0);
  script.window_answer =
      options.window_answer ? *options.window_answer : longest_window_reply(sample_ms);

  if (options.window_ms) script.args.push_back("/W:" + *options.window_ms);
  if (options.step_ms) script.args.push_back("/T:" + *options.step_ms);
  if (options.low_khz) script.args.push_back("/I:" + *options.low_khz);
  if (options.high_khz) script.args.push_back("/F:" + *options.high_khz);
  if (options.calibrate) {
    // The name after /C is relative to the working directory, which is the scratch folder;
    // deliver_calibration looks for the file there.
    script.args.push_back("/C");
    script.args.push_back(CAL_OUT_NAME);
  }
  if (options.cal) {
    // zuk takes a parameter beginning with "/" for a switch and keeps only
    // 127 bytes of it: it gets a short link to the file instead of its path.
    const std::string link = folder + "/" + CAL_LINK_NAME;
    // The target must be absolute, because a relative one would be looked up from the link's
    // folder. symlink does not replace an existing name, so the folder must not hold this link
    // yet.
    if (::symlink(absolute_path(*options.cal).c_str(), link.c_str()) != 0) {
      throw JobFailure{std::string("cannot prepare the calibration file: ") + std::strerror(errno)};
    }
    script.args.push_back(CAL_LINK_NAME);
  }
  // The limit is set before the samples are streamed, so it rests on the length the recording
  // announces.
  script.timeout_ms = timeout_ms(options, static_cast<std::size_t>(rec.announced_frames()));
  script.output_limit = ZUK_OUTPUT_MAX;
  // The recording is decoded as zuk takes it, block by block, while zuk
  // works on the blocks before.
  script.stream_source = [&rec, tee](std::span<std::uint8_t> bytes) {
    const std::size_t n = rec.read(bytes);
    // Only the n bytes just read are copied, not the whole span, so the copy holds exactly what
    // was handed on.
    if (tee != nullptr) tee->insert(tee->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  };
  // The script keeps a reference to rec and the tee pointer; both must outlive it, which run_job
  // ensures by declaring them first.
  return script;
}

std::string dialogue_text(const standin::HostScript& s) {
  std::string text = "zuk is told: sample_ms? " + s.sample_ms + ", start_ms? " + s.start_ms +
                     ", scale? " + s.scale + ", sname? \"" + s.sname + "\"; parameters:";
  if (s.args.empty()) text += " none";
  for (const std::string& a : s.args) text += " " + a;
  return text;
}

// Gives the number with its name where there is one, such as "11 (Segmentation fault)", else the
// number alone.
std::string signal_name(int sig) {
  const char* name = ::strsignal(sig);
  return std::to_string(sig) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

// Every way the run can have gone wrong, as zuk and the pipes tell it.
void check_run(const standin::HostResult& r, const standin::HostScript& script,
               const Options& options, const RecordingReader& rec) {
  // A recording that fails to read part way is not measured, whatever zuk
  // made of its first part.
  if (rec.error()) throw RecordingError(*rec.error());
  // Overflow and timeout are tested before the signal and exit status: zuk was stopped from
  // outside then, and its way of ending would hide the cause.
  if (r.output_overflow) {
    throw JobFailure{"zuk wrote more than " + std::to_string(ZUK_OUTPUT_MAX >> 20) +
                     " MiB of messages and was stopped: " + script.zuk_path +
                     " does not behave like zuk"};
  }
  if (r.timed_out) {
    throw JobFailure{"zuk did not finish within " + std::to_string(script.timeout_ms / 1000) +
                     " seconds and was stopped (--timeout S allows longer)"};
  }
  // The first alert in message order decides, ahead of any error report or exit status.
  for (const std::string& m : r.messages) {
    if (m.starts_with(CAL_ALERT)) {
      throw JobFailure{"zuk cannot open the calibration file " + options.cal.value_or("") +
                       " (missing, unreadable or not a file)"};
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
  // Exit status 0 is not enough, since zuk can end normally without having asked for samples.
  if (std::find(r.messages.begin(), r.messages.end(), "initiate_binary_IO") == r.messages.end()) {
    throw JobFailure{"zuk ended without measuring anything (it did not ask for the samples)"};
  }
  if (!r.stream_complete) {
    throw JobFailure{"zuk stopped reading the samples before their end"};
  }
}

// Returns an empty text when zuk never asked for another window; run_job then adds no note.
std::string window_note(const standin::HostResult& r, const standin::HostScript& script,
                        const Options& options) {
  const auto prompt = std::find_if(r.messages.begin(), r.messages.end(),
                                   [](const std::string& m) { return m.starts_with("DOUBLE:"); });
  if (prompt == r.messages.end()) return {};
  // Drops the seven characters of "DOUBLE:". The maximum in the example is 1024 samples at 96 kHz:
  // 1024 / 96 = 10.667 ms.
  std::string asked = prompt->substr(7);  // "Window (max = 10.667 ms)"
  std::string note = "the window of " + options.window_ms.value_or("20") +
                     " ms is longer than 1024 samples; zuk asked for a shorter one [" + asked +
                     "] and was answered " + script.window_answer + " ms";
  if (!options.window_answer) note += " (the longest it takes; --window-answer MS chooses another)";
  return note;
}

// Sets the outcome's result: the result file itself, or its lines as CSV
// in a file beside it (converted line by line; the lines are then removed).
void collect_result(const Options& options, const std::string& folder, JobOutcome& out) {
  const std::string file = folder + "/" + RESULT_NAME;
  if (::access(file.c_str(), R_OK) != 0) {
    // errno is taken at once, before building the message can change it.
    const std::error_code error(errno, std::generic_category());
    throw JobFailure{"zuk left no result file: cannot open " + file + ": " + error.message()};
  }
  if (!options.csv) {
    out.result_file = file;
    return;
  }
  const std::string csv = folder + "/" + RESULT_CSV_NAME;
  // Stays 0 when every line converts; otherwise it is the number of the line that cannot be read.
  std::size_t bad = 0;
  try {
    bad = result_file_to_csv(file, csv);
  } catch (const std::system_error& e) {
    throw JobFailure{std::string("cannot convert zuk's result to CSV: ") + e.what()};
  }
  // Thrown before the result file is removed, so zuk's own lines are still in the folder when the
  // conversion fails.
  if (bad != 0) throw JobFailure{"result line " + std::to_string(bad) + " of zuk cannot be read"};
  ::unlink(file.c_str());
  out.result_file = csv;
}

// The stream's bytes as the samples zuk took.
std::vector<std::int16_t> samples_of(const std::vector<std::uint8_t>& bytes) {
  // Halving rounds down, so an odd last byte is left out: 5 bytes give 2 samples.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), 2 * samples.size());  // little-endian, as zuk reads
  return samples;
}

// FILE.json beside the calibration file, and the count of frames in it.
void describe_calibration(const Options& options, const RecordingSettings& settings,
                          const std::vector<std::uint8_t>& stream, JobOutcome& out) {
  // Counts over the very bytes that were streamed to zuk, which is why run_job keeps them for a
  // calibration.
  const std::int64_t loud = count_loud_frames(samples_of(stream), settings);
  try {
    write_calibration_context(*options.calibrate, context_of(settings, loud));
  } catch (const std::system_error& e) {
    throw JobFailure{e.what()};
  }
  out.messages.push_back("averaged " + std::to_string(loud) + " frames");
}

// Needs options.calibrate to be set. A run that passed check_run but left no file is taken to have
// had no frame loud enough.
void deliver_calibration(const Options& options, const std::string& folder) {
  const std::string written = folder + "/" + CAL_OUT_NAME;
  if (::access(written.c_str(), F_OK) != 0) {
    throw JobFailure{"no frame is louder than -80 dB, so there is no spectrum to average; " +
                     *options.calibrate + " is not written"};
  }
  try {
    write_whole_file(*options.calibrate, read_whole_file(written));
  } catch (const std::system_error& e) {
    throw JobFailure{e.what()};
  }
}

}  // namespace

// Only the last extension goes: "a/b.c.wav" gives "b.c", and a name such as ".wav" stays whole.
std::string default_label(const std::string& recording) {
  return std::filesystem::path(recording).stem().string();
}

// Goes through label_for, so the result is the label a run would use, cut included. The note about
// a cut is dropped, and a label with a line break gives nullopt.
std::optional<std::string> zuk_label(const Options& options, const std::string& recording) {
  std::vector<std::string> notes;
  try {
    return label_for(options, recording, notes);
  } catch (const JobFailure&) {
    return std::nullopt;
  }
}

JobOutcome run_job(const Options& options, const std::string& zuk_path,
                   const std::string& recording, const std::string& folder) {
  JobOutcome out;
  try {
    RecordingReader rec(recording, options.channel);
    // The reader is opened first because the settings depend on the recording's rate.
    const RecordingSettings settings = settle_settings(options, rec.rate_hz());
    if (!options.calibrate) {
      if (auto note = check_frequency_limits(options, settings).note) out.messages.push_back(*note);
    }
    if (options.cal) {
      // Checked before zuk is started: a refusal ends the job here, while a note lets it go on.
      const CalibrationFit fit = check_calibration_fit(*options.cal, options.force_cal, settings);
      if (fit.refusal) throw JobFailure{*fit.refusal};
      if (fit.note) out.messages.push_back(*fit.note);
    }
    std::vector<std::uint8_t> stream;  // kept for counting a calibration's frames
    const standin::HostScript script = build_script(options, zuk_path, folder, rec, out.messages,
                                                    recording, options.calibrate ? &stream : nullptr);
    if (options.verbose) out.messages.push_back(dialogue_text(script));
    const standin::HostResult r = standin::run_host(script);
    // Added before check_run can throw, so zuk's own words are shown for a failed run too.
    if (!r.stderr_text.empty()) out.messages.push_back("zuk wrote: " + r.stderr_text);
    check_run(r, script, options, rec);
    if (std::string note = window_note(r, script, options); !note.empty()) {
      out.messages.push_back(std::move(note));
    }
    out.warnings = recording_warnings(options, rec, script);
    if (options.calibrate) {
      // Delivery comes first: if there is no spectrum it throws, and no description is written for
      // a file that does not exist.
      deliver_calibration(options, folder);
      describe_calibration(options, settings, stream, out);
    } else {
      collect_result(options, folder, out);
    }
    out.measured = MeasuredRecording{recording, options.channel, script.sname, settings};
    // Set last, so a throw at any earlier step leaves ok false with the messages gathered so far.
    out.ok = true;
  } catch (const JobFailure& f) {
    // JobFailure has no base class, so the std::exception handler below would not catch it. Its
    // text stands without the "cannot run zuk" prefix.
    out.messages.push_back(f.text);
  } catch (const RecordingError& e) {
    out.messages.push_back(e.what());
  } catch (const std::exception& e) {
    out.messages.push_back(std::string("cannot run zuk: ") + e.what());
  }
  return out;
}

}  // namespace zuk::zuk_run
