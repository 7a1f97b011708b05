// Every one of the 2^32 floats through the fast real writer and the plain
// one, with the decimals the result lines use for single values (1 for the
// level, 3 for the moments): the texts must be the same. Hours of CPU time,
// so the test carries the `exhaustive` label and is left out of the normal
// run (ctest -L exhaustive runs it, spread over every processor).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/fast_number_text.h"
#include "core/number_text.h"

namespace zuk::exhaustive_number_text_test {
namespace {

constexpr std::uint64_t FLOAT_COUNT = std::uint64_t{1} << 32;
constexpr std::uint64_t CHUNK = std::uint64_t{1} << 20;
constexpr int DECIMALS[] = {1, 3};

TEST(FastNumberText, ExhaustiveEveryFloat) {
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex shown_mutex;
  std::vector<std::string> shown;  // the first few differences

  const auto worker = [&] {
    char plain[REAL_TEXT_MAX + 8], fast[REAL_TEXT_MAX + 8];
    for (std::uint64_t begin; (begin = next.fetch_add(CHUNK)) < FLOAT_COUNT;) {
      for (std::uint64_t bits = begin; bits < begin + CHUNK; ++bits) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        for (int decimals : DECIMALS) {
          const std::string_view a(plain, write_real(plain, value, 0, decimals));
          const std::string_view b(fast, fast_write_real(fast, value, 0, decimals));
          if (a == b) continue;
          if (mismatches.fetch_add(1) < 10) {
            char line[160];
            std::snprintf(line, sizeof line, "%08llx d %d: plain \"%.*s\", fast \"%.*s\"",
                          static_cast<unsigned long long>(bits), decimals, static_cast<int>(a.size()), a.data(),
                          static_cast<int>(b.size()), b.data());
            const std::lock_guard lock(shown_mutex);
            shown.emplace_back(line);
          }
        }
      }
    }
  };
  std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()));
  for (std::thread& t : threads) t = std::thread(worker);
  for (std::thread& t : threads) t.join();

  for (const std::string& line : shown) ADD_FAILURE() << line;
  EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
}  // namespace zuk::exhaustive_number_text_test
