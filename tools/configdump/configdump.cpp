// Loads the configuration as zelvanctl does and prints it as one JSON object keyed by the
// YAML keys: inline records' keys in place of the record, absent optional values and
// empty maps as null, lists always as arrays, map keys sorted.
//
//   configdump [-C DIR] [--defaults FILE] [--overrides FILE]
//
// The current context is $ZELREF_CONTEXT when set (empty allowed), otherwise kubectl's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "util/config/load.h"
#include "util/kubectl/kubectl.h"

namespace {

using Json = nlohmann::ordered_json;

Json toJson(const std::string& s) { return s; }
Json toJson(std::int64_t i) { return i; }
Json toJson(bool b) { return b; }
Json toJson(const util::StringMap& m) {
  if (m.empty()) return nullptr;
  Json j = Json::object();
  for (const auto& [k, v] : m) j[k] = v;
  return j;
}
template <util::NamedText T>
Json toJson(const T& t) {
  return t.value;
}
template <class T>
Json toJson(const std::optional<T>& o);
template <class T>
Json toJson(const std::vector<T>& v);
template <util::Record T>
Json toJson(const T& r);

struct Dump {
  Json& out;
  template <class M>
  void field(std::string_view, std::string_view key, const M& m) {
    out[std::string(key)] = toJson(m);
  }
  template <class M>
  void inline_record(std::string_view, const M& m) {
    describe(*this, m);
  }
};

template <class T>
Json toJson(const std::optional<T>& o) {
  return o ? toJson(*o) : Json(nullptr);
}
template <class T>
Json toJson(const std::vector<T>& v) {
  Json j = Json::array();
  for (const auto& e : v) j.push_back(toJson(e));
  return j;
}
template <util::Record T>
Json toJson(const T& r) {
  Json j = Json::object();
  Dump d{j};
  describe(d, r);
  return j;
}

int usage() {
  std::cerr << "usage: configdump [-C DIR] [--defaults FILE] [--overrides FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string defaults = "config/values.yaml";
  std::string overrides = "overrides.yaml";
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "-C") {
      if (::chdir(argv[++i]) != 0) {
        std::perror(argv[i]);
        return 2;
      }
    } else if (a == "--defaults") {
      defaults = argv[++i];
    } else if (a == "--overrides") {
      overrides = argv[++i];
    } else {
      return usage();
    }
  }
  util::ContextProvider context = [] { return util::KubectlCurrentContext(); };
  if (const char* fixed = std::getenv("ZELREF_CONTEXT")) {
    context = [value = std::string(fixed)] { return value; };
  }
  auto config = util::LoadConfigData(defaults, overrides, context);
  if (!config) {
    std::cerr << "Error: " << config.error().message << "\n";
    return 1;
  }
  std::cout << toJson(std::as_const(*config)).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  return 0;
}
