/*
 * Turns zuk-run's arguments into an Options struct and supplies its help text. The option table
 * says whether an argument is a switch or takes a value, and two maps in parse_options, keyed by
 * the table's names, hold what each one does. Setters check a value by itself and throw UsageError
 * at once; rules that tie options together wait until every argument is read, so they do not
 * depend on the order of options. Numbers meant for zuk stay text after checking, while those
 * zuk-run computes with are converted.
 */
#include "tools/zuk_run/cli/zuk_run_options.h"

#include <charconv>
#include <functional>
#include <map>
#include <utility>

#include "measure/formats/host_replies.h"
#include "tools/zuk_run/cli/option_suggest.h"
#include "tools/zuk_run/cli/option_table.h"
#include "tools/zuk_run/cli/segment_options.h"

namespace zuk::zuk_run {
namespace {

// One sample unit of a 16-bit recording against full scale: 2^-15, so a
// full-scale sine measures 0 dB.
constexpr const char* FULL_SCALE_UNIT = "3.0517578125e-05";

// A value zuk will read as the number meant: its own grammar, and finite.
std::string number_value(const std::string& option, const std::string& text,
                         bool must_be_positive) {
  const std::optional<double> value = zuk_number(text);
  if (!value) {
    throw UsageError(option + " needs a number (like 20 or 0.5 or 1e3), not \"" + text + "\"");
  }
  // Zero fails here as well as negatives, so a window or step of 0 is refused; --start, --scale,
  // --low and --high pass false and skip this test.
  if (must_be_positive && !(*value > 0)) {
    throw UsageError(option + " needs a number above 0, not " + text);
  }
  // Returns the text and not the parsed number, so 1e1 stays 1e1 in Options and no reformatting
  // comes between the user and zuk.
  return text;
}

// The number must fill the whole text. from_chars skips no blanks and takes no plus sign, so " 5"
// and "+5" fail; "5x" parses as 5 but stops before the end, and a number too large for int sets
// error instead of wrapping round.
int integer_value(const std::string& option, const std::string& text, int lowest) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < lowest) {
    throw UsageError(option + " needs a whole number of at least " + std::to_string(lowest) +
                     ", not \"" + text + "\"");
  }
  return value;
}

// An invalid_argument from parse_shard becomes a UsageError with the option's name in front, the
// same type the other value checks throw.
Shard shard_value(const std::string& text) {
  try {
    return parse_shard(text);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--shard ") + e.what());
  }
}

// integer_value goes first, so "2k" gets the message about whole numbers and 512 the one that
// lists the three sizes.
int fft_value(const std::string& option, const std::string& text) {
  const int size = integer_value(option, text, 1);
  if (size != 1024 && size != 2048 && size != 4096) {
    throw UsageError(option + " takes 1024, 2048 or 4096, not " + text);
  }
  return size;
}

// The two words stand for coefficients: first-difference is 1, giving y[t] = x[t] - x[t - 1], and
// none is 0, which leaves the samples unchanged.
double preemphasis_value(const std::string& option, const std::string& text) {
  if (text == "first-difference") return 1;
  if (text == "none") return 0;
  if (const std::optional<double> value = zuk_number(text)) return *value;
  throw UsageError(option + " takes first-difference, none or a coefficient (like 0.97), not \"" +
                   text + "\"");
}

// The dereference needs no test of its own, because number_value throws when the same text does
// not parse.
double real_value(const std::string& option, const std::string& text) {
  return *zuk_number(number_value(option, text, false));
}

// Empty items are kept: "a,,b" gives three items and "" gives one. The callers count on this,
// since an empty name fails in measures_value and a trailing comma changes the count that khz_list
// compares.
std::vector<std::string> comma_list(const std::string& text) {
  std::vector<std::string> items;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    items.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return items;
    from = comma + 1;
  }
}

// Names only switch measures on, so repeated options add up: --measures bands followed by
// --measures peak asks for both.
void measures_value(const std::string& option, const std::string& text, measure::MeasureSelection& m) {
  for (const std::string& name : comma_list(text)) {
    if (name == "moments") continue;  // always measured
    if (name == "bands") m.bands = true;
    else if (name == "peak") m.peak = true;
    else if (name == "slope") m.slope = true;
    else throw UsageError(option + " takes a list of moments, bands, peak and slope, not \"" + name + "\"");
  }
}

