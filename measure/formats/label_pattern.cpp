#include "measure/formats/label_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <utf8proc.h>

#include <cstdlib>

namespace zuk::zuk_run {
namespace {

// Far beyond what a label of a few thousand characters needs with any
// sensible pattern; a pattern that backtracks exponentially meets them in
// a fraction of a second, long before it would stall a run.
constexpr std::uint32_t MATCH_LIMIT = 10'000'000;  // steps of the matcher
constexpr std::uint32_t DEPTH_LIMIT = 1'000'000;   // nested backtracking points
constexpr std::uint32_t HEAP_LIMIT_KIB = 256 * 1024;

std::string pcre2_message(int code) {
  PCRE2_UCHAR text[256];
  if (pcre2_get_error_message(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(text);
}

// The UTF-8 of `text`, with U+FFFD for each byte that does not belong to a
// character, so that the normaliser and the matcher see valid text.
std::string valid_utf8(std::string_view text, bool& was_valid) {
  std::string out;
  out.reserve(text.size());
  was_valid = true;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  for (utf8proc_ssize_t i = 0; i < size;) {
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(bytes + i, size - i, &code);
    if (n > 0) {
      out.append(text.data() + i, static_cast<std::size_t>(n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      was_valid = false;
      ++i;
    }
  }
  return out;
}

std::string nfc_of_valid(const std::string& text) {
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &composed, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (n < 0) return text;  // no memory for it: matched as written
  std::string out(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(n));
  std::free(composed);
  return out;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string nfc_text(std::string_view text) {
  if (is_ascii(text)) return std::string(text);  // NFC already, and most labels are
  bool valid = true;
  return nfc_of_valid(valid_utf8(text, valid));
}

struct LabelPattern::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

LabelPattern::LabelPattern(const std::string& pattern) : compiled_(std::make_unique<Compiled>()) {
  bool valid = true;
  const std::string text = nfc_of_valid(valid_utf8(pattern, valid));
  if (!valid) throw LabelPatternError("the regex \"" + pattern + "\" is not UTF-8");
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Anchored at both ends: the label as a whole, whatever alternatives the
  // pattern holds ("s|sh" takes "sh"). \C could split a character.
  compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_ENDANCHORED |
                                      PCRE2_NEVER_BACKSLASH_C,
                                  &error, &offset, nullptr);
  if (compiled_->code == nullptr) {
    throw LabelPatternError("the regex \"" + pattern + "\" does not compile: " + pcre2_message(error) +
                            " (at offset " + std::to_string(offset) + ")");
  }
  compiled_->context = pcre2_match_context_create(nullptr);
  if (compiled_->context == nullptr) throw std::bad_alloc();
  pcre2_set_match_limit(compiled_->context, MATCH_LIMIT);
  pcre2_set_depth_limit(compiled_->context, DEPTH_LIMIT);
  pcre2_set_heap_limit(compiled_->context, HEAP_LIMIT_KIB);
}

LabelPattern::~LabelPattern() = default;

LabelPattern::Outcome LabelPattern::match(std::string_view label, std::string& why) const {
  const std::string text = nfc_text(label);
  // Match data of its own: the pattern and its context are only read, so
  // jobs on several threads share them.
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  if (data == nullptr) throw std::bad_alloc();
  const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             data, compiled_->context);
  pcre2_match_data_free(data);
  if (rc >= 0) return Outcome::MATCH;
  if (rc == PCRE2_ERROR_NOMATCH) return Outcome::NO_MATCH;
  why = pcre2_message(rc);
  return Outcome::GAVE_UP;
}

}  // namespace zuk::zuk_run
