// --match: a PCRE2 pattern matched against a label as a whole, on Unicode
// code points (UTF mode, with Unicode properties for \w, \d, \b and the
// POSIX classes), both the pattern and the label normalised to NFC first,
// so that "é" written precomposed and written as "e" plus a combining acute
// match alike. A label's bytes that are not UTF-8 each count as U+FFFD.
// The matcher works on a heap of bounded size and gives up after a bounded
// number of steps, so no label, however long, can overflow the stack or
// stall the run.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zuk::zuk_run {

class LabelPatternError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LabelPattern {
 public:
  // Throws LabelPatternError with PCRE2's message and the offset where
  // it stopped, or for a pattern that is not UTF-8.
  explicit LabelPattern(const std::string& pattern);
  ~LabelPattern();
  LabelPattern(const LabelPattern&) = delete;
  LabelPattern& operator=(const LabelPattern&) = delete;

  enum class Outcome { MATCH, NO_MATCH, GAVE_UP };
  // Whether `label` as a whole matches. GAVE_UP: a limit of the matcher
  // was reached, and `why` says which. Safe to call from several threads.
  Outcome match(std::string_view label, std::string& why) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

// `text` in NFC, each byte that is not part of UTF-8 replaced by U+FFFD.
std::string nfc_text(std::string_view text);

}  // namespace zuk::zuk_run
