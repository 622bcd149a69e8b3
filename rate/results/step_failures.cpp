#include "results/step_failures.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "results/results_reader.hpp"

namespace {

using json = nlohmann::json;

// Follows the document's nesting just far enough to know when it is at a
// step's "ok", at "repeats", or at a repeat's "ok" or "load_error".
class failures_reader final : public nlohmann::json_sax<json> {
 public:
  explicit failures_reader(rate_results& r) : into(r) {}

  bool null() override { return put_null(); }
  bool boolean(bool v) override { return put_bool(v); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& v) override { return put_text(v); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    path.back().key = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct level {
    bool object;
    std::string key;  // objects: the key being read
  };
  rate_results& into;
  std::vector<level> path;
  std::size_t step = 0, repeat = 0;  // counts of those opened

  bool in_step() const { return path.size() == 3 && path[0].key == "steps" && path[2].object; }
  bool in_repeat() const {
    return path.size() == 5 && path[0].key == "steps" && path[2].key == "repeats" && path[4].object;
  }
  step_result* the_step() {
    return step >= 1 && step <= into.steps.size() ? &into.steps[step - 1] : nullptr;
  }
  repeat_result* the_repeat() {
    step_result* s = the_step();
    return s && repeat >= 1 && repeat <= s->repeats.size() ? &s->repeats[repeat - 1] : nullptr;
  }

  bool open(bool object) {
    if (path.size() >= json_depth_limit) return false;
    path.push_back({object, {}});
    if (object && in_step()) {
      ++step;
      repeat = 0;
      if (step_result* s = the_step()) s->summary.ok = true;
    }
    if (object && in_repeat()) {
      ++repeat;
      if (step_result* s = the_step()) {
        s->repeats.emplace_back();
        s->repeats.back().summary.ok = true;
      }
    }
    return true;
  }
  bool close() {
    path.pop_back();
    return true;
  }
  bool scalar() { return true; }
  bool put_bool(bool v) {
    if (in_step() && path.back().key == "ok")
      if (step_result* s = the_step()) s->summary.ok = v;
    if (in_repeat() && path.back().key == "ok")
      if (repeat_result* r = the_repeat()) r->summary.ok = v;
    return true;
  }
  bool put_text(const std::string& v) {
    if (in_repeat() && path.back().key == "load_error")
      if (repeat_result* r = the_repeat()) r->load_error = v;
    return true;
  }
  bool put_null() { return true; }
};

}  // namespace

void read_step_failures(std::string_view text, rate_results& into) {
  failures_reader r(into);
  json::sax_parse(text.data(), text.data() + text.size(), &r);
}

std::string own_failure(const step_result& step) {
  for (std::size_t k = 0; k < step.repeats.size(); ++k) {
    const repeat_result& r = step.repeats[k];
    if (r.load_error.empty() && r.summary.ok) continue;
    const std::string which =
        step.repeats.size() > 1 ? "run " + std::to_string(k + 1) + " of its step" : "its step";
    return which + " failed in its rate run" + (r.load_error.empty() ? "" : ": " + r.load_error);
  }
  // A step failed by a copy of the run it reports says so by that copy.
  const bool copies_ok = std::all_of(step.copies.begin(), step.copies.end(),
                                     [](const copy_result& c) { return c.ok; });
  if (!step.summary.ok && copies_ok) return "its step failed in its rate run";
  return {};
}
