/*
 * Decides whether a whole text is a real by passing each character through a transition function
 * that sees only the current state. The caller stops at the first rejection, sums the exponent
 * digits beside the states, and then judges the state reached at the end.
 */
#include "fuzz/real_grammar.h"

namespace zuk::fuzz {
namespace {

enum class State {
  blanks,           // leading blanks so far
  sign,             // after the sign
  whole,            // in the integer digits
  bare_point,       // a point with no digit yet
  fraction,         // after a point with at least one digit seen
  exponent_letter,  // after E or e
  exponent_sign,
  exponent_digits,
  rejected,
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_exponent_letter(char c) { return c == 'E' || c == 'e'; }

State step(State s, char c) {
  switch (s) {
    case State::blanks:
      if (c == ' ') return State::blanks;
      if (is_sign(c)) return State::sign;
      // The sign is optional, but once it is read no blank may follow: " -1" passes, "- 1" fails.
      [[fallthrough]];
    case State::sign:
      if (is_digit(c)) return State::whole;
      if (c == '.') return State::bare_point;
      return State::rejected;
    case State::whole:
      if (is_digit(c)) return State::whole;
      // Goes past bare_point because a digit already stands before the point, so "5." is complete
      // while "." is not.
      if (c == '.') return State::fraction;
      if (is_exponent_letter(c)) return State::exponent_letter;
      return State::rejected;
    case State::bare_point:
      return is_digit(c) ? State::fraction : State::rejected;
    case State::fraction:
      if (is_digit(c)) return State::fraction;
      if (is_exponent_letter(c)) return State::exponent_letter;
      return State::rejected;
    case State::exponent_letter:
      if (is_sign(c)) return State::exponent_sign;
      [[fallthrough]];
    case State::exponent_sign:
    case State::exponent_digits:
      return is_digit(c) ? State::exponent_digits : State::rejected;
    case State::rejected:
      break;
  }
  return State::rejected;
}

}  // namespace

bool is_real_text(std::string_view text) {
  constexpr long EXPONENT_LIMIT = 4999;
  State s = State::blanks;
  long exponent = 0;  // saturates at the limit: only "below 4999" matters
  for (char c : text) {
    s = step(s, c);
    if (s == State::rejected) return false;
    // At most 4998 * 10 + 9 = 49989, so a long exponent cannot overflow; its sign is ignored, so
    // 1E-4999 fails like 1E4999.
    if (s == State::exponent_digits && exponent < EXPONENT_LIMIT) exponent = exponent * 10 + (c - '0');
  }
  switch (s) {
    case State::whole:
    case State::fraction:
      return true;
    case State::exponent_digits:
      return exponent < EXPONENT_LIMIT;
    // The text stopped too early, as "", "-", "." and "1E+" do.
    default:
      return false;
  }
}

}  // namespace zuk::fuzz
