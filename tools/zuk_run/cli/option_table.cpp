/*
 * Holds the program's options in one static table and answers from it: lookup by exact name, the
 * names of an entry, and the complete help text. The help is laid out by walking the groups in a
 * fixed order and picking each group's entries out of the table, so a change to an entry reaches
 * both lookup and help. Two orders matter: that of the groups, which is set in the help builder,
 * and that of the entries, which is the order of the lines within a group.
 */
#include "tools/zuk_run/cli/option_table.h"

#include <cstddef>

namespace zuk::zuk_run {

// Gives one or two names with their dashes, the short one first: "-v" and "--verbose" for the
// verbose switch, but "-o" alone for the output path, which has no long form. An absent name is
// stored as an empty string and is left out here, so a caller that collects names for suggestions
// does not get an empty candidate.
std::vector<std::string> OptionSpec::names() const {
  std::vector<std::string> both;
  if (!short_name.empty()) both.push_back(short_name);
  if (!long_name.empty()) both.push_back(long_name);
  return both;
}

// An entry sets just the fields it needs, and C++ requires the designated initialisers to follow
// the order in which the fields are declared. The choices are not a complete list of legal values:
// --preemphasis names two words, yet its help also admits a coefficient, and --textgrid names
// "auto" beside a file. Defaults appear only as words in the help, so a default changed elsewhere
// needs its wording changed here too. A help text has no newline at its end, because
// options_help() adds one.
const std::vector<OptionSpec>& option_table() {
  // The help lines are wrapped by hand, as they read best, to stay within 79
  // columns behind the 21 of the option column.
  static const std::vector<OptionSpec> table = {
      {.long_name = "--channel", .metavar = "N", .group = HelpGroup::recording,
       .help = "the channel to measure, counted from 1 (default 1)"},
      {.long_name = "--start", .metavar = "MS", .group = HelpGroup::recording,
       .help = "time of the first sample in ms (default 0)"},
      {.long_name = "--scale", .metavar = "X", .group = HelpGroup::recording,
       .help = "amplitude of one sample unit (default 1); the level in\n"
               "dB is measured against it"},
      {.long_name = "--label", .metavar = "TEXT", .group = HelpGroup::recording,
       .help = "label at the end of every line (default: the recording's\n"
               "file name without folder and extension); zuk keeps at\n"
               "most 127 bytes"},

      {.long_name = "--window", .metavar = "MS", .group = HelpGroup::analysis,
       .help = "analysis window length in ms (default 20); zuk takes at\n"
               "most 1024 samples"},
      {.long_name = "--window-answer", .metavar = "MS", .group = HelpGroup::analysis,
       .help = "what to answer when zuk finds the window longer than\n"
               "1024 samples and asks for a shorter one (default: those\n"
               "1024 samples, the longest it takes; zuk-run says so)"},
      {.long_name = "--step", .metavar = "MS", .group = HelpGroup::analysis,
       .help = "distance between frames in ms (default: half the window)"},
      {.long_name = "--low", .metavar = "KHZ", .group = HelpGroup::analysis,
       .help = "lower frequency limit of the moments (default 0); it\n"
               "must lie below --high and below half the sampling rate"},
      {.long_name = "--high", .metavar = "KHZ", .group = HelpGroup::analysis,
       .help = "upper frequency limit (default: half the sampling rate);\n"
               "a higher one is capped there, with a note"},
      {.long_name = "--cal", .metavar = "FILE", .completion = ValueCompletion::file, .group = HelpGroup::analysis,
       .help = "subtract the calibration spectrum in FILE (written by\n"
               "--calibrate) from every frame's spectrum; when FILE.json\n"
               "is there, a recording whose rate, window, FFT size,\n"
               "pre-emphasis or scale differs from it is refused"},
      {.long_name = "--force-cal", .group = HelpGroup::analysis,
       .help = "use --cal FILE even when FILE.json differs"},

      {.long_name = "--fft", .metavar = "N", .choices = {"1024", "2048", "4096"}, .group = HelpGroup::beyond_host,
       .help = "transform size: 1024, 2048 or 4096 points (default 1024,\n"
               "or the smallest that holds a longer --window; zuk-run\n"
               "says so). The window may be as long as the transform"},
      {.long_name = "--preemphasis", .metavar = "P", .choices = {"first-difference", "none"},
       .group = HelpGroup::beyond_host,
       .help = "first-difference (default: y[t] = x[t] - x[t-1]), none,\n"
               "or a coefficient C: y[t] = x[t] - C x[t-1]"},
      {.long_name = "--gate-dbfs", .metavar = "DB", .group = HelpGroup::beyond_host,
       .help = "measure the level in dB re full scale (as --scale\n"
               "3.0517578125e-05 does) and count a frame as loud above\n"
               "DB instead of -80; not with --scale"},
      {.long_name = "--in-process", .group = HelpGroup::beyond_host,
       .help = "measure in-process also at the host's settings (the\n"
               "same bytes as zuk's, without starting zuk)"},
      {.long_name = "--cal-floor", .group = HelpGroup::beyond_host,
       .help = "with --cal, powers that the subtraction leaves below 0\n"
               "count as 0 in the moments (spectral subtraction with a\n"
               "floor; the values then differ from zuk's)"},

      {.long_name = "--measures", .metavar = "LIST", .group = HelpGroup::measures,
       .help = "measures beyond the moments, in CSV columns after zuk's\n"
               "and in the summaries: a list of moments (always\n"
               "measured; the default), bands, peak and slope, as\n"
               "moments,bands,peak,slope; measured in-process. Needs\n"
               "--csv or --summary"},
      {.long_name = "--bands", .metavar = "A,B,C", .group = HelpGroup::measures,
       .help = "the band edges in kHz: low A to B, mid B to C, high C\n"
               "to the upper limit (default 0.55,3,7), each on its\n"
               "nearest bin"},
      {.long_name = "--slope-band", .metavar = "A,B", .group = HelpGroup::measures,
       .help = "the band of the slope in kHz (default: the mid band)"},

      {.long_name = "--spectrum", .metavar = "WHAT", .choices = {"hamming", "multitaper"},
       .group = HelpGroup::measures,
       .help = "the spectrum of --measure points and average: hamming\n"
               "(default, zuk's window) or multitaper[:K], the mean over\n"
               "K sine tapers (default 8), for the moments and measures"},

      {.long_name = "--calibrate", .metavar = "FILE", .completion = ValueCompletion::file,
       .group = HelpGroup::calibration,
       .help = "instead of measuring, average the power spectrum of all\n"
               "frames above -80 dB of one recording (for instance\n"
               "background noise or a reference signal) and write it to\n"
               "FILE, and beside it FILE.json with the settings and the\n"
               "number of frames averaged; no result lines are written.\n"
               "If no frame is loud enough, FILE is not written and\n"
               "zuk-run fails."},

      {.long_name = "--textgrid", .metavar = "FILE", .choices = {"auto"}, .completion = ValueCompletion::file,
       .group = HelpGroup::segments,
       .help = "measure the intervals of a Praat TextGrid (long or short\n"
               "text format, UTF-8 or UTF-16); \"auto\": NAME.TextGrid\n"
               "beside each recording NAME.wav, or the one named by\n"
               "its manifest line"},
      {.long_name = "--tier", .metavar = "NAME", .completion = ValueCompletion::textgrid_tiers,
       .group = HelpGroup::segments,
       .help = "the interval tier to take (default: the first one)"},
      {.long_name = "--match", .metavar = "REGEX", .group = HelpGroup::segments,
       .help = "only labels that match REGEX as a whole (PCRE2 syntax,\n"
               "on Unicode characters after NFC; default: every\n"
               "non-empty label)"},
      {.long_name = "--segments", .metavar = "FILE", .completion = ValueCompletion::file, .group = HelpGroup::segments,
       .help = "a CSV of segments: recording,start,end,label in seconds\n"
               "(recording may be empty when one recording is given)"},
      {.long_name = "--range", .metavar = "START:END", .repeatable = true, .group = HelpGroup::segments,
       .help = "one segment in seconds; may be given again"},
      {.long_name = "--measure", .metavar = "WHAT", .choices = {"frames", "points", "average"},
       .group = HelpGroup::segments,
       .help = "frames (default): every frame whose whole window lies\n"
               "in the segment; points: one window centred at each\n"
               "proportion of --at; average: the power spectrum of\n"
               "--windows windows averaged, then its moments"},
      {.long_name = "--portion", .metavar = "A:B", .group = HelpGroup::segments,
       .help = "the part of each segment measured, as proportions\n"
               "(default 0:1 for frames, 0.1:0.9 for average)"},
      {.long_name = "--at", .metavar = "P,P,...", .group = HelpGroup::segments,
       .help = "proportions for --measure points (default 0.2,0.5,0.8)"},
      {.long_name = "--windows", .metavar = "K", .group = HelpGroup::segments,
       .help = "windows averaged by --measure average (default 6;\n"
               "fewer when the segment is short)"},
      {.long_name = "--summary", .metavar = "FILE", .completion = ValueCompletion::file, .group = HelpGroup::segments,
       .help = "a CSV with one row per segment (\"-\": standard output);\n"
               "the per-frame lines are then written only with -o or\n"
               "--out-dir"},
      {.long_name = "--plot", .metavar = "FILE", .completion = ValueCompletion::file, .group = HelpGroup::segments,
       .help = "a figure per recording (PNG, SVG or PDF by the name):\n"
               "level, centroid +- sd and Bark centroid over time with\n"
               "the segments shaded; with --summary also FILE-summary:\n"
               "centroid against sd, one point per segment"},

      {.short_name = "-o", .metavar = "PATH", .completion = ValueCompletion::file, .group = HelpGroup::output,
       .help = "write the result to PATH (default: standard output; \"-\"\n"
               "also means standard output); the results of several\n"
               "recordings follow each other in the order given. PATH\n"
               "is placed only whole, when every recording was measured"},
      {.long_name = "--out-dir", .metavar = "DIR", .completion = ValueCompletion::folder, .group = HelpGroup::output,
       .help = "write one result file per recording into DIR (made when\n"
               "missing): DIR/NAME.txt, or DIR/NAME.csv with --csv.\n"
               "Beside every result file (-o or --out-dir), NAME.txt or\n"
               "NAME.csv, NAME.settings.json records how it was made"},
      {.long_name = "--csv", .group = HelpGroup::output,
       .help = "write CSV with a header row instead of zuk's lines:\n"
               "time_ms, level_db (empty for a quiet frame), khz_centroid,\n"
               "khz_sd, khz_skewness, khz_kurtosis, bark_centroid,\n"
               "bark_sd, bark_skewness, bark_kurtosis, label; numbers\n"
               "exactly as zuk wrote them"},
      {.short_name = "-j", .metavar = "N", .group = HelpGroup::output,
       .help = "run N recordings at a time (default: one per processor)"},
      {.long_name = "--split", .metavar = "auto|N", .choices = {"auto"}, .group = HelpGroup::output,
       .help = "measure a long recording in pieces, by several zuk\n"
               "processes at once, where the joined lines are exactly\n"
               "those of one run: the pieces start at frames whose\n"
               "grid time is the time of their first sample to the\n"
               "last bit. How often such frames come depends on the\n"
               "sampling rate and the step; with some steps never,\n"
               "and then one zuk measures the whole recording. auto:\n"
               "the processors (or -j) shared among the recordings;\n"
               "N: at most N pieces. Never with --calibrate, whose\n"
               "average runs over all frames"},

      {.long_name = "--manifest", .metavar = "FILE", .completion = ValueCompletion::file,
       .group = HelpGroup::many_recordings,
       .help = "measure the recordings listed in FILE (after any given\n"
               "on the command line): one path per line (blank lines\n"
               "and lines starting with # skipped), or a CSV file whose\n"
               "header row has a \"recording\" column and optionally\n"
               "\"label\" (the label of that recording's lines); paths\n"
               "are relative to the folder of FILE"},
      {.long_name = "--shard", .metavar = "I/N", .group = HelpGroup::many_recordings,
       .help = "measure only the I-th of N shares of the recordings\n"
               "(1 <= I <= N), the same shares on every machine: by\n"
               "file size when every file's size is known, else by\n"
               "line; N runs with I = 1..N measure each recording once"},
      {.long_name = "--resume", .group = HelpGroup::many_recordings,
       .help = "skip recordings whose result file in --out-dir is\n"
               "complete and was made with these settings (its\n"
               "NAME.settings.json says so, naming the result's\n"
               "digest); result files are written under a temporary\n"
               "name and renamed when complete"},
      {.long_name = "--merge", .group = HelpGroup::many_recordings,
       .help = "measure nothing: join the result files in --out-dir of\n"
               "the recordings given, in their order, into -o PATH\n"
               "(default standard output), with one CSV header row;\n"
               "only results --resume would keep with the options\n"
               "given, the others named; with --summary FILE (and the\n"
               "segment options of the shares) their summary rows\n"
               "into FILE, the per-frame results only with -o"},
      {.long_name = "--keep-going", .group = HelpGroup::many_recordings,
       .help = "set aside manifest lines that cannot be measured (a\n"
               "missing file, an output name already taken), measure\n"
               "the rest, and list at the end everything that failed"},

      {.long_name = "--zuk", .metavar = "PATH", .completion = ValueCompletion::program, .group = HelpGroup::other,
       .help = "the zuk program to run (default: zuk beside zuk-run,\n"
               "then in its install prefix, then on PATH)"},
      {.long_name = "--timeout", .metavar = "S", .group = HelpGroup::other,
       .help = "stop a zuk run after S seconds (default: ten minutes\n"
               "plus a second per 100000 samples)"},
      {.long_name = "--verbose", .short_name = "-v", .group = HelpGroup::other,
       .help = "show what zuk-run tells zuk for each recording"},
      {.long_name = "--help", .short_name = "-h", .group = HelpGroup::other,
       .help = "show this text"},
      {.long_name = "--version", .group = HelpGroup::other,
       .help = "show the version"},
  };
  // The static table is built once, on the first call, and C++ makes that initialisation safe when
  // several threads arrive together. Later calls return the same object, which is why
  // find_option() can hand out pointers to its entries: being const, the vector does not grow and
  // move them.
  return table;
}

// Looks a name up by a linear scan and returns a pointer into the static table, which the caller
// must not delete. The result is null when no entry has the name. The comparison covers the whole
// text, dashes included, so "window", "--win" and "--window=20" all find nothing; a value joined
// to the name has to be split off before the call.
const OptionSpec* find_option(std::string_view name) {
  // Without this test an empty name would equal the empty short name of the first entry and come
  // back as --channel.
  if (name.empty()) return nullptr;  // not the missing short name of a long option
  for (const OptionSpec& option : option_table()) {
    // Either spelling leads to the same entry, so "-h" and "--help" give equal pointers. The first
    // match wins: if a name were used twice, the later entry could not be reached by it.
    if (name == option.long_name || name == option.short_name) return &option;
  }
  return nullptr;
}

// Returns a view of a string literal, so the text outlives the call and needs no copy. The switch
// has no default branch, which lets a compiler that checks enumerations point out a group added
// without a heading.
std::string_view help_group_heading(HelpGroup group) {
  switch (group) {
    case HelpGroup::recording: return "Recording:";
    case HelpGroup::analysis: return "Analysis (zuk's own defaults when not given):";
    case HelpGroup::beyond_host:
      // The line break is part of the heading. options_help() copies headings unchanged, without
      // the indentation it adds to help lines, so the second line starts at the left margin and
      // has to be wrapped by hand here.
      return "Beyond zuk's fixed analysis (zuk-run then measures in-process, with zuk's\n"
             "own arithmetic; at the values below it runs zuk itself):";
    case HelpGroup::measures: return "Measures beyond the moments (see docs/guide/analysis.md):";
    case HelpGroup::calibration: return "Calibration:";
    case HelpGroup::segments: return "Segments (see docs/guide/segments.md):";
    case HelpGroup::output: return "Output:";
    case HelpGroup::many_recordings: return "Many recordings:";
    case HelpGroup::other: return "Other:";
  }
  // Reached only for a value that has no case above. It keeps the function from running off its
  // end without a result; in the help such a group would show a blank line in place of its
  // heading.
  return "";
}

// Builds the whole help text in one string: for each group a heading, then one block per option
// made of the usage column and the help lines behind it. The text ends with a newline and has no
// title or usage line of its own.
std::string options_help() {
  // "  --name VALUE" in a column of 19, at least two spaces after it (a
  // longer one has its help begin on the next line, so that the manual
  // page, made from this text, tells the two apart), then the help lines,
  // the later ones indented to where the first begins.
  constexpr std::size_t indent = 2, column = 19;
  // 2 + 19 gives 21 blanks, the position where the help begins on the option's own line, so
  // wrapped lines stand exactly under the first.
  const std::string continuation(indent + column, ' ');
  std::string text;
  // This list decides which groups are shown and in what order; the order of the enumerators plays
  // no part. A group left out of it would vanish from the help, although find_option() would still
  // accept its options.
  for (const HelpGroup group :
       {HelpGroup::recording, HelpGroup::analysis, HelpGroup::beyond_host, HelpGroup::measures, HelpGroup::calibration,
        HelpGroup::segments, HelpGroup::output, HelpGroup::many_recordings, HelpGroup::other}) {
    // The text is empty only before the first group, so the blank line separates groups and does
    // not open the help.
    if (!text.empty()) text += '\n';
    text += help_group_heading(group);
    text += '\n';
    for (const OptionSpec& option : option_table()) {
      // The full table is scanned again for every group. Entries of one group therefore need not
      // stand together in the table, and they keep their relative order.
      if (option.group != group) continue;
      // Starts with the short name, which may be empty. The three shapes that result are "-v,
      // --verbose", "--csv" and, with a value, "-o PATH"; the comma appears only when both names
      // exist.
      std::string usage = option.short_name;
      if (!option.long_name.empty()) usage += (usage.empty() ? "" : ", ") + option.long_name;
      if (option.takes_value()) usage += ' ' + option.metavar;
      text += std::string(indent, ' ') + usage;
      // The limit is 17 characters. "--range START:END" has exactly 17 and gets 19 - 17 = 2
      // blanks, while "--window-answer MS" has 18 and goes to the other branch. The test also
      // protects the subtraction below, which is unsigned and would wrap to a huge count for a
      // usage longer than 19.
      if (usage.size() + 2 <= column) {
        text += std::string(column - usage.size(), ' ');
      } else {
        // The usage stands alone on its line, and the help starts on the next one at the same
        // column as everywhere else.
        text += '\n' + continuation;
      }
      for (const char c : option.help) {
        text += c;
        // Indents after each newline inside the help, so the table's texts carry no leading blanks
        // of their own. A newline at the very end of a help text would leave a line of 21 blanks,
        // as the closing newline is added separately after the loop.
        if (c == '\n') text += continuation;
      }
      text += '\n';
    }
  }
  return text;
}

}  // namespace zuk::zuk_run