// Frequencies in kHz, `count` of them, from 0 up and each above the one
// before.
std::vector<double> khz_list(const std::string& option, const std::string& text, std::size_t count) {
  const std::vector<std::string> items = comma_list(text);
  if (items.size() != count) {
    throw UsageError(option + " needs " + std::to_string(count) + " frequencies in kHz separated by commas, not \"" +
                     text + "\"");
  }
  std::vector<double> khz;
  for (const std::string& item : items) {
    const double value = real_value(option, item);
    // The first frequency has no predecessor and need only be 0 or more, which is why khz.empty()
    // is tested before back(). Equal neighbours fail: 1,1,3 stops at the second 1.
    if (value < 0 || (!khz.empty() && !(value > khz.back()))) {
      throw UsageError(option + " needs frequencies from 0 up, each above the one before, not " + text);
    }
    khz.push_back(value);
  }
  return khz;
}

// hamming: 0; multitaper: 8 sine tapers; multitaper:K: K of them.
int spectrum_value(const std::string& option, const std::string& text) {
  // 0 doubles as the mark for no tapers; check_combinations tests for a count above 0.
  if (text == "hamming") return 0;
  if (text == "multitaper") return 8;
  // 11 is the length of "multitaper:". What follows must be a whole number to its last character:
  // multitaper:5 gives 5, while multitaper:, multitaper:0 and multitaper:65 fall through to the
  // error.
  if (text.starts_with("multitaper:")) {
    const std::string count = text.substr(11);
    int k = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), k);
    if (error == std::errc() && end == count.data() + count.size() && k >= 1 && k <= 64) return k;
  }
  throw UsageError(option + " takes hamming, multitaper or multitaper:K (K tapers, 1 to 64), not \"" + text + "\"");
}

void check_label(const std::string& label) {
  if (label.find_first_of("\r\n") != std::string::npos) {
    throw UsageError("--label cannot hold a line break: it would split every result line");
  }
}

// Only builds the message, for the caller to throw; the suggestion is left out when nearest_option
// returns nothing.
std::string unknown_option(const std::string& name) {
  std::string text = "unknown option " + name;
  if (const auto nearest = nearest_option(name)) text += "; did you mean " + *nearest + "?";
  return text + " (zuk-run --help lists them)";
}

// The table and the parser's handlers name the same options: a switch for
// each switch, a setter for each option with a value. A mismatch is a fault
// of zuk-run itself, which every parse then reports.
template <typename Setters, typename Flags>
void check_handlers(const Setters& with_value, const Flags& flags) {
  // This direction backs the at() lookups in parse_options: once every option of the table has a
  // handler, they cannot miss. The two loops below go the other way and find handlers that the
  // table does not list.
  for (const OptionSpec& option : option_table()) {
    const bool handled = option.takes_value() ? with_value.contains(option.name()) : flags.contains(option.name());
    if (!handled) throw std::logic_error("zuk-run's parser does not handle " + option.name());
  }
  for (const auto& [name, setter] : with_value) {
    const OptionSpec* option = find_option(name);
    // Finding an option is not enough; the key must equal its name(), because parse_options looks
    // handlers up by name() and would not reach one stored under a different spelling.
    if (!option || !option->takes_value() || option->name() != name) {
      throw std::logic_error("zuk-run's parser sets " + name + ", which its option table lacks");
    }
  }
  for (const auto& [name, flag] : flags) {
    const OptionSpec* option = find_option(name);
    if (!option || option->takes_value() || option->name() != name) {
      throw std::logic_error("zuk-run's parser has the switch " + name + ", which its option table lacks");
    }
  }
}

