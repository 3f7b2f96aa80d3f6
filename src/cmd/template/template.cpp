#include "cmd/template/template.h"

#include <functional>
#include <ostream>

#include "cmd/config_path.h"
#include "cmd/flags.h"
#include "cmd/template/mask_secrets.h"
#include "cmd/template/output_dir.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"

namespace cmd {
namespace {

// A line between two streams: joined bare, the last document of one and the first of the
// next would merge into one resource (init joins its own streams the same way).
constexpr std::string_view kStreamSeparator = "---\n";

using Build = std::function<errors::Result<tmpl::Rendered>()>;

errors::Result<std::vector<tmpl::Rendered>> build(const std::vector<Build>& builds) {
  std::vector<tmpl::Rendered> streams;
  for (const auto& b : builds) {
    auto rendered = b();
    if (!rendered) return std::unexpected(rendered.error());
    streams.push_back(std::move(*rendered));
  }
  return streams;
}

std::string joined(const std::vector<tmpl::Rendered>& streams) {
  std::string out;
  for (const auto& s : streams) {
    if (!out.empty()) out += kStreamSeparator;
    out += s.text;
  }
  return out;
}

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Each template file's share of the streams, in stream order, masked when asked.
errors::Result<std::vector<RenderedFile>> renderedFiles(const std::vector<tmpl::Rendered>& streams, bool maskSecrets) {
  std::vector<RenderedFile> files;
  for (const auto& s : streams) {
    for (const auto& span : s.files) {
      RenderedFile f{baseName(span.path), s.text.substr(span.begin, span.end - span.begin)};
      if (maskSecrets) {
        auto masked = MaskSecrets(f.text);
        if (!masked) return errors::Errorf("unable to mask secrets of %s: %v", span.path, masked.error());
        f.text = std::move(*masked);
      }
      files.push_back(std::move(f));
    }
  }
  return files;
}

errors::Status print(cli::Command& cmd, const std::vector<tmpl::Rendered>& streams, bool maskSecrets) {
  std::string out = joined(streams);
  if (maskSecrets) {
    auto masked = MaskSecrets(out);
    if (!masked) return errors::Errorf("unable to mask secrets: %v", masked.error());
    out = std::move(*masked);
  }
  cmd.Out() << out;
  cmd.Out().flush();
  if (!cmd.Out()) return errors::Fail("unable to write the manifests to standard output");
  return {};
}

}  // namespace

errors::Result<TemplateFlags> ReadTemplateFlags(cli::Command& cmd) {
  TemplateFlags f;
  auto components = ReadComponentFlags(cmd, DryRunCheck::kOnRead);
  if (!components) return std::unexpected(components.error());
  f.components = std::move(*components);
  f.init = OptionalBool(cmd, "init");
  f.all = OptionalBool(cmd, "all");
  f.outputDir = OptionalText(cmd, "output-dir");
  f.force = OptionalBool(cmd, "force");
  f.maskSecrets = OptionalBool(cmd, "mask-secrets");
  if (f.init && f.all) return errors::Fail("--init and --all cannot be used together: --all renders the init streams too");
  if (f.force && f.outputDir.empty()) return errors::Fail("--force is only meaningful with --output-dir");
  return f;
}

errors::Result<std::vector<tmpl::Rendered>> RenderStreams(const TemplateFlags& flags, const tmpl::Home& home,
                                                          const util::Config& config) {
  const Selection& s = flags.components.selection;
  // The order of a live installation: init applies the runtime init and the operators' init
  // together, then the operators, before any component.
  std::vector<Build> builds;
  if (flags.init || flags.all) {
    builds = {[&] { return tmpl::RenderRuntimeInit(home, config); }, [&] { return tmpl::RenderOperatorsInit(home, config); },
              [&] { return tmpl::RenderOperators(home, {}, config); }};
  }
  if (!flags.init) {
    if (!s.settings.empty() && !flags.all) {
      builds.push_back([&] { return tmpl::RenderSettings(home, s.settings, config); });
    } else {
      builds.push_back([&] { return tmpl::RenderComponents(home, ComponentsOf(s), config); });
    }
  }
  return build(builds);
}

errors::Status runTemplate(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadTemplateFlags(cmd);
  if (!flags) return std::unexpected(flags.error());
  const tmpl::Home home = FindHome(cmd);
  auto config = LoadConfiguration(cmd, home);
  if (!config) return std::unexpected(config.error());
  if (config->K8sCluster.Name.empty())
    return errors::Fail("no cluster name: set k8sCluster.name in the configuration, pass --cluster-name, or select a "
                "kubectl context");

  auto streams = RenderStreams(*flags, home, *config);
  if (!streams) return std::unexpected(streams.error());
  if (flags->outputDir.empty()) return print(cmd, *streams, flags->maskSecrets);
  auto files = renderedFiles(*streams, flags->maskSecrets);
  if (!files) return std::unexpected(files.error());
  return WriteRenderedDir(flags->outputDir, *files, flags->force);
}

}  // namespace cmd
