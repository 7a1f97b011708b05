// Runs a fuzz target without libFuzzer: every file named on the command
// line, and every file in every folder named there (in name order, hidden
// files skipped), is handed to LLVMFuzzerTestOneInput once. A broken
// invariant aborts inside the target, so a finding fails the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const fs::path& place) {
  std::vector<fs::path> files;
  if (!fs::is_directory(place)) {
    files.push_back(place);
    return files;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(place)) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool replay(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so that a read past its end is
  // caught by the sanitizers as it is under libFuzzer.
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  std::size_t count = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const fs::path place(argv[i]);
    if (!fs::exists(place)) {
      std::fprintf(stderr, "no such file or folder: %s\n", argv[i]);
      ok = false;
      continue;
    }
    for (const fs::path& file : inputs_in(place)) {
      std::fprintf(stderr, "replaying %s\n", file.c_str());
      ok = replay(file) && ok;
      ++count;
    }
  }
  std::fprintf(stderr, "%zu inputs replayed\n", count);
  return ok ? 0 : 1;
}