// The first broken rule is the one reported, so the order of the tests decides which message a
// user sees, and later tests may rely on earlier ones.
void check_combinations(const Options& o) {
  if (o.recordings.empty() && !o.manifest) throw UsageError("no recording given");
  // With --merge the two go together: --out-dir is where the results are read and -o is where the
  // joined result goes.
  if (o.output && o.out_dir && !o.merge) throw UsageError("-o and --out-dir exclude each other");
  if (o.resume && !o.out_dir) {
    throw UsageError("--resume needs --out-dir: it skips recordings whose result file is there");
  }
  if (o.merge) {
    if (!o.out_dir) throw UsageError("--merge needs --out-dir, the folder of the results to join");
    if (o.shard || o.resume) throw UsageError("--merge joins every shard's results: no --shard or --resume");
  }
  if (o.cal_floor && !o.cal) throw UsageError("--cal-floor goes with --cal");
  if (o.calibrate) {
    if (o.manifest || o.shard || o.resume || o.merge) {
      throw UsageError("--calibrate takes one recording: no --manifest, --shard, --resume or --merge");
    }
    if (o.cal) throw UsageError("--calibrate and --cal exclude each other");
    if (o.force_cal) throw UsageError("--force-cal goes with --cal, not --calibrate");
    // Only two or more recordings can fail here. With none, either a manifest was given, which is
    // refused above, or the very first test has thrown.
    if (o.recordings.size() != 1) throw UsageError("--calibrate takes exactly one recording");
    if (o.output || o.out_dir || o.csv) {
      throw UsageError("--calibrate writes only the calibration file: no -o, --out-dir or --csv");
    }
  }
  // Needs bands_given, set by the --bands setter, to tell edges the user typed from edges that
  // were there by default.
  if (o.bands_given && !o.measures.bands && !o.measures.peak) {
    throw UsageError("--bands sets the bands of --measures bands or peak, which are not asked for");
  }
  if (o.slope_band_given && !o.measures.slope) {
    throw UsageError("--slope-band sets the band of --measures slope, which is not asked for");
  }
  // Tapers are refused when nothing selects segments and also when the measure is frames. As
  // frames is the default, --spectrum multitaper with --textgrid still fails until --measure
  // points or average is added.
  if (o.spectrum_tapers > 0 && (!(o.textgrid || o.segments || !o.ranges.empty()) || o.measure == "frames")) {
    throw UsageError("--spectrum multitaper is for the windows of --measure points and average");
  }
  if (o.measures.any()) {
    if (o.calibrate) throw UsageError("--calibrate measures nothing: no --measures beyond moments");
    if (!o.csv && !o.summary) {
      throw UsageError("--measures beyond moments are written in CSV columns and summaries: give --csv or --summary");
    }
  }
  check_segment_options(o);
}

}  // namespace

