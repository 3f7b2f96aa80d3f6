// Loads the configuration as zelvanctl does and prints it as one JSON object keyed by the
// YAML keys: inline records' keys in place of the record, absent optional values and
// empty maps as null, lists always as arrays, map keys sorted, two-space indentation.
//
//   configdump [-C DIR] [--defaults FILE] [--overrides FILE]
//
// The current context is $ZELREF_CONTEXT when set (empty allowed), otherwise kubectl's.
// The JSON is written as the record is walked, without building a document in memory,
// so that the figures of bench/config.sh are those of loading.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "strfmt/strfmt.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"

namespace {

class Writer {
 public:
  std::string out;

  void text(std::string_view s) {
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
      auto r = strfmt::DecodeRune(s, i);
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (r.rune == U'\uFFFD' && r.width == 1) {
        out += "\\ufffd";  // bytes that are not UTF-8, as Go's encoder writes them
      } else if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
      } else if (c < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      } else {
        out.append(s.substr(i, static_cast<std::size_t>(r.width)));
      }
      i += static_cast<std::size_t>(r.width);
    }
    out.push_back('"');
  }
  void newline() {
    out.push_back('\n');
    out.append(2 * static_cast<std::size_t>(depth_), ' ');
  }
  void open(char c) {
    out.push_back(c);
    depth_++;
    first_ = true;
  }
  void close(char c) {
    depth_--;
    if (!first_) newline();
    out.push_back(c);
    first_ = false;
  }
  // Starts the next element of the innermost array or object.
  void element() {
    if (!first_) out.push_back(',');
    newline();
    first_ = false;
  }
  void key(std::string_view k) {
    element();
    text(k);
    out += ": ";
  }

 private:
  int depth_ = 0;
  bool first_ = true;
};

void write(Writer& w, const std::string& s) { w.text(s); }
void write(Writer& w, std::int64_t i) { w.out += std::to_string(i); }
void write(Writer& w, bool b) { w.out += b ? "true" : "false"; }
void write(Writer& w, const util::StringMap& m) {
  if (m.empty()) {
    w.out += "null";
    return;
  }
  w.open('{');
  for (const auto& [k, v] : m) {
    w.key(k);
    w.text(v);
  }
  w.close('}');
}
template <util::NamedText T>
void write(Writer& w, const T& t) {
  w.text(t.value);
}
template <class T>
void write(Writer& w, const std::optional<T>& o);
template <class T>
void write(Writer& w, const std::vector<T>& v);
template <util::Record T>
void write(Writer& w, const T& r);

struct Fields {
  Writer& w;
  template <class M>
  void field(std::string_view, std::string_view key, const M& m) {
    w.key(key);
    write(w, m);
  }
  template <class M>
  void inline_record(std::string_view, const M& m) {
    describe(*this, m);
  }
};

template <class T>
void write(Writer& w, const std::optional<T>& o) {
  if (o) {
    write(w, *o);
  } else {
    w.out += "null";
  }
}
template <class T>
void write(Writer& w, const std::vector<T>& v) {
  w.open('[');
  for (const auto& e : v) {
    w.element();
    write(w, e);
  }
  w.close(']');
}
template <util::Record T>
void write(Writer& w, const T& r) {
  w.open('{');
  Fields f{w};
  describe(f, r);
  w.close('}');
}

int usage() {
  std::fputs("usage: configdump [-C DIR] [--defaults FILE] [--overrides FILE]\n", stderr);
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
    std::fprintf(stderr, "Error: %s\n", config.error().message.c_str());
    return 1;
  }
  Writer w;
  write(w, std::as_const(*config));
  w.out.push_back('\n');
  std::fwrite(w.out.data(), 1, w.out.size(), stdout);
  return 0;
}
