/*
 * Turns the host's answers and the command line into settings and starts the run they select. The
 * exit report is installed before the first message, so that an error raised while the settings
 * are read can still be reported. Queries come in a fixed order, the parameters follow, and
 * defaults and the window limit are applied last, to the values from both. A window that is not
 * positive ends the sequence without a run.
 */
#include "host/startup.h"

#include "core/number_text.h"
#include "core/precision.h"
#include "core/settings_rules.h"
#include "host/host_link.h"
#include "host/host_samples.h"
#include "host/process_end.h"
#include "host/protocol_texts.h"
#include "runs/analysis_run.h"
#include "runs/calibration_run.h"

namespace zuk {
namespace {

std::string_view cut(std::string_view text, std::size_t max) {
  return text.size() > max ? text.substr(0, max) : text;
}

}  // namespace

void parse_switch(double& target, std::string_view parameter, std::string_view prefix) {
  if (parameter.size() < prefix.size() || parameter.substr(0, prefix.size()) != prefix) return;
  target = to_double_checked(parse_real_or_zero(parameter.substr(prefix.size())), site::SWITCH_NUMBER);
}

Settings read_settings(const std::vector<std::string_view>& parameters) {
  Settings s;
  send_message(protocol::ANNOUNCE_EXTENSION);
  send_message(protocol::ANNOUNCE_LEADER);
  send_message(protocol::ANNOUNCE_INPUT);
  s.sample_ms = ask_number(protocol::ASK_SAMPLE_MS);
  s.start_ms = ask_number(protocol::ASK_START_MS);
  s.amp_factor = amp_factor_of_scale(ask_number(protocol::ASK_SCALE));
  // The cut view points into the temporary reply, which lives until the end of this statement; the
  // copy into a string must therefore be made here.
  s.fname = std::string(cut(ask_text(protocol::ASK_FNAME), SETTING_TEXT_MAX));
  s.sname = std::string(cut(ask_text(protocol::ASK_SNAME), SETTING_TEXT_MAX));

  s.calibrate = false;
  s.window_ms = s.step_ms = s.low_khz = s.high_khz = 0;
  s.cal_name.clear();
  for (std::string_view parameter : parameters) {
    const std::string_view p = cut(parameter, SETTING_TEXT_MAX);
    if (p == "/C") s.calibrate = true;
    // Each switch is tried on each parameter, so the last match wins: "/W:20" then "/W:30" leaves
    // 30, and "/W:abc" stores 0.
    parse_switch(s.window_ms, p, "/W:");
    parse_switch(s.step_ms, p, "/T:");
    parse_switch(s.low_khz, p, "/I:");
    parse_switch(s.high_khz, p, "/F:");
    // The last parameter without a slash gives the name; an empty one clears an earlier name.
    if (p.empty() || p[0] != '/') s.cal_name = std::string(p);
  }

  apply_default_window_and_limit(s);
  if (window_needs_prompt(s)) {
    std::string prompt(protocol::WINDOW_PROMPT_HEAD);
    prompt += format_real(longest_window_ms(s.sample_ms), 0, 3);
    prompt += protocol::WINDOW_PROMPT_TAIL;
    s.window_ms = ask_number(prompt);
  }
  settle_step_and_window(s);
  return s;
}

void run_by_settings(const Settings& s) {
  HostSampleSource source;
  if (s.calibrate) {
    run_calibration_to_file(s, source);
  } else if (run_analysis_to_file(s, source) == AnalysisEnd::CAL_FILE_NOT_FOUND) {
    // Nothing has been created or read; the process ends after the alert.
    send_message(std::string(protocol::ALERT_CAL_FILE) + s.cal_name);
    send_message(protocol::ALERT_ACK_NOT_FOUND);
  }
}

void run_main_sequence(const std::vector<std::string_view>& parameters) {
  install_exit_report();
  const Settings s = read_settings(parameters);
  if (s.window_ms > 0) run_by_settings(s);
}

}  // namespace zuk