// Checks the handler maps, walks the arguments once, then settles what depends on several options.
// A repeated option replaces its earlier value, except --range, which collects, and --measures,
// which adds. The handlers refer to the locals o and scale_given, so the maps must not outlive
// this call.
Options parse_options(const std::vector<std::string>& args) {
  Options o;
  // Kept apart because o.scale starts as "1": the text alone cannot show that the user typed
  // --scale 1, which still conflicts with --gate-dbfs.
  bool scale_given = false;
  using Setter = std::function<void(const std::string& option, const std::string& value)>;
  // What each option of the table does, by its name() there.
  const std::map<std::string, Setter> with_value = {
      {"--zuk", [&](auto&, auto& v) { o.zuk_path = v; }},
      {"--channel", [&](auto& n, auto& v) { o.channel = integer_value(n, v, 1); }},
      {"--start", [&](auto& n, auto& v) { o.start_ms = number_value(n, v, false); }},
      {"--scale", [&](auto& n, auto& v) { o.scale = number_value(n, v, false); scale_given = true; }},
      {"--fft", [&](auto& n, auto& v) { o.fft_size = fft_value(n, v); }},
      {"--preemphasis", [&](auto& n, auto& v) { o.preemphasis = preemphasis_value(n, v); }},
      {"--gate-dbfs", [&](auto& n, auto& v) { o.gate_dbfs = real_value(n, v); }},
      {"--label", [&](auto&, auto& v) { check_label(v); o.label = v; }},
      {"--measures", [&](auto& n, auto& v) { measures_value(n, v, o.measures); }},
      {"--spectrum", [&](auto& n, auto& v) { o.spectrum_tapers = spectrum_value(n, v); }},
      {"--bands",
       [&](auto& n, auto& v) {
         // khz_list has either thrown or returned exactly three rising values, so these indexes
         // exist.
         const std::vector<double> e = khz_list(n, v, 3);
         o.measures.band_edges_khz = {e[0], e[1], e[2]};
         o.bands_given = true;
       }},
      {"--slope-band",
       [&](auto& n, auto& v) {
         const std::vector<double> e = khz_list(n, v, 2);
         o.measures.slope_band_khz = std::pair(e[0], e[1]);
         o.slope_band_given = true;
       }},
      {"--window-answer", [&](auto& n, auto& v) { o.window_answer = number_value(n, v, true); }},
      {"--window", [&](auto& n, auto& v) { o.window_ms = number_value(n, v, true); }},
      {"--step", [&](auto& n, auto& v) { o.step_ms = number_value(n, v, true); }},
      {"--low", [&](auto& n, auto& v) { o.low_khz = number_value(n, v, false); }},
      {"--high", [&](auto& n, auto& v) { o.high_khz = number_value(n, v, false); }},
      {"--calibrate", [&](auto&, auto& v) { o.calibrate = v; }},
      {"--cal", [&](auto&, auto& v) { o.cal = v; }},
      {"-o", [&](auto&, auto& v) { o.output = v; }},
      {"--out-dir", [&](auto&, auto& v) { o.out_dir = v; }},
      {"-j", [&](auto& n, auto& v) { o.jobs = static_cast<unsigned>(integer_value(n, v, 1)); }},
      {"--timeout", [&](auto& n, auto& v) { o.timeout_s = integer_value(n, v, 1); }},
      {"--textgrid", [&](auto&, auto& v) { o.textgrid = v; }},
      {"--tier", [&](auto&, auto& v) { o.tier = v; }},
      {"--match", [&](auto&, auto& v) { o.match = v; }},
      {"--segments", [&](auto&, auto& v) { o.segments = v; }},
      {"--range", [&](auto&, auto& v) { o.ranges.push_back(v); }},
      {"--measure", [&](auto&, auto& v) { o.measure = v; }},
      {"--portion", [&](auto&, auto& v) { o.portion = v; }},
      {"--at", [&](auto&, auto& v) { o.at = v; }},
      {"--windows", [&](auto& n, auto& v) { o.windows = integer_value(n, v, 1); }},
      {"--summary", [&](auto&, auto& v) { o.summary = v; }},
      {"--plot", [&](auto&, auto& v) { o.plot = v; }},
      {"--manifest", [&](auto&, auto& v) { o.manifest = v; }},
      {"--shard", [&](auto&, auto& v) { o.shard = shard_value(v); }},
      {"--split",
       [&](auto& n, auto& v) {
         // Both fields are written each time, so the last --split wins: auto followed by 4 leaves
         // split_auto false with 4 pieces, and 4 followed by auto goes back to 1 piece with
         // split_auto true.
         o.split_auto = v == "auto";
         o.split_pieces = o.split_auto ? 1 : integer_value(n, v, 1);
       }},
  };
  // Each switch points at the field of o that it sets to true; no switch sets one back to false.
  const std::map<std::string, bool*> flags = {
      {"--csv", &o.csv},         {"--verbose", &o.verbose},       {"--help", &o.help},
      {"--version", &o.version}, {"--force-cal", &o.force_cal},   {"--resume", &o.resume},
      {"--merge", &o.merge},     {"--keep-going", &o.keep_going}, {"--cal-floor", &o.cal_floor},
      {"--in-process", &o.in_process},
  };

  check_handlers(with_value, flags);

  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as recordings, as does everything after "--", which
    // lets a file called -x.wav be named.
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      o.recordings.push_back(arg);
      continue;
    }
    // Only the first "--" is dropped; a second one meets options_ended above and is taken as a
    // recording.
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (const OptionSpec* flag = find_option(arg); flag && !flag->takes_value()) {
      *flags.at(flag->name()) = true;
      continue;
    }
    // "--name VALUE", "--name=VALUE", and for -o and -j also "-oVALUE".
    std::string name = arg;
    std::optional<std::string> value;
    // The cut is at the first "=", so --label=a=b gives the value a=b, and --label= gives an empty
    // value, not a missing one. Short options have their value joined on: -j4 becomes -j and 4.
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (!arg.starts_with("--") && arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
    }
    const OptionSpec* option = find_option(name);
    // A name that belongs to a switch is refused here too, since it takes no value. The message
    // repeats the argument only up to its "=", leaving the value out.
    if (!option || !option->takes_value()) throw UsageError(unknown_option(arg.substr(0, arg.find('='))));
    if (!value) {
      if (i + 1 == args.size()) throw UsageError(name + " needs a value");
      // The next argument is taken whatever it looks like, so --gate-dbfs -50 works although -50
      // starts with a dash. Advancing i keeps the loop from reading it again as an argument of its
      // own.
      value = args[++i];
    }
    // The lookup uses the table's name, but the setter receives the name as typed, so its error
    // messages repeat the user's spelling.
    with_value.at(option->name())(name, *value);
  }
  // Leaves before the combination rules, so --help works without a recording. An unknown option or
  // a bad value on the same line has already thrown in the loop.
  if (o.help || o.version) return o;
  // Has to wait for the end of the loop, because --scale may come after --gate-dbfs. With the
  // scale set to 2^-15, a sample of -32768 becomes -1, and levels then read as dB against full
  // scale.
  if (o.gate_dbfs) {
    if (scale_given) {
      throw UsageError("--gate-dbfs measures the level against full scale, which is --scale " +
                       std::string(FULL_SCALE_UNIT) + ": it cannot go with --scale");
    }
    o.scale = FULL_SCALE_UNIT;
  }
  check_combinations(o);
  return o;
}

