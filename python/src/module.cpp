// zuk._zuk: the compiled part of the package zuk. The package's Python
// layer (zuk/__init__.py) checks the arguments' types and ranges and calls
// these functions; they do the work with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/src/frame_records.h"
#include "python/src/in_process_runs.h"
#include "python/src/python_errors.h"
#include "python/src/sample_array.h"
#include "python/src/segment_runs.h"
#include "tools/zuk_run/recording.h"
#include "tools/zuk_run/segment_measuring.h"
#include "tools/zuk_run/textgrid.h"
#include "tools/zuk_run/zuk_run_options.h"
#include "python/src/zuk_run_settings.h"

namespace py = pybind11;

namespace zuk::python {
namespace {

// A numpy int16 array over the bytes of zuk's stream, owning them.
py::array_t<std::int16_t> int16_array(std::vector<std::uint8_t>&& stream) {
  auto* owner = new std::vector<std::uint8_t>(std::move(stream));
  const py::capsule free_owner(owner, [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
  const auto count = static_cast<py::ssize_t>(owner->size() / 2);
  // The stream is little-endian, as this machine is (the build checks).
  return py::array_t<std::int16_t>({count}, {py::ssize_t{2}},
                                   reinterpret_cast<const std::int16_t*>(owner->data()), free_owner);
}

py::tuple read_path(const std::string& path, int channel) {
  zuk_run::Recording recording;
  {
    const py::gil_scoped_release unlocked;
    recording = zuk_run::read_recording(path, channel);
  }
  return py::make_tuple(int16_array(std::move(recording.stream)), recording.rate_hz);
}

py::array_t<std::int16_t> as_samples(const py::array& samples) {
  const SampleArray a = describe_samples(samples);
  std::vector<std::uint8_t> stream(static_cast<std::size_t>(a.count) * 2);
  {
    const py::gil_scoped_release unlocked;
    std::int64_t next = 0;
    read_samples(a, next, stream);
  }
  return int16_array(std::move(stream));
}

RunOptions run_options(double sample_ms, std::optional<double> window_ms, std::optional<double> step_ms,
                       std::optional<double> low_khz, std::optional<double> high_khz, double scale,
                       double start_ms) {
  RunOptions o;
  o.sample_ms = sample_ms;
  o.window_ms = window_ms;
  o.step_ms = step_ms;
  o.low_khz = low_khz;
  o.high_khz = high_khz;
  o.scale = scale;
  o.start_ms = start_ms;
  return o;
}

py::dict settings_dict(const Settings& s) {
  py::dict d;
  d["sample_ms"] = s.sample_ms;
  d["window_ms"] = s.window_ms;
  d["step_ms"] = s.step_ms;
  d["start_ms"] = s.start_ms;
  d["amp_factor"] = s.amp_factor;
  d["low_khz"] = s.low_khz;
  d["high_khz"] = s.high_khz;
  return d;
}

// A vector's elements as a numpy array that owns them.
template <typename T>
py::array_t<T> owning_array(std::vector<T>&& values) {
  auto* owner = new std::vector<T>(std::move(values));
  const py::capsule free_owner(owner, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>({static_cast<py::ssize_t>(owner->size())}, owner->data(), free_owner);
}

CalibrationSource calibration_source(const py::object& cal) {
  CalibrationSource source;
  if (py::isinstance<py::bytes>(cal)) {
    source.path = cal.cast<std::string>();
  } else if (!cal.is_none()) {
    const auto powers = cal.cast<py::array_t<float, py::array::c_style>>();
    if (powers.ndim() != 1 || powers.shape(0) != BIN_TABLE_SIZE) {
      throw py::value_error("cal must hold 513 powers");
    }
    source.powers.emplace(powers.data(), powers.data() + BIN_TABLE_SIZE);
  }
  return source;
}

[[noreturn]] void cal_file_not_found(const CalibrationSource& source) {
  const std::string words = "zuk cannot open the calibration file " + *source.path +
                            " (missing, unreadable or not a file)";
  PyErr_SetString(PyExc_OSError, words.c_str());
  throw py::error_already_set();
}

py::tuple analyse(const py::array& samples, const py::object& cal, double sample_ms,
                  std::optional<double> window_ms, std::optional<double> step_ms,
                  std::optional<double> low_khz, std::optional<double> high_khz, double scale,
                  double start_ms) {
  const SampleArray a = describe_samples(samples);
  const CalibrationSource source = calibration_source(cal);
  const Settings s =
      zuk_run_settings(run_options(sample_ms, window_ms, step_ms, low_khz, high_khz, scale, start_ms));
  if (const auto reason = empty_bin_range(s)) throw py::value_error(*reason);
  AnalysisResult result;
  {
    const py::gil_scoped_release unlocked;
    result = analyse_samples(s, a, source);
  }
  if (result.cal_file_not_found) cal_file_not_found(source);
  return py::make_tuple(owning_array(std::move(result.frames)), settings_dict(s));
}

py::tuple calibrate(const py::array& samples, const std::optional<std::string>& path, double sample_ms,
                    std::optional<double> window_ms, std::optional<double> step_ms, double scale,
                    double start_ms) {
  const SampleArray a = describe_samples(samples);
  CalibrationResult result;
  {
    const py::gil_scoped_release unlocked;
    const Settings s =
        zuk_run_settings(run_options(sample_ms, window_ms, step_ms, std::nullopt, std::nullopt, scale, start_ms));
    result = calibrate_samples(s, a, path);
  }
  py::array_t<float> powers(BIN_TABLE_SIZE);
  std::copy(std::begin(result.powers), std::end(result.powers), powers.mutable_data());
  return py::make_tuple(powers, result.loud_frames);
}

// The segment options as zuk-run's command line gives them, so that the
// plan is made by zuk-run's own rules.
zuk_run::SegmentPlan segment_plan(const std::optional<std::string>& tier, const std::optional<std::string>& match,
                                  const std::string& measure, const std::optional<std::string>& portion,
                                  const std::optional<std::string>& at, int windows) {
  zuk_run::Options o;
  o.tier = tier;
  o.match = match;
  o.measure = measure;
  o.portion = portion;
  o.at = at;
  o.windows = windows;
  return zuk_run::make_segment_plan(o);
}

py::tuple segments(const py::array& samples, const py::object& cal, double sample_ms,
                   std::optional<double> window_ms, std::optional<double> step_ms,
                   std::optional<double> low_khz, std::optional<double> high_khz, double scale,
                   double start_ms, const std::optional<std::string>& textgrid,
                   const std::optional<std::vector<std::tuple<double, double, std::string>>>& rows,
                   const std::optional<std::string>& tier, const std::optional<std::string>& match,
                   const std::string& measure, const std::optional<std::string>& portion,
                   const std::optional<std::string>& at, int windows, const std::string& recording) {
  const SampleArray a = describe_samples(samples);
  SegmentRequest rq;
  rq.samples = &a;
  rq.cal = calibration_source(cal);
  rq.run = run_options(sample_ms, window_ms, step_ms, low_khz, high_khz, scale, start_ms);
  rq.recording = recording;
  const Settings s = zuk_run_settings(rq.run);
  if (const auto reason = empty_bin_range(s)) throw py::value_error(*reason);
  std::optional<std::string> warning;
  SegmentResult result;
  try {
    rq.plan = segment_plan(tier, match, measure, portion, at, windows);
    {
      const py::gil_scoped_release unlocked;
      if (textgrid) {
        rq.list = textgrid_list(*textgrid, rq.plan.filter);
      } else {
        std::vector<zuk_run::Segment> list;
        for (const auto& [start, end, label] : *rows) {
          const int index = static_cast<int>(list.size()) + 1;
          list.push_back(zuk_run::Segment{nullptr, zuk_run::shared_text("segments[" + std::to_string(index - 1) + "]"),
                                          0, index, label, start, end});
        }
        rq.list = row_list(list, rq.plan.filter);
      }
      if (rq.list.segments.empty()) warning = zuk_run::no_match_warning(match, rq.list);
      result = measure_segments(rq);
    }
  } catch (const zuk_run::SegmentError& e) {
    throw py::value_error(e.what());
  } catch (const zuk_run::TextGridError& e) {
    throw py::value_error(e.what());
  } catch (const zuk_run::UsageError& e) {
    throw py::value_error(e.what());
  }
  if (result.cal_file_not_found) cal_file_not_found(rq.cal);
  py::list row_cells;
  for (const std::vector<std::string>& row : result.rows) row_cells.append(py::cast(row));
  return py::make_tuple(owning_array(std::move(result.frames)), py::cast(result.frame_labels),
                        py::cast(result.columns), row_cells, py::bytes(result.csv),
                        py::cast(result.messages), py::cast(warning));
}

py::bytes lines(const py::array_t<FrameRecord, py::array::c_style>& frames, const std::string& label) {
  std::string text;
  {
    const py::gil_scoped_release unlocked;
    text = format_lines(frames.data(), static_cast<std::size_t>(frames.size()), label);
  }
  return py::bytes(text);
}

}  // namespace
}  // namespace zuk::python

static_assert(std::endian::native == std::endian::little, "zuk's stream is little-endian");

PYBIND11_MODULE(_zuk, m) {
  using namespace zuk::python;
  m.doc() = "The compiled part of zuk; use the package zuk.";
  register_error_translators();
  register_frame_dtype();
  m.def("read", &read_path, py::arg("path"), py::arg("channel"));
  m.def("as_samples", &as_samples, py::arg("samples"));
  m.def("analyse", &analyse, py::arg("samples"), py::kw_only(), py::arg("cal"), py::arg("sample_ms"),
        py::arg("window_ms"), py::arg("step_ms"), py::arg("low_khz"), py::arg("high_khz"), py::arg("scale"),
        py::arg("start_ms"));
  m.def("calibrate", &calibrate, py::arg("samples"), py::kw_only(), py::arg("path"), py::arg("sample_ms"),
        py::arg("window_ms"), py::arg("step_ms"), py::arg("scale"), py::arg("start_ms"));
  m.def("segments", &segments, py::arg("samples"), py::kw_only(), py::arg("cal"), py::arg("sample_ms"),
        py::arg("window_ms"), py::arg("step_ms"), py::arg("low_khz"), py::arg("high_khz"), py::arg("scale"),
        py::arg("start_ms"), py::arg("textgrid"), py::arg("rows"), py::arg("tier"), py::arg("match"),
        py::arg("measure"), py::arg("portion"), py::arg("at"), py::arg("windows"), py::arg("recording"));
  m.def("format_lines", &lines, py::arg("frames"), py::arg("label"));
  m.def("frame_dtype", &frame_dtype);
  m.def("segment_frame_dtype", &segment_frame_dtype);
}
