// Fuzz target: parsing a manifest of any bytes.
//
// Input: the file's bytes. Checked:
//   - nothing escapes and nothing crashes;
//   - every entry names a recording; entries and set-aside lines come in
//     the file's order, each on a line of its own within the file, and
//     each says where it stands ("m/list.csv line N");
//   - a relative path is placed in the manifest's folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tools/zuk_run/corpus/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zuk::zuk_run;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string why = "file " + zuk::fuzz::printable(std::string_view(bytes).substr(0, 300)) +
                          (size > 300 ? "..." : "");
  const std::string name = "m/list.csv";
  const Manifest m = parse_manifest(bytes, name);
  const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  std::size_t last = 0;
  for (const CorpusEntry& e : m.entries) {
    FUZZ_CHECK(!e.recording.empty(), why + ": an empty recording at line " + std::to_string(e.line));
    FUZZ_CHECK(e.line > last && e.line <= lines, why + ": an entry at line " + std::to_string(e.line));
    FUZZ_CHECK(e.origin == name + " line " + std::to_string(e.line), why + ": " + e.origin);
    FUZZ_CHECK(e.recording[0] == '/' || e.recording.starts_with("m/"), why + ": " + e.recording);
    FUZZ_CHECK(!e.label || !e.label->empty(), why + ": an empty label");
    last = e.line;
  }
  last = 0;
  for (const BadLine& b : m.bad_lines) {
    FUZZ_CHECK(b.line > last && b.line <= lines, why + ": a bad line " + std::to_string(b.line));
    FUZZ_CHECK(b.text.starts_with(name + " line " + std::to_string(b.line) + ": "), why + ": " + b.text);
    FUZZ_CHECK(std::none_of(m.entries.begin(), m.entries.end(), [&](const CorpusEntry& e) { return e.line == b.line; }),
               why + ": line " + std::to_string(b.line) + " both an entry and set aside");
    last = b.line;
  }
  return 0;
}
