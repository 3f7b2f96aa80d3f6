// zelvan-tmpl-render [-C DIR] [--defaults FILE] [--overrides FILE] [--verbose]
//                    --entry NAME [--entry NAME]... [--org] [--env NAME] [--all-envs]
//                    [--datastore] [--telemetry] [--settings NAME] [--include TEXT]...
// Entries: preinit, init, vorninit, components, settings; they run in the order given on one
// configuration, so the --env narrowing carries over. Prints each stream to standard output;
// a failure prints "Error: <message>" to standard error and exits with status 1.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tmpl/tmpl.h"
#include "util/config/load.h"
#include "util/log/logging.h"

namespace {

int usage() {
  std::cerr << "usage: zelvan-tmpl-render [-C DIR] [--defaults FILE] [--overrides FILE] --entry NAME... [flags]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string defaults = "config/values.yaml", overrides = "overrides.yaml", env, settings;
  std::vector<std::string> entries, include;
  bool org = false, allEnvs = false, datastore = false, telemetry = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "-C") {
      if (!(v = value()) || chdir(v) != 0) return usage();
    } else if (a == "--defaults") {
      if (!(v = value())) return usage();
      defaults = v;
    } else if (a == "--overrides") {
      if (!(v = value())) return usage();
      overrides = v;
    } else if (a == "--entry") {
      if (!(v = value())) return usage();
      entries.emplace_back(v);
    } else if (a == "--env") {
      if (!(v = value())) return usage();
      env = v;
    } else if (a == "--settings") {
      if (!(v = value())) return usage();
      settings = v;
    } else if (a == "--include") {
      if (!(v = value())) return usage();
      include.emplace_back(v);
    } else if (a == "--org") {
      org = true;
    } else if (a == "--all-envs") {
      allEnvs = true;
    } else if (a == "--datastore") {
      datastore = true;
    } else if (a == "--telemetry") {
      telemetry = true;
    } else if (a == "--verbose") {
      zlog::SetVerbose(true);
    } else {
      return usage();
    }
  }
  if (entries.empty()) return usage();

  auto config = util::LoadConfigData(defaults, overrides, [] {
    const char* ctx = std::getenv("ZELVAN_CONTEXT");
    return std::string(ctx ? ctx : "");
  });
  if (!config) {
    std::cerr << "Error: " << config.error().message << "\n";
    return 1;
  }
  const tmpl::Home home;
  const tmpl::Components components{.org = org, .env = env, .allEnvs = allEnvs, .datastore = datastore,
                                    .telemetry = telemetry};
  for (const std::string& entry : entries) {
    errors::Result<tmpl::Rendered> out;
    if (entry == "preinit") {
      out = tmpl::RenderOperatorsInit(home, *config);
    } else if (entry == "init") {
      out = tmpl::RenderOperators(home, include, *config);
    } else if (entry == "vorninit") {
      out = tmpl::RenderRuntimeInit(home, *config);
    } else if (entry == "components") {
      out = tmpl::RenderComponents(home, components, *config);
      // A run over one environment renders every later entry for that environment alone.
      if (out && !allEnvs && !env.empty()) config = tmpl::SelectEnvironment(*config, env);
    } else if (entry == "settings") {
      out = tmpl::RenderSettings(home, settings, *config);
    } else {
      return usage();
    }
    if (!out) {
      std::cerr << "Error: " << out.error().message << "\n";
      return 1;
    }
    std::fwrite(out->text.data(), 1, out->text.size(), stdout);
  }
  return 0;
}
