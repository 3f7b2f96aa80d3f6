#include "util/config/settings_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "strfmt/strfmt.h"
#include "util/config/origin.h"
#include "util/config/rules.h"
#include "yaml/decode.h"

namespace util {
namespace {

// One member of the record as the checks see it, reached by its path of YAML keys.
struct Member {
  enum class Kind { kText, kInteger, kBoolean, kList, kMap, kRecord };
  Kind kind = Kind::kText;
  bool present = true;  // false for an absent optional
  bool optional = false;
  std::string text;
  std::int64_t number = 0;
  std::size_t size = 0;  // entries of a list or map
};

// Lists every member of the record by path, in the order of the description: the visitor
// that the checks walk instead of a second list of the settings.
struct Flatten {
  std::string prefix;
  std::vector<std::pair<std::string, Member>>& out;

  template <class M>
  void field(std::string_view, std::string_view yamlKey, const M& m) {
    add(prefix + std::string(yamlKey), m, false);
  }
  template <class M>
  void inline_record(std::string_view, const M& m) {
    describe(*this, m);
  }

  void add(const std::string& path, const std::string& m, bool optional) {
    out.push_back({path, {.kind = Member::Kind::kText, .optional = optional, .text = m}});
  }
  template <NamedText T>
  void add(const std::string& path, const T& m, bool optional) {
    add(path, m.value, optional);
  }
  void add(const std::string& path, std::int64_t m, bool optional) {
    out.push_back({path, {.kind = Member::Kind::kInteger, .optional = optional, .number = m}});
  }
  void add(const std::string& path, bool m, bool optional) {
    out.push_back({path, {.kind = Member::Kind::kBoolean, .optional = optional, .number = m ? 1 : 0}});
  }
  void add(const std::string& path, const StringMap& m, bool optional) {
    out.push_back({path, {.kind = Member::Kind::kMap, .optional = optional, .size = m.size()}});
  }
  template <class T>
  void add(const std::string& path, const std::optional<T>& m, bool) {
    if (m) {
      add(path, *m, true);
    } else {
      out.push_back({path, {.present = false, .optional = true}});
    }
  }
  template <class T>
  void add(const std::string& path, const std::vector<T>& m, bool optional) {
    out.push_back({path, {.kind = Member::Kind::kList, .optional = optional, .size = m.size()}});
    for (std::size_t i = 0; i < m.size(); ++i) add(strfmt::Sprintf("%s[%d]", path, i), m[i], false);
  }
  template <Record R>
  void add(const std::string& path, const R& m, bool optional) {
    out.push_back({path, {.kind = Member::Kind::kRecord, .optional = optional}});
    Flatten inner{path + ".", out};
    describe(inner, m);
  }
};

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "a, b or c"
std::string choices(std::span<const std::string_view> values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += i + 1 == values.size() ? " or " : ", ";
    out += values[i];
  }
  return out;
}

// Decoded as validateEncryptionKey decodes it: standard base64 with line breaks skipped, then
// Unicode white space trimmed off both ends.
constexpr std::size_t kKeyLengths[] = {16, 24, 32};

class Checker {
 public:
  Checker(const Config& config, const std::vector<SourceText>& files, const std::vector<std::string>& settings)
      : origins_(files, settings, recordQuestions()) {
    Flatten f{"", members_};
    describe(f, config);
    for (std::size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].first, i);
  }

  std::vector<SettingError> run() {
    for (const auto& [path, member] : members_) {
      if (!member.present) continue;
      std::string pattern = PathPattern(path);
      for (const Rule& rule : Rules())
        if (RuleMatches(rule, pattern)) check(rule, path, pattern, member);
    }
    return std::move(errors_);
  }

 private:
  Origins::Record recordQuestions() {
    return {
        .replacedWhole =
            [this](std::string_view path) {
              const Member* m = find(path);
              return m && (m->kind == Member::Kind::kList || (m->optional && m->kind == Member::Kind::kRecord));
            },
        .text =
            [this](std::string_view path) {
              const Member* m = find(path);
              return m ? m->text : std::string();
            },
    };
  }