// Two raw strings enclose options_help(), so the option lines follow the table, while the prose
// and examples here must be kept in step by hand. Line breaks and indents inside the raw strings
// are printed as they stand.
std::string help_text() {
  return R"(Usage: zuk-run [OPTIONS] RECORDING...

Measures the spectral moments of recordings, frame by frame, by running zuk
on each of them the way its host application would: zuk-run reads the
recording (WAV, FLAC, AIFF and every other format libsndfile knows), tells
zuk the sampling rate and the settings below, streams it the samples as
16-bit integers and collects zuk's result lines.

Each result line is one frame: the frame time in ms, the frame level in dB,
then centroid, standard deviation, skewness and excess kurtosis of the
power spectrum on a kHz axis and again on a Bark axis, then " t=", the time
again and the label. A frame at or below -80 dB is quiet: it has no level
and eight 0.000 values. Columns are separated by tabs; lines end in CR LF.

)" + options_help() + R"(
Every problem zuk reports (a runtime error, a calibration file it cannot
open) is shown on standard error in words, and zuk-run then exits with
status 1; 2 means the command line was wrong (an output that is one of the
inputs, for one); 0 that every recording was measured. Results that are
likely not what was meant (a recording cut short, NaN samples, a sampling
rate too low) get a warning and a summary at the end. Output files appear
only when complete; a break (Ctrl-C) removes what was unfinished and says
what was complete.

Examples:
  zuk-run speech.wav                         result lines on the screen
  zuk-run --csv -o speech.csv speech.wav     a CSV for R, pandas or a sheet
  zuk-run --window 10 --step 5 --high 8 speech.wav
                     10 ms windows every 5 ms, moments up to 8 kHz
  zuk-run --calibrate room.cal room-noise.wav
                     the average spectrum of the room's noise
  zuk-run --cal room.cal --out-dir results/ take*.wav
                     every take less that spectrum, one file each
  zuk-run --manifest corpus.csv --shard 3/8 --resume --csv --out-dir results
                     share 3 of 8 of a corpus, skipping finished results
  zuk-run --manifest corpus.csv --merge --csv --out-dir results -o all.csv
                     all the shares' results as one CSV
)";
}

}  // namespace zuk::zuk_run
