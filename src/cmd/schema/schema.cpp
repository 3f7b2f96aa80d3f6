#include "cmd/schema/schema.h"

#include <ostream>

#include "util/config/schema.h"

namespace cmd {

errors::Status RunSchema(cli::Command& cmd, const std::vector<std::string>&) {
  std::ostream& out = cmd.Out();
  out << util::OverridesSchema();
  out.flush();
  if (!out) return errors::Fail("unable to write the schema to standard output");
  return {};
}

}  // namespace cmd