  const Member* find(std::string_view path) const {
    auto it = index_.find(std::string(path));
    return it == index_.end() ? nullptr : &members_[it->second].second;
  }

  // A rule's reference made a path: ".x" beside the member, "a[].b" with the member's own
  // list indices put in, in order.
  static std::string resolve(std::string_view ref, const std::string& path) {
    if (ref.starts_with('.')) return path.substr(0, path.rfind('.')) + std::string(ref);
    std::vector<std::string> indices;
    for (std::size_t open = path.find('['); open != std::string::npos; open = path.find('[', open + 1))
      indices.push_back(path.substr(open, path.find(']', open) - open + 1));
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      if (ref.substr(i, 2) == "[]" && next < indices.size()) {
        out += indices[next++];
        ++i;
      } else {
        out += ref[i];
      }
    }
    return out;
  }

  // Whether a member holds something: text or a number, entries, or a present optional.
  bool given(std::string_view path) const {
    const Member* m = find(path);
    if (!m || !m->present) return false;
    switch (m->kind) {
      case Member::Kind::kText:
        return !m->text.empty();
      case Member::Kind::kInteger:
      case Member::Kind::kBoolean:
        return m->number != 0;
      case Member::Kind::kList:
      case Member::Kind::kMap:
        return m->size > 0;
      case Member::Kind::kRecord:
        return true;
    }
    return false;
  }
  std::string text(std::string_view path) const {
    const Member* m = find(path);
    return m && m->present ? m->text : std::string();
  }
  bool isTrue(std::string_view path) const { return folded(text(path)) == "true"; }

  void fail(const std::string& path, std::string problem) {
    errors_.push_back({path, origins_.Of(path), std::move(problem)});
  }

  // Whether the installation uses a setting at all: see settings_check.h.
  bool listed(const std::string& pattern) const { return origins_.ListedByDefaults(pattern); }

  static bool requiredToo(const std::string& pattern) {
    for (const Rule& rule : Rules())
      if (rule.check == Check::kRequired && RuleMatches(rule, pattern)) return true;
    return false;
  }

  void check(const Rule& rule, const std::string& path, const std::string& pattern, const Member& m) {
    switch (rule.check) {
      case Check::kRequired:
        if (m.text.empty() && (rule.always || listed(pattern))) fail(path, strfmt::Sprintf("%s must not be empty", path));
        return;
      case Check::kDnsLabel:
        if (m.text.empty() && requiredToo(pattern)) return;  // said once, by that rule
        if (!LabelShaped(m.text) || m.text.size() > kMaxDnsLabel)
          fail(path, strfmt::Sprintf("%s %q is not a DNS label: lower-case letters, digits and '-', beginning and ending "
                                     "with a letter or digit, at most %d characters",
                                     path, m.text, kMaxDnsLabel));
        return;
      case Check::kMaxLength:
        if (m.text.size() > rule.limit)
          fail(path, strfmt::Sprintf("%s is %d bytes long, more than %d", path, m.text.size(), rule.limit));
        return;
      case Check::kRevision:
        if (!m.text.empty() && !LabelShaped(m.text))
          fail(path, strfmt::Sprintf("%s %q is not a revision: lower-case letters, digits and '-', beginning and "
                                     "ending with a letter or digit",
                                     path, m.text));
        return;
      case Check::kEncryptionKey:
        checkKey(rule, path, pattern, m);
        return;
      case Check::kSeconds:
        if (m.number < 0) fail(path, strfmt::Sprintf("%s is %d: a number of seconds is never negative", path, m.number));
        return;
      case Check::kOneOf:
        checkOneOf(rule, path, m);
        return;
      case Check::kFile:
        checkFile(rule, path, m);
        return;
    }
  }

  void checkKey(const Rule& rule, const std::string& path, const std::string& pattern, const Member& m) {
    std::string secret = resolve(rule.secret, path), file = resolve(rule.file, path);
    if ((!rule.secret.empty() && given(secret)) || (!rule.file.empty() && given(file))) return;
    bool used = listed(pattern) || listed(std::string(rule.fallback)) ||
                (!rule.file.empty() && listed(PathPattern(rule.file))) ||
                (!rule.secret.empty() && listed(PathPattern(rule.secret)));
    if (!used) return;
    std::string keyPath = path, key = m.text;
    if (key.empty() && given(rule.fallback)) {
      keyPath = std::string(rule.fallback);
      key = text(rule.fallback);
    }
    if (key.empty()) {
      if (rule.optional) return;
      std::string others = rule.file.empty() ? std::string(rule.fallback)
                                             : strfmt::Sprintf("%s, %s or %s", file, secret, rule.fallback);
      fail(path, strfmt::Sprintf("%s is empty, and no %s gives the %s key either", path, others, rule.keyName));
      return;
    }
    // The key itself never appears in a message.
    auto decoded = yaml::detail::DecodeBinary(key);
    if (!decoded) {
      fail(keyPath, strfmt::Sprintf("%s is not base64: the %s key must be the base64 of 16, 24 or 32 bytes", keyPath,
                                    rule.keyName));
      return;
    }
    std::size_t length = strfmt::TrimSpace(*decoded).size();
    if (std::find(std::begin(kKeyLengths), std::end(kKeyLengths), length) == std::end(kKeyLengths))
      fail(keyPath, strfmt::Sprintf("%s decodes to %d bytes: the %s key must be 16, 24 or 32 bytes", keyPath, length,
                                    rule.keyName));
  }

  void checkOneOf(const Rule& rule, const std::string& path, const Member& m) {
    if (m.text.empty() && !rule.evenEmpty) return;
    std::string_view value = m.text;
    if (rule.trim) value = strfmt::TrimSpace(value);
    for (std::string_view v : rule.values)
      if (rule.folded ? folded(value) == folded(v) : value == v) return;
    fail(path, strfmt::Sprintf("%s %q is not one of %s%s", path, m.text, choices(rule.values),
                               rule.folded ? " (in any letter case)" : ""));
  }

  void checkFile(const Rule& rule, const std::string& path, const Member& m) {
    if (m.text.empty()) return;
    if (!rule.unless.empty() && given(resolve(rule.unless, path))) return;
    if (!rule.unlessTrue.empty() && isTrue(resolve(rule.unlessTrue, path))) return;
    if (!rule.whenTrue.empty() && !isTrue(resolve(rule.whenTrue, path))) return;
    // Read as the templates read it: as written, relative paths from the working directory.
    struct stat st {};
    if (::stat(m.text.c_str(), &st) != 0) {
      int err = errno;
      fail(path, strfmt::Sprintf("%s names %s: %s%s", path, m.text, strfmt::ErrnoText(err),
                                 m.text.starts_with('/') ? "" : " (relative paths are read from the working directory)"));
    } else if (!S_ISREG(st.st_mode)) {
      fail(path, strfmt::Sprintf("%s names %s, which is not a regular file", path, m.text));
    }
  }

  std::vector<std::pair<std::string, Member>> members_;
  std::map<std::string, std::size_t> index_;
  Origins origins_;
  std::vector<SettingError> errors_;
};

}  // namespace

std::vector<SettingError> FindSettingErrors(const Config& config, const std::vector<SourceText>& files,
                                            const std::vector<std::string>& settings) {
  return Checker(config, files, settings).run();
}

errors::Status CheckSettings(const Config& config, const std::vector<SourceText>& files,
                             const std::vector<std::string>& settings) {
  std::vector<SettingError> found = FindSettingErrors(config, files, settings);
  if (found.empty()) return {};
  std::string message = "invalid configuration:";
  for (const SettingError& e : found) message += strfmt::Sprintf("\n  %s: %s", e.origin, e.problem);
  return errors::Fail(std::move(message));
}

}  // namespace util
