// The template handler: the manifest streams that init, apply or a full installation would
// send to kubectl, rendered without a cluster.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/flags.h"
#include "strfmt/error.h"
#include "tmpl/tmpl.h"

namespace util {
struct Config;
}

namespace cmd {

struct TemplateFlags {
  ComponentFlags components;  // read as apply reads them
  bool init = false;
  bool all = false;
  std::string outputDir;
  bool force = false;
  bool maskSecrets = false;
};
// Reads template's flags and turns on the debug log for --verbose.
errors::Result<TemplateFlags> ReadTemplateFlags(cli::Command& cmd);

// The streams of the selection in the order a live run applies them: init's pre-init and
// final streams, then the components or the settings template.
errors::Result<std::vector<tmpl::Rendered>> RenderStreams(const TemplateFlags& flags, const tmpl::Home& home,
                                                          const util::Config& config);

errors::Status runTemplate(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace cmd
