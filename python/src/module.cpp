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

#include "measure/formats/recording.h"
#include "measure/formats/textgrid.h"
#include "measure/in_process_run.h"
#include "measure/segments/segment_measuring.h"
#include "measure/segments/segment_plan.h"
#include "python/src/analysis_settings.h"
#include "python/src/frame_records.h"
#include "python/src/in_process_runs.h"
#include "python/src/python_errors.h"
#include "python/src/sample_array.h"
#include "python/src/segment_runs.h"

namespace py = pybind11;

namespace zuk::python {
namespace {

// A numpy int16 array over the bytes of zuk's stream, owning them.
py::array_t<std::int16_t> int16_array(std::vector<std::uint8_t>&& stream) {
  // The vector moves to the heap so that a capsule can own it. The array takes the capsule as its
  // base, so the samples are not copied and stay alive until the last array or view over them is
  // gone; only then does the deleter run.
  auto* owner = new std::vector<std::uint8_t>(std::move(stream));
  const py::capsule free_owner(owner, [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
  // Two bytes make a sample, rounded down: 6 bytes give 3 samples, and an odd last byte would be
  // left out.
  const auto count = static_cast<py::ssize_t>(owner->size() / 2);
  // The stream is little-endian, as this machine is (the build checks).
  return py::array_t<std::int16_t>({count}, {py::ssize_t{2}},
                                   reinterpret_cast<const std::int16_t*>(owner->data()), free_owner);
}

// The file is read with the GIL released. The recording is declared outside that scope so that it
// outlives it, because the numpy array and the tuple may be made only once the lock is held again.
py::tuple read_path(const std::string& path, int channel) {
  zuk_run::Recording recording;
  {
    const py::gil_scoped_release unlocked;
    recording = zuk_run::read_recording(path, channel, zuk_run::RecordingFile::any);  // read once
  }
  // Moving the stream out leaves rate_hz as it was, so the order in which the two arguments are
  // evaluated does not matter.
  return py::make_tuple(int16_array(std::move(recording.stream)), recording.rate_hz);
}

// Converts through the same describe_samples() and read_samples() as the runs, so the result holds
// the samples a run over this array would read. It is a new contiguous array even when the input
// is int16 already.
py::array_t<std::int16_t> as_samples(const py::array& samples) {
  const SampleArray a = describe_samples(samples);
  std::vector<std::uint8_t> stream(static_cast<std::size_t>(a.count) * 2);
  {
    const py::gil_scoped_release unlocked;
    std::int64_t next = 0;
    // One call is enough: the buffer has two bytes for each of the a.count samples, so the reader
    // stops at the end of the array and not for want of room.
    read_samples(a, next, stream);
  }
  return int16_array(std::move(stream));
}

// The settings' values as the package's Python layer checked them.
AnalysisValues values_of(const py::dict& d) {
  // For keys that must be there: indexing the dict with a missing key raises KeyError.
  const auto real = [&](const char* key) { return d[key].cast<double>(); };
  // A missing key and None both mean "not given" and leave the choice to the settling rules. A
  // given 0.0 is a value and is passed on as one.
  const auto optional_real = [&](const char* key) -> std::optional<double> {
    if (!d.contains(key) || d[key].is_none()) return std::nullopt;
    return d[key].cast<double>();
  };
  AnalysisValues v;
  v.rate = real("rate");
  v.sample_ms = real("sample_ms");
  v.start_ms = real("start_ms");
  v.scale = real("scale");
  v.window_ms = optional_real("window_ms");
  v.step_ms = optional_real("step_ms");
  v.low_khz = optional_real("low_khz");
  v.high_khz = optional_real("high_khz");
  // None leaves the transform size open, but the key itself must be present.
  if (!d["fft"].is_none()) v.fft_size = d["fft"].cast<int>();
  v.preemphasis = real("preemphasis");
  v.gate_dbfs = optional_real("gate_dbfs");
  // This key and those tested with contains() below may be absent; AnalysisValues' own defaults
  // then stand.
  v.cal_floor = d.contains("cal_floor") && d["cal_floor"].cast<bool>();
  if (d.contains("measures")) {
    for (const auto& name : d["measures"].cast<std::vector<std::string>>()) {
      // Each flag is or-ed with its old value, so a later name does not clear an earlier one:
      // "bands" then "peak" leaves both set. A repeated name changes nothing, and a name other
      // than these three sets no flag.
      v.measures.bands = v.measures.bands || name == "bands";
      v.measures.peak = v.measures.peak || name == "peak";
      v.measures.slope = v.measures.slope || name == "slope";
    }
  }
  if (d.contains("bands") && !d["bands"].is_none()) {
    const auto e = d["bands"].cast<std::vector<double>>();
    // at() throws on a list shorter than three, which pybind11 raises as IndexError; elements
    // after the third are not read.
    v.measures.band_edges_khz = {e.at(0), e.at(1), e.at(2)};
  }
  if (d.contains("slope_band") && !d["slope_band"].is_none()) {
    const auto e = d["slope_band"].cast<std::vector<double>>();
    v.measures.slope_band_khz = std::pair(e.at(0), e.at(1));
  }
  if (d.contains("spectrum_tapers")) v.spectrum_tapers = d["spectrum_tapers"].cast<int>();
  return v;
}

// Reports the values the run worked with, after settling, which can differ from those asked for:
// defaults are filled in and a window may have been cut. analyse(), calibrate() and segments()
// return it last in their tuples.
py::dict settings_dict(const RecordingSettings& r) {
  const Settings& s = r.zuk;
  py::dict d;
  d["sample_ms"] = s.sample_ms;
  d["window_ms"] = s.window_ms;
  d["step_ms"] = s.step_ms;
  d["start_ms"] = s.start_ms;
  d["amp_factor"] = s.amp_factor;
  d["low_khz"] = s.low_khz;
  d["high_khz"] = s.high_khz;
  d["scale"] = r.scale;
  d["window_samples"] = r.window_samples;
  d["fft_size"] = r.fft_size;
  d["bin_count"] = r.bin_count;
  d["lo_bin"] = r.bins.lo_bin;
  d["hi_bin"] = r.bins.hi_bin;
  d["preemphasis"] = r.preemphasis;
  d["gate_db"] = r.gate_db;
  d["gate_dbfs"] = r.gate_dbfs;
  d["cal_floor"] = r.cal_floor;
  // The asked-for window was longer than the transform holds and was cut.
  d["window_cut"] = r.window_prompted;
  return d;
}

// A vector's elements as a numpy array that owns them.
template <typename T>
py::array_t<T> owning_array(std::vector<T>&& values) {
  // The same ownership as in int16_array(): the capsule keeps the heap vector for as long as numpy
  // refers to its elements. For FrameRecord, array_t needs the dtype that register_frame_dtype()
  // registers at import.
  auto* owner = new std::vector<T>(std::move(values));
  const py::capsule free_owner(owner, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>({static_cast<py::ssize_t>(owner->size())}, owner->data(), free_owner);
}

// `cal` as the Python layer passes it: None, a file's path as bytes, or
// float32 powers, which must be one per bin of the settled transform.
measure::Calibration calibration_of(const py::object& cal, const RecordingSettings& s) {
  // None leaves both the file and the powers empty. The settings must be settled before this is
  // called, since the number of powers expected follows from their bin_count.
  measure::Calibration c;
  if (py::isinstance<py::bytes>(cal)) {
    c.file = cal.cast<std::string>();
  } else if (!cal.is_none()) {
    // Other numeric types are converted to float32 and strided arrays made contiguous, so that the
    // pointer range below covers exactly the elements.
    const auto powers = cal.cast<py::array_t<float, py::array::c_style | py::array::forcecast>>();
    // Bins are counted from 0 to bin_count inclusive, so a bin_count of 512 would call for 513
    // powers.
    const py::ssize_t count = s.bin_count + 1;
    if (powers.ndim() != 1 || powers.shape(0) != count) {
      throw py::value_error("cal must hold " + std::to_string(count) + " powers (bins 0 to " +
                            std::to_string(s.bin_count) + " of the " + std::to_string(s.fft_size) +
                            "-point transform), not an array of shape " +
                            py::str(powers.attr("shape")).cast<std::string>());
    }
    // The powers are copied, so the run does not depend on the Python array once the GIL is
    // released.
    c.powers.assign(powers.data(), powers.data() + count);
  }
  return c;
}

// The extra fields as (names, a float32 array of one row per frame).
py::tuple extra_arrays(ExtraFields&& extra, std::size_t frames) {
  // The number of frames is passed in because it cannot be derived from the values when there are
  // no extra fields: the result then has the shape (frames, 0). With 2 names and 3 frames, the 6
  // values become 3 rows of 2.
  const auto columns = static_cast<py::ssize_t>(extra.names.size());
  py::list names = py::cast(extra.names);
  py::array_t<float> values = owning_array(std::move(extra.values));
  return py::make_tuple(names, values.reshape({static_cast<py::ssize_t>(frames), columns}));
}

// Needs the GIL, so callers use it after their unlocked scope has closed. The Python error is set
// first because error_already_set picks up the pending one.
[[noreturn]] void cal_file_not_found(const measure::Calibration& cal) {
  PyErr_SetString(PyExc_OSError, measure::CalibrationFileMissing(cal.file).what());
  throw py::error_already_set();
}

// The settled settings of `settings`, refusing limits that leave no bin.
RecordingSettings checked_settings(const py::dict& settings) {
  const RecordingSettings s = settled_settings(values_of(settings));
  if (const auto reason = empty_bin_range(s)) throw py::value_error(*reason);
  return s;
}

// The array and the arguments are checked while the GIL is held, then the run goes on without it.
// SampleArray has only a pointer to the samples; the `samples` argument keeps them alive
// meanwhile.
py::tuple analyse(const py::array& samples, const py::object& cal, const py::dict& settings) {
  const SampleArray a = describe_samples(samples);
  const RecordingSettings s = checked_settings(settings);
  const measure::Calibration source = calibration_of(cal, s);
  AnalysisResult result;
  {
    const py::gil_scoped_release unlocked;
    result = analyse_samples(s, a, source);
  }
  if (result.cal_file_not_found) cal_file_not_found(source);
  // Counted before the vector is moved from: the arguments of make_tuple may be evaluated in
  // either order, and a moved-from vector could give 0 rows.
  const std::size_t frames = result.frames.size();
  return py::make_tuple(owning_array(std::move(result.frames)), extra_arrays(std::move(result.extra), frames),
                        settings_dict(s));
}

py::tuple calibrate(const py::array& samples, const std::optional<std::string>& path, const py::dict& settings) {
  const SampleArray a = describe_samples(samples);
  // Unlike analyse() and segments(), this does not refuse frequency limits that leave no bin for
  // the moments.
  const RecordingSettings s = settled_settings(values_of(settings));
  CalibrationResult result;
  {
    const py::gil_scoped_release unlocked;
    // No path becomes the empty string, with which no calibration file is written.
    result = calibrate_samples(s, a, path.value_or(""));
  }
  return py::make_tuple(owning_array(std::move(result.powers)), result.loud_frames, settings_dict(s));
}

// The plan of the segment arguments, by the rules zuk-run's options follow.
zuk_run::SegmentPlan segment_plan(const std::optional<std::string>& tier, const std::optional<std::string>& match,
                                  const std::string& measure, const std::optional<std::string>& portion,
                                  const std::optional<std::string>& at, int windows) {
  return zuk_run::plan_of(zuk_run::measure_of(measure), portion, at, windows,
                          zuk_run::make_filter(tier, match, "match"));
}

// The segments come from the TextGrid when one is given, and otherwise from `rows`, which must
// then hold a value because it is dereferenced unchecked. Everything is measured in one unlocked
// stretch.
py::tuple segments(const py::array& samples, const py::object& cal, const py::dict& settings,
                   const std::optional<std::string>& textgrid,
                   const std::optional<std::vector<std::tuple<double, double, std::string>>>& rows,
                   const std::optional<std::string>& tier, const std::optional<std::string>& match,
                   const std::optional<std::string>& match_shown, const std::string& measure, const std::optional<std::string>& portion,
                   const std::optional<std::string>& at, int windows, const std::string& recording) {
  const SampleArray a = describe_samples(samples);
  const RecordingSettings s = checked_settings(settings);
  SegmentRequest rq;
  // The request points at these two locals, so they must outlive measure_segments().
  rq.settings = &s;
  rq.samples = &a;
  rq.cal = calibration_of(cal, s);
  rq.recording = recording;
  std::optional<std::string> warning;
  SegmentResult result;
  // The try block encloses the unlocked scope, so when an exception leaves that scope the GIL is
  // taken again before a handler runs.
  try {
    rq.plan = segment_plan(tier, match, measure, portion, at, windows);
    // Set after the plan is assigned, since that assignment replaces the whole plan and would drop
    // them.
    rq.plan.measures = s.measures.selection;  // the summary's columns for them
    rq.plan.negative_share = rq.cal.given();
    {
      const py::gil_scoped_release unlocked;
      if (textgrid) {
        rq.list = textgrid_list(*textgrid, rq.plan.filter);
      } else {
        std::vector<zuk_run::Segment> list;
        for (const auto& [start, end, label] : *rows) {
          // The index counts from 1, while the name shown uses Python's counting from 0: the first
          // row has index 1 and the name "segments[0]".
          const int index = static_cast<int>(list.size()) + 1;
          list.push_back(zuk_run::Segment{nullptr, zuk_run::shared_text("segments[" + std::to_string(index - 1) + "]"),
                                          0, index, label, start, end});
        }
        rq.list = row_list(list, rq.plan.filter);
      }
      // An empty selection is no error: the warning goes back with the result, and the measuring
      // still runs over the empty list.
      if (rq.list.segments.empty()) warning = zuk_run::no_match_warning(match_shown, rq.list);
      result = measure_segments(rq);
    }
  } catch (const zuk_run::SegmentError& e) {
    throw py::value_error(e.what());
  } catch (const zuk_run::TextGridError& e) {
    throw py::value_error(e.what());
  }
  if (result.cal_file_not_found) cal_file_not_found(rq.cal);
  py::list row_cells;
  for (const std::vector<std::string>& row : result.rows) row_cells.append(py::cast(row));
  const std::size_t frames = result.frames.size();
  py::tuple extra = extra_arrays(std::move(result.extra), frames);
  return py::make_tuple(owning_array(std::move(result.frames)), extra, py::cast(result.frame_labels),
                        py::cast(result.columns), row_cells, py::bytes(result.csv),
                        py::cast(result.messages), py::cast(warning), settings_dict(s));
}

// A strided array, such as every second record, is copied into a contiguous one on the way in,
// because format_lines() walks plain consecutive records.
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

// int16_array() lets numpy read the stream's bytes in place. The sample 1 is stored as 01 00,
// which a big-endian machine would read as 256.
static_assert(std::endian::native == std::endian::little, "zuk's stream is little-endian");

PYBIND11_MODULE(_zuk, m) {
  using namespace zuk::python;
  m.doc() = "The compiled part of zuk; use the package zuk.";
  // The translators and dtypes are registered here at import, so they are in place before any
  // function below can be called.
  register_error_translators();
  register_frame_dtype();
  m.def("read", &read_path, py::arg("path"), py::arg("channel"));
  m.def("as_samples", &as_samples, py::arg("samples"));
  // `settings`: the checked values of the package's _settings().
  m.def("analyse", &analyse, py::arg("samples"), py::kw_only(), py::arg("cal"), py::arg("settings"));
  m.def("calibrate", &calibrate, py::arg("samples"), py::kw_only(), py::arg("path"), py::arg("settings"));
  m.def("segments", &segments, py::arg("samples"), py::kw_only(), py::arg("cal"), py::arg("settings"),
        py::arg("textgrid"), py::arg("rows"), py::arg("tier"), py::arg("match"), py::arg("match_shown"), py::arg("measure"),
        py::arg("portion"), py::arg("at"), py::arg("windows"), py::arg("recording"));
  m.def("format_lines", &lines, py::arg("frames"), py::arg("label"));
  m.def("frame_dtype", &frame_dtype);
  m.def("segment_frame_dtype", &segment_frame_dtype);
}
