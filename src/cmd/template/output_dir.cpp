#include "cmd/template/output_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "strfmt/strfmt.h"
#include "fileio/fileio.h"

namespace cmd {
namespace {

constexpr const char* kKustomization = "kustomization.yaml";
constexpr mode_t kDirMode = 0755;
constexpr std::size_t kMinDigits = 2;

// Whether a render holds anything but blank lines, comments and document separators.
bool holdsObjects(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos || line[start] == '#') continue;
    if (line.starts_with("---") && line.substr(3).find_first_not_of(" \t\r") == std::string_view::npos) continue;
    return true;
  }
  return false;
}

// Creates each missing directory of dir, as mkdir -p does; whatever exists already is left
// to the steps that use it (a plain file in the way fails the next mkdir or the listing).
errors::Status makeDirs(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
    std::string parent = dir.substr(0, slash);
    if (::mkdir(parent.c_str(), kDirMode) != 0 && errno != EEXIST)
      return errors::Errorf("mkdir %s: %s", parent, strfmt::ErrnoText(errno));
  }
  return {};
}

// Creates dir and its missing parents; refuses an existing one with entries unless force.
errors::Status prepareDir(const std::string& dir, bool force) {
  if (auto st = makeDirs(dir); !st) return st;
  if (::mkdir(dir.c_str(), kDirMode) == 0) return {};
  if (errno != EEXIST) return errors::Errorf("mkdir %s: %s", dir, strfmt::ErrnoText(errno));
  auto entries = fileio::ReadDir(dir);
  if (!entries) return std::unexpected(entries.error());
  if (!entries->empty() && !force)
    return errors::Errorf("output directory %s is not empty (pass --force to write into it)", dir);
  return {};
}

}  // namespace

std::string NumberedName(std::size_t i, std::size_t count, const std::string& name) {
  std::string number = std::to_string(i);
  std::size_t width = std::max(kMinDigits, std::to_string(count).size());
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return number + "-" + name;
}

errors::Status WriteRenderedDir(const std::string& dir, const std::vector<RenderedFile>& files, bool force) {
  if (auto st = prepareDir(dir, force); !st) return errors::Errorf("unable to write rendered files: %v", st.error());
  std::vector<const RenderedFile*> kept;
  for (const auto& f : files)
    if (holdsObjects(f.text)) kept.push_back(&f);

  // fifo keeps the stream's order: the same order apply would have sent the objects in.
  std::string kustomization =
      "apiVersion: kustomize.config.k8s.io/v1beta1\n"
      "kind: Kustomization\n"
      "sortOptions:\n"
      "  order: fifo\n"
      "resources:\n";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::string name = NumberedName(i + 1, kept.size(), kept[i]->name);
    if (auto st = fileio::WriteFileAtomic(dir + "/" + name, kept[i]->text); !st)
      return errors::Errorf("unable to write rendered files: %v", st.error());
    kustomization += "- " + name + "\n";
  }
  if (auto st = fileio::WriteFileAtomic(dir + "/" + kKustomization, kustomization); !st)
    return errors::Errorf("unable to write rendered files: %v", st.error());
  return {};
}

}  // namespace cmd
