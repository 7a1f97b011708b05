// zuk: spectral moments of a sampled signal, frame by frame, as an
// extension started by a host signal-analysis application.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/host_link.h"
#include "host/startup.h"
#include "host/process_end.h"
#include "runs/output_breaks.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> parameters;
  for (int i = 1; i < argc; ++i) parameters.emplace_back(argv[i]);
  zuk::open_missing_standard_descriptors();
  zuk::install_break_handlers();
  try {
    zuk::run_main_sequence(parameters);
  } catch (const zuk::RuntimeError& error) {
    zuk::keep_written_lines();
    zuk::set_pending_error(error);
  } catch (...) {
    // Nothing else is thrown; should it be, the status stays 0 all the same.
    zuk::keep_written_lines();
  }
  // The exit report runs from here, at exit, and the status is always 0.
  return EXIT_SUCCESS;
}
