#include "tools/zuk_run/jobs/split_plan.h"

#include <bit>
#include <optional>

#include "core/runtime_error.h"
#include "signal/framing.h"
#include "measure/formats/host_replies.h"

namespace zuk::zuk_run {
namespace {

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// One frame of the whole run's grid.
struct GridFrame {
  std::int64_t index = 0;     // frames kept before it
  std::int64_t position = 0;  // stream position of its first sample, from 0
  double nominal_ms = 0;
  double actual_ms = 0;
};

// The whole run's grid over `samples` samples, frame by frame, with zuk's
// framing code; nothing is read. The buffer never compacts here, so buffer
// index i is stream sample i - 1.
class GridWalk {
 public:
  GridWalk(const Settings& s, std::int64_t samples) : s_(s), samples_(samples) {
    init_framing(s_, cursor_, buffer_);
    preroll(cursor_, s_);
  }

  int window_len() const { return cursor_.window_len; }

  // The next frame that fits the recording, or none at its end.
  std::optional<GridFrame> next() {
    if (started_) next_frame(cursor_, s_);
    started_ = true;
    GridFrame f{index_, cursor_.first_index - 1, cursor_.nominal_ms, cursor_.actual_ms};
    if (f.position + cursor_.window_len > samples_) return std::nullopt;
    if (index_ > 0 && f.position < last_position_) throw MovedBack{};
    previous_end_ = index_ > 0 ? last_position_ + cursor_.window_len : 0;
    last_position_ = f.position;
    ++index_;
    return f;
  }

  // One past the last sample of the frame before the one next() gave last.
  std::int64_t previous_end() const { return previous_end_; }

  struct MovedBack {};

 private:
  const Settings& s_;
  std::int64_t samples_;
  FrameCursor cursor_;
  SampleBuffer buffer_;  // never filled: the grid alone
  bool started_ = false;
  std::int64_t index_ = 0;
  std::int64_t last_position_ = 0;
  std::int64_t previous_end_ = 0;
};

// The first frame zuk keeps when started at start_ms, its position
// counted in its own stream.
GridFrame first_kept_frame(const Settings& s, double start_ms) {
  Settings piece = s;
  piece.start_ms = start_ms;
  FrameCursor cursor;
  SampleBuffer buffer;
  init_framing(piece, cursor, buffer);
  preroll(cursor, piece);
  return {0, cursor.first_index - 1, cursor.nominal_ms, cursor.actual_ms};
}

}  // namespace

std::vector<SplitPiece> plan_split(const Settings& s, std::int64_t samples, int pieces, std::int64_t min_frames) {
  if (pieces < 2) return {};
  try {
    // First the frame count, then the split points near equal shares.
    std::int64_t frames = 0;
    {
      GridWalk walk(s, samples);
      while (walk.next()) ++frames;
    }
    if (min_frames < 1) min_frames = 1;
    if (frames / pieces < min_frames) pieces = static_cast<int>(frames / min_frames);
    if (pieces < 2) return {};

    GridWalk walk(s, samples);
    const int n = walk.window_len();
    std::vector<SplitPiece> plan;
    plan.push_back({"", 0, samples, 0, 0});  // the first piece: the run's own start
    std::optional<GridFrame> f = walk.next();
    for (int i = 1; i < pieces && f; ++i) {
      const std::int64_t target = frames * i / pieces;
      // The first frame at or after the target where a fresh start walks on
      // as the whole run does: nominal and actual times the same double,
      // and a reply text zuk reads back as that double.
      std::optional<GridFrame> split;
      std::string reply;
      for (; f; f = walk.next()) {
        if (f->index < target || !same_bits(f->nominal_ms, f->actual_ms)) continue;
        reply = exact_reply(f->nominal_ms);
        const std::optional<double> read_back = zuk_number(reply);
        if (read_back && same_bits(*read_back, f->nominal_ms)) {
          split = f;
          break;
        }
      }
      if (!split) break;
      // The piece's zuk sees F at the position its fresh start gives it,
      // 1 - n / 2, so its stream begins that many samples before F.
      const GridFrame fresh = first_kept_frame(s, split->nominal_ms);
      const std::int64_t start_position = 1 - n / 2;
      const std::int64_t first_sample = split->position - start_position;
      // Its pre-roll keeps the frames from the first at or past stream
      // position `fresh`, in the whole recording first_sample + fresh.
      const std::int64_t kept_from = first_sample + fresh.position;
      std::optional<GridFrame> first;
      for (; f; f = walk.next()) {
        if (f->position >= kept_from) {
          first = f;
          break;
        }
      }
      if (!first) break;
      // The walk's premise, seen at the piece's first line: the same frame.
      if (!same_bits(first->nominal_ms, fresh.nominal_ms) || !same_bits(first->actual_ms, fresh.actual_ms) ||
          first->position != kept_from) {
        return {};
      }
      if (first->index - plan.back().first_frame < min_frames) continue;
      // The piece before ends with the frame before this piece's first.
      SplitPiece& previous = plan.back();
      previous.lines = first->index - previous.first_frame;
      previous.end_sample = walk.previous_end();
      plan.push_back({reply, first_sample, samples, first->index, 0});
      f = walk.next();
    }
    if (plan.size() < 2) return {};
    plan.back().lines = frames - plan.back().first_frame;
    if (plan.back().lines < 1) return {};
    return plan;
  } catch (const RuntimeError&) {
    return {};
  } catch (const GridWalk::MovedBack&) {
    return {};
  }
}

}  // namespace zuk::zuk_run
