// Streams of the entry points over small template directories, byte for byte against
// expected files recorded with the reference renderer (testdata/corpus/regen.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tmpl/tmpl.h"
#include "util/config/load.h"
#include "util/log/logging.h"

namespace tmpl {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One line of runs.txt: a name, a tab and the entries with their flags.
struct CorpusRun {
  std::string name;
  std::vector<std::string> args;
};

std::vector<CorpusRun> readRuns(const fs::path& file) {
  std::vector<CorpusRun> runs;
  std::istringstream lines(readAll(file));
  for (std::string line; std::getline(lines, line);) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    CorpusRun run{line.substr(0, tab), {}};
    std::istringstream words(line.substr(tab + 1));
    for (std::string w; words >> w;) run.args.push_back(w);
    runs.push_back(std::move(run));
  }
  return runs;
}

// Runs the entries in order on one configuration, as a command does; the first failure ends.
errors::Result<std::string> execute(const CorpusRun& run) {
  std::vector<std::string> entries, include;
  std::string env, settings;
  bool org = false, allEnvs = false, datastore = false, telemetry = false;
  for (std::size_t i = 0; i < run.args.size(); ++i) {
    const std::string& a = run.args[i];
    auto next = [&] { return i + 1 < run.args.size() ? run.args[++i] : std::string(); };
    if (a == "--entry") entries.push_back(next());
    else if (a == "--env") env = next();
    else if (a == "--settings") settings = next();
    else if (a == "--include") include.push_back(next());
    else if (a == "--org") org = true;
    else if (a == "--all-envs") allEnvs = true;
    else if (a == "--datastore") datastore = true;
    else if (a == "--telemetry") telemetry = true;
    else ADD_FAILURE() << "unknown argument " << a;
  }
  auto config = util::LoadConfigData("config/values.yaml", "overrides.yaml", [] { return std::string("ctx"); });
  if (!config) return std::unexpected(config.error());
  const Home home;
  const Components components{.org = org, .env = env, .allEnvs = allEnvs, .datastore = datastore,
                              .telemetry = telemetry};
  std::string out;
  for (const std::string& entry : entries) {
    errors::Result<Rendered> got;
    if (entry == "preinit") got = RenderOperatorsInit(home, *config);
    else if (entry == "init") got = RenderOperators(home, include, *config);
    else if (entry == "vorninit") got = RenderRuntimeInit(home, *config);
    else if (entry == "components") got = RenderComponents(home, components, *config);
    // A run over one environment, as delete --all --env makes, renders every later entry for
    // that environment alone.
    if (entry == "components" && got && !allEnvs && !env.empty()) config = SelectEnvironment(*config, env);
    else if (entry == "settings") got = RenderSettings(home, settings, *config);
    if (!got) return std::unexpected(got.error());
    out += got->text;
  }
  return out;
}

void discard(std::string_view) {}

class Corpus : public testing::TestWithParam<std::string> {};

TEST_P(Corpus, AgreesWithTheRecordedStreams) {
  const fs::path dir = fs::absolute(fs::path("testdata/corpus") / GetParam());
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  zlog::SetSink(discard);
  for (const CorpusRun& run : readRuns("runs.txt")) {
    SCOPED_TRACE(run.name);
    auto got = execute(run);
    if (fs::exists("expected/" + run.name + ".err")) {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error().message, readAll("expected/" + run.name + ".err"));
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, readAll("expected/" + run.name + ".out"));
    }
  }
  zlog::SetSink(nullptr);
  fs::current_path(previous);
}

INSTANTIATE_TEST_SUITE_P(Directories, Corpus, testing::Values("functions", "failures"));

}  // namespace
}  // namespace tmpl
