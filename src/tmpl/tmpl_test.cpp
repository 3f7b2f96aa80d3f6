/*
 * Exercises the template layer end to end: listing a directory's entries, selecting templates by
 * include and exclude text, joining renders into one stream with per-file spans, the error text of
 * each failure, what a template sees of the configuration and its functions, and the entry points
 * that read fixed directories under a home. TempTree builds each fixture as a throwaway directory,
 * and WorkingDirectory moves the process into it for code that resolves relative paths. A global
 * line buffer stands in for the log sink while debug output is checked. The EntryPoints fixture
 * shares one tree, working directory, home and configuration across its tests.
 */
#include "tmpl/tmpl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tmpl/assembly.h"
#include "util/config/config.h"
#include "util/log/logging.h"

namespace tmpl {
namespace {

namespace fs = std::filesystem;

// A fresh directory filled from (relative path, content) pairs; removed at the end.
class TempTree {
 public:
  // Delegates with an empty list, giving an empty directory that a test fills by hand.
  TempTree() : TempTree(std::initializer_list<std::pair<std::string, std::string>>{}) {}
  explicit TempTree(std::initializer_list<std::pair<std::string, std::string>> files) {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of a local
    // string; the returned pointer names the created directory.
    std::string pattern = (fs::temp_directory_path() / "zelvan-tmpl-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    for (const auto& [path, content] : files) write(path, content);
  }
  ~TempTree() {
    std::error_code ec;
    // The error_code overloads keep a destructor from throwing; owner rights on the root are added
    // first so that removal can list and delete what it holds.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  // A copy would remove the same directory a second time, so copying is refused.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // Missing parents are created first, so nested names such as "tpl/sub/inner.yaml" work; the
  // temporary stream flushes and closes at the end of the statement, so the file is complete
  // before the next call.
  void write(const std::string& path, const std::string& content) const {
    fs::path p = fs::path(root_) / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // Joins with a literal "/" rather than through fs::path, so results compare as plain strings,
  // e.g. root + "/tpl".
  std::string path(const std::string& rel = "") const { return rel.empty() ? root_ : root_ + "/" + rel; }

 private:
  std::string root_;
};

// Runs the test body inside a directory, as the entry points read paths relative to it.
class WorkingDirectory {
 public:
  // previous_ is captured in the initializer before the directory changes; the destructor restores
  // it.
  explicit WorkingDirectory(const std::string& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~WorkingDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Only the name is set, which is all the templates and checks below read.
util::Environment env(const std::string& name) {
  util::Environment e;
  e.Name = name;
  return e;
}

// Byte order puts ".hidden" (0x2E) before "B" before "b", so the expected list is sorted that way;
// the real subdirectory is dropped, while a symlink to a directory, a dangling symlink, hidden
// files and non-yaml files all stay.
TEST(GetTemplateFiles, NameOrderSkipsDirectoriesAndKeepsEveryOtherEntry) {
  TempTree t({{"tpl/c.yaml", ""}, {"tpl/b.yaml", ""}, {"tpl/B.yaml", ""}, {"tpl/.hidden", ""},
              {"tpl/notes.txt", ""}, {"tpl/sub/inner.yaml", ""}, {"real/x", ""}});
  fs::create_directory_symlink(t.path("real"), t.path("tpl/link-to-dir"));
  fs::create_symlink(t.path("nowhere"), t.path("tpl/dangling"));
  const std::string d = t.path("tpl");
  auto files = getTemplateFiles(d);
  ASSERT_TRUE(files.has_value()) << files.error().message;
  EXPECT_EQ(*files, (std::vector<std::string>{d + "/.hidden", d + "/B.yaml", d + "/b.yaml", d + "/c.yaml",
                                              d + "/dangling", d + "/link-to-dir", d + "/notes.txt"}));
}

// The two failures differ in the inner step named: "open" for a missing path, "readdirent" for a
// path that is a plain file.
TEST(GetTemplateFiles, MissingDirectoryAndPlainFile) {
  TempTree t({{"file", ""}});
  auto missing = getTemplateFiles(t.path("nosuch"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "failed to read dir " + t.path("nosuch") + ": open " + t.path("nosuch") +
                                         ": no such file or directory");
  auto file = getTemplateFiles(t.path("file"));
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message,
            "failed to read dir " + t.path("file") + ": readdirent " + t.path("file") + ": not a directory");
}

TEST(ShouldRender, IncludeAndExclude) {
  using List = std::vector<std::string>;
  struct Case {
    const char* path;
    List include, exclude;
    bool want;
  };
  // Per these cases, exclusion matches only a base name ending in the text followed by ".yaml"
  // (init.yaml, crds-init.yaml and xyzinit.yaml, but not init-crds.yaml or init.yml). Inclusion
  // matches the text anywhere in the base name, case-sensitively, and an empty include entry
  // matches everything.
  const Case cases[] = {
      {"templates/init.yaml", {}, {"init"}, false},
      {"templates/crds-init.yaml", {}, {"init"}, false},
      {"templates/xyzinit.yaml", {}, {"init"}, false},
      {"templates/init-crds.yaml", {}, {"init"}, true},
      {"templates/init.yml", {}, {"init"}, true},
      {"templates/init-crds.yaml", {"init"}, {}, true},
      {"templates/initial.yaml", {"init"}, {}, true},
      {"templates/zelvan-org.yaml", {"init"}, {}, false},
      // Only the template's own name counts, never the directories it lies in: a home whose
      // path holds a settings name or "init" selects nothing by itself.
      {"plugins/zelvan-operators/a.yaml", {"zelvan-operators"}, {}, false},
      {"/opt/virtualhosts-team/zelvanctl/templates/zelvan-org.yaml", {"virtualhosts"}, {}, false},
      {"/srv/init/templates/zelvan-org.yaml", {"init"}, {}, false},
      {"/srv/x/templates/zelvan-org.yaml", {"yaml"}, {}, true},
      {"/srv/x.yaml/templates/zelvan-org.yaml", {}, {"x"}, true},
      // Exclusion wins over inclusion.
      {"templates/crds-init.yaml", {"init"}, {"init"}, false},
      {"templates/anything", {""}, {}, true},
      {"templates/anything", {"x", ""}, {}, true},
      {"templates/Init.yaml", {"init"}, {}, false},
      {"templates/zelvan-datastore.yaml", {"zelvan-environments", "zelvan-datastore"}, {"init"}, true},
      {"templates/zelvan-telemetries.yaml", {"zelvan-environments", "zelvan-datastore"}, {"init"}, false},
  };
  for (const Case& c : cases) {
    // The path is streamed with each failure so the failing row can be found.
    EXPECT_EQ(shouldRender(c.path, c.include, c.exclude), c.want) << c.path;
  }
}

// One row of the joining test: files are written under tpl/, include is passed through, and want
// is the whole expected stream.
struct BuildCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> include;
  std::string want;
};

TEST(BuildK8SYaml, Joining) {
  // The rows follow one rule: each render is kept verbatim, renders are joined by "\n---\n", and
  // one "\n" ends the stream. For example, "a\n" and "b\n" give "a\n\n---\nb\n\n", and no renders
  // at all give "\n".
  const BuildCase cases[] = {
      {"two renders ending in line feeds", {{"a.yaml", "a\n"}, {"b.yaml", "b\n"}}, {}, "a\n\n---\nb\n\n"},
      {"two renders without line feeds", {{"a.yaml", "a"}, {"b.yaml", "b"}}, {}, "a\n---\nb\n"},
      {"one empty render", {{"a.yaml", "{{/* nothing */}}"}}, {}, "\n"},
      {"two empty renders", {{"a.yaml", ""}, {"b.yaml", "{{- \"\" -}}"}}, {}, "\n---\n\n"},
      {"nothing selected", {{"a.yaml", "a"}}, {"zzz"}, "\n"},
      {"empty directory", {}, {}, "\n"},
      {"a render ending in the separator loses only one",
       {{"a.yaml", "a\n---\n"}, {"b.yaml", "\n---\n"}},
       {},
       "a\n---\n\n---\n\n---\n\n"},
      {"upper case first, then name order, any extension",
       {{"c.yaml", "c"}, {"b.yaml", "b"}, {"B.yaml", "B"}, {"note.txt", "t"}, {".h", "h"}},
       {},
       "h\n---\nB\n---\nb\n---\nc\n---\nt\n"},
      {"definitions stay inside their own file",
       {{"a.yaml", "{{define \"x\"}}X{{end}}a"}, {"b.yaml", "{{define \"x\"}}Y{{end}}{{template \"x\"}}"}},
       {},
       "a\n---\nY\n"},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree per row keeps files from earlier rows out of the directory.
    TempTree t;
    fs::create_directory(t.path("tpl"));
    for (const auto& [name, content] : c.files) t.write("tpl/" + name, content);
    util::Config config;
    // The third argument is the exclude list, left empty here.
    auto got = BuildK8SYaml(t.path("tpl"), c.include, {}, config);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->text, c.want);
  }
}

// The spans cut each file's output out of the stream exactly, empty renders included, and
// each stream holds the spans of its own files only.
TEST(BuildK8SYaml, SpansCutTheStreamIntoFiles) {
  // b.yaml renders to nothing, so its span is empty; a.yaml's own "---" stays inside its span.
  TempTree t({{"tpl/a.yaml", "a\n---\nb\n"}, {"tpl/b.yaml", "{{/* none */}}"}, {"tpl/c.yaml", "c"}});
  util::Config config;
  auto got = BuildK8SYaml(t.path("tpl"), {}, {}, config);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->files.size(), 3u);
  const char* want[][2] = {{"a.yaml", "a\n---\nb\n"}, {"b.yaml", ""}, {"c.yaml", "c"}};
  for (std::size_t i = 0; i < got->files.size(); ++i) {
    const FileSpan& span = got->files[i];
    EXPECT_EQ(span.path, t.path("tpl/") + want[i][0]);
    // Each span is a [begin, end) offset pair into text, so the separators between files fall
    // outside every span.
    EXPECT_EQ(got->text.substr(span.begin, span.end - span.begin), want[i][1]);
  }
  // With include "c.yaml" only c is rendered, and files holds just that one span.
  auto one = BuildK8SYaml(t.path("tpl"), {"c.yaml"}, {}, config);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->files.size(), 1u);
}

// Entries in tpl/sub are not descended into, so only a.yaml reaches the stream.
TEST(BuildK8SYaml, SubDirectoryIsSkipped) {
  TempTree t({{"tpl/a.yaml", "a"}, {"tpl/sub/b.yaml", "b"}});
  util::Config config;
  auto got = BuildK8SYaml(t.path("tpl"), {}, {}, config);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->text, "a\n");
}

// Global so that the plain function handed to the sink can reach it; each test using it clears it
// first.
std::vector<std::string> debugLines;
void captureDebugLine(std::string_view line) {
  // One trailing newline is dropped so the checks can test how a line ends.
  if (line.ends_with('\n')) line.remove_suffix(1);
  debugLines.emplace_back(line);
}

// b-init.yaml is excluded by "init", yet both paths log a line, so the line is written for each
// listed path before selection.
TEST(BuildK8SYaml, DebugLineForEveryListedPath) {
  TempTree t({{"tpl/a.yaml", "a"}, {"tpl/b-init.yaml", "b"}});
  debugLines.clear();
  zlog::SetSink(captureDebugLine);
  zlog::SetVerbose(true);
  util::Config config;
  auto got = BuildK8SYaml(t.path("tpl"), {}, {"init"}, config);
  // Verbosity and sink are reset before any ASSERT, since an early return would otherwise leave
  // the global logger pointing at this capture.
  zlog::SetVerbose(false);
  zlog::SetSink(nullptr);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(debugLines.size(), 2u);
  EXPECT_TRUE(debugLines[0].ends_with(" - Processing template file: " + t.path("tpl/a.yaml"))) << debugLines[0];
  EXPECT_TRUE(debugLines[1].ends_with(" - Processing template file: " + t.path("tpl/b-init.yaml"))) << debugLines[1];
}

TEST(BuildK8SYaml, Failures) {
  struct Case {
    const char* what;
    std::string content;
    std::string want;  // after "unable to render template <path>: "
  };
  const Case cases[] = {
      {"syntax error", "x {{ .Namespace \n", "template: b.yaml:2: unclosed action started at b.yaml:1"},
      {"unknown function", "x {{ nosuchFunc 1 }}\n", "template: b.yaml:1: function \"nosuchFunc\" not defined"},
      {"failing function", "x {{ validateVersion \"A\" }}\n",
       "template: b.yaml:1:5: executing \"b.yaml\" at <validateVersion \"A\">: error calling validateVersion: "
       "invalid version A, expected regex: ^[a-z0-9]([a-z0-9-]*[a-z0-9])?$"},
      {"field of an absent optional record", "{{ .HTTPProxy.Host }}\n",
       "template: b.yaml:1:13: executing \"b.yaml\" at <.HTTPProxy.Host>: nil pointer evaluating *main.HTTPProxy.Host"},
      {"template defined in another file", "{{ template \"x\" }}",
       "template: b.yaml:1:12: executing \"b.yaml\" at <{{template \"x\"}}>: template \"x\" not defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // a.yaml defines "x", yet b.yaml cannot call it, since each file is parsed on its own.
    TempTree t({{"tpl/a.yaml", "{{define \"x\"}}X{{end}}a"}, {"tpl/b.yaml", c.content}, {"tpl/c.yaml", "c"}});
    util::Config config;
    auto got = BuildK8SYaml(t.path("tpl"), {}, {}, config);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "unable to render template " + t.path("tpl/b.yaml") + ": " + c.want);
  }
}

TEST(BuildK8SYaml, UnreadableEntries) {
  TempTree t({{"tpl/a.yaml", "a"}, {"real/x", ""}});
  // A dangling link fails at "open", a link to a directory at "read", and a named pipe is refused
  // at "read" with its own wording.
  fs::create_symlink(t.path("nowhere"), t.path("tpl/dangling"));
  util::Config config;
  auto got = BuildK8SYaml(t.path("tpl"), {}, {}, config);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "unable to render template " + t.path("tpl/dangling") + ": open " +
                                     t.path("tpl/dangling") + ": no such file or directory");

  TempTree d({{"real/x", ""}});
  fs::create_directory(d.path("tpl"));
  fs::create_directory_symlink(d.path("real"), d.path("tpl/link"));
  got = BuildK8SYaml(d.path("tpl"), {}, {}, config);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "unable to render template " + d.path("tpl/link") + ": read " +
                                     d.path("tpl/link") + ": is a directory");

  // A named pipe is refused, not opened to wait for a writer.
  alarm(20);
  // The pending alarm's default action ends the process, turning a blocking open into a failure
  // after 20 seconds instead of a hung run.
  TempTree p;
  fs::create_directory(p.path("tpl"));
  ASSERT_EQ(mkfifo(p.path("tpl/pipe.yaml").c_str(), 0600), 0);
  got = BuildK8SYaml(p.path("tpl"), {}, {}, config);
  // Cancels the alarm once the build has returned.
  alarm(0);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "unable to render template " + p.path("tpl/pipe.yaml") + ": read " +
                                     p.path("tpl/pipe.yaml") + ": not a regular file (named pipe)");
}

TEST(BuildK8SYaml, FileWithoutReadPermission) {
  TempTree t({{"tpl/a.yaml", "a"}});
  chmod(t.path("tpl/a.yaml").c_str(), 0);
  util::Config config;
  auto got = BuildK8SYaml(t.path("tpl"), {}, {}, config);
  // Whether this user can still read a mode-0 file decides which outcome is correct, so the check
  // follows the build.
  if (access(t.path("tpl/a.yaml").c_str(), R_OK) == 0) {
    // Privileged users read the file anyway.
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->text, "a\n");
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "unable to render template " + t.path("tpl/a.yaml") + ": open " +
                                       t.path("tpl/a.yaml") + ": permission denied");
  }
}

TEST(BuildK8SYaml, ManyFilesAndALargeTemplate) {
  TempTree t;
  fs::create_directory(t.path("many"));
  // Names f10000 to f19999 all have five digits, so name order matches numeric order.
  for (int i = 0; i < 10000; ++i) t.write("many/f" + std::to_string(10000 + i) + ".yaml", "x");
  util::Config config;
  auto many = BuildK8SYaml(t.path("many"), {}, {}, config);
  ASSERT_TRUE(many.has_value()) << many.error().message;
  // Each file renders "x", giving 10000 bytes, plus 9999 separators of 5 bytes, plus the closing
  // newline: 10000 * 6 - 5 + 1.
  EXPECT_EQ(many->text.size(), 10000u * 6 - 5 + 1);

  std::string big;
  big.reserve(50u << 20);
  const std::string line = "key-{{ .Namespace }}: value value value value value value value value value\n";
  while (big.size() < (50u << 20)) big += line;
  t.write("big/a.yaml", big);
  config.Namespace = "ns";
  auto large = BuildK8SYaml(t.path("big"), {}, {}, config);
  ASSERT_TRUE(large.has_value()) << large.error().message;
  // "{{ .Namespace }}" (16 bytes) renders as "ns" (2), so each line shrinks by 14; one closing
  // newline is added.
  EXPECT_EQ(large->text.size(), big.size() / line.size() * (line.size() - 14) + 1);
}

TEST(RenderTemplate, SeesTheConfigurationThroughItsDescription) {
  TempTree t({{"tpl/a.yaml",
               "{{ .Namespace }}|{{ .Cassandra.ReplicaCount }}|{{ .Cassandra.Component.Enabled }}|"
               "{{ .Cassandra.Enabled }}|{{ .ValidateServiceAccounts }}|{{ .HTTPProxy }}|"
               "{{ range .Environments }}{{ .Name }},{{ end }}|{{ getCassandraServiceMinIndex . }}|"
               "{{ getHTTPProxyURL . }}|{{ printf \"%T %T\" . .Environments }}"}});
  util::Config config;
  config.Namespace = "zelvan";
  config.Cassandra.ReplicaCount = 3;
  config.Cassandra.Component.Enabled = "yes";
  config.Environments = {env("prod"), env("test")};
  std::string out;
  auto st = renderTemplate(out, t.path("tpl/a.yaml"), config);
  ASSERT_TRUE(st.has_value()) << st.error().message;
  // Cassandra.Enabled prints "yes" though only Component.Enabled was set, unset optionals print
  // <nil>, the proxy URL is empty without a proxy, and with ReplicaCount 3 the min index is 2.
  EXPECT_EQ(out, "zelvan|3|yes|yes|<nil>|<nil>|prod,test,|2||*main.Config []main.Environment");

  // Setting the flag to false still makes the "if" branch run, as the expected "set" shows.
  config.ValidateServiceAccounts = false;
  config.HTTPProxy = util::HTTPProxy{"http", "proxy", 3128, "", ""};
  t.write("tpl/b.yaml", "{{ if .ValidateServiceAccounts }}set{{ end }}|{{ .HTTPProxy.Host }}|{{ getHTTPProxyURL . }}");
  out.clear();
  st = renderTemplate(out, t.path("tpl/b.yaml"), config);
  ASSERT_TRUE(st.has_value()) << st.error().message;
  EXPECT_EQ(out, "set|proxy|http://proxy:3128");
}

TEST(RenderTemplate, FunctionsSharedMapsAndLoadFileArguments) {
  TempTree t({{"tpl/a.yaml",
               "{{ $m := makeBoolMap }}{{ addBoolMapEntry $m \"k\" }}{{ $m }}|{{ add 1 2 }}|{{ indexOf \"abc\" \"c\" }}|"
               "{{ hyphenToUnderscoreUpper \"zelvan-runtime\" }}|{{ OrgScopeEncodedName \"abc\" }}|"
               "{{ EnvScopeEncodedName \"abc\" \"test\" }}|{{ loadFile \"f\" \"tpl/data.txt\" }}"},
              {"tpl/data.txt", "DATA"},
              {"tpl/b.yaml", "{{ loadFile \"caCert\" .HTTPProxy }}"},
              {"tpl/c.yaml", "{{ loadFile \"caCert\" 7 }}"}});
  // loadFile and the template path are both relative, so they resolve against the tree's root.
  WorkingDirectory wd(t.path());
  util::Config config;
  std::string out;
  auto st = renderTemplate(out, "tpl/a.yaml", config);
  ASSERT_TRUE(st.has_value()) << st.error().message;
  // The first field shows that the map changed by addBoolMapEntry is the one printed afterwards.
  EXPECT_EQ(out, "truemap[k:true]|3|2|ZELVAN_RUNTIME|abc-ba7816b|abc-test-a716f9e|DATA");
  for (const char* file : {"tpl/b.yaml", "tpl/c.yaml"}) {
    out.clear();
    st = renderTemplate(out, file, config);
    ASSERT_FALSE(st.has_value()) << file;
    // A second argument that is not a path string, whether an absent record or an integer, fails
    // with the same message.
    EXPECT_TRUE(st.error().message.ends_with("error calling loadFile: \n|\n|\nmissing file path configuration for \"caCert\""))
        << st.error().message;
  }
}

TEST(RenderTemplate, CertificateResultsExposeTheirFields) {
  TempTree t({{"tpl/a.yaml",
               "{{ $c := generateSelfSignedCAAndCert \"svc\" }}{{ if eq $c.Key $c.SSLInfo.Key }}same{{ end }}|"
               "{{ printf \"%T %T\" $c $c.SSLInfo }}|{{ len $c.Cert }}|{{ indexOf $c.SSLInfo.Cert \"-----BEGIN CERTIFICATE-----\" }}"}});
  util::Config config;
  std::string out;
  auto st = renderTemplate(out, t.path("tpl/a.yaml"), config);
  ASSERT_TRUE(st.has_value()) << st.error().message;
  // The certificate object and its SSLInfo share one key.
  EXPECT_TRUE(out.starts_with("same|main.CAAndCertInfo main.SSLInfo|")) << out;
  // The expected "|0" means the SSLInfo certificate begins with the PEM header; the length is not
  // checked.
  EXPECT_TRUE(out.ends_with("|0")) << out;
}

// The entry points read fixed directories relative to the working directory.
class EntryPoints : public testing::Test {
 protected:
  // Members are built in declaration order, so the tree exists before the working directory moves
  // into it; in reverse order at teardown the directory is restored before the tree is removed.
  EntryPoints()
      : tree_({{"plugins/zelvan-operators/crds-init.yaml", "crds-init"},
               {"plugins/zelvan-operators/init-crds.yaml", "init-crds"},
               {"plugins/zelvan-operators/initial.yaml", "initial"},
               {"plugins/zelvan-operators/operator.yaml", "operator"},
               {"templates/init.yaml", "vorn-init"},
               {"templates/zelvan-datastore.yaml", "datastore"},
               {"templates/zelvan-environments.yaml", "envs:{{ range .Environments }} {{ .Name }}{{ end }}"},
               {"templates/zelvan-organization.yaml", "org"},
               {"templates/zelvan-telemetries.yaml", "telemetry"},
               {"templates/zelvan-virtualhosts.yaml", "vhosts"}}),
        wd_(tree_.path()) {
    // Two environments, so narrowing and "all environments" give different output.
    config_.Environments = {env("prod"), env("test")};
  }

  // Lets tests confirm config_ is unchanged after a call.
  std::vector<std::string> envNames() const {
    std::vector<std::string> names;
    for (const auto& e : config_.Environments) names.push_back(e.Name);
    return names;
  }

  TempTree tree_;
  WorkingDirectory wd_;
  // The default home reads paths relative to the working directory, so messages carry relative
  // paths such as "templates/...".
  const Home home_;
  util::Config config_;
};

TEST_F(EntryPoints, OperatorsAndInitDirectories) {
  struct Case {
    const char* what;
    errors::Result<Rendered> got;
    const char* want;
  };
  // Each result is computed while the array is built, so every call runs before any check.
  const Case cases[] = {
      {"operators' init", RenderOperatorsInit(home_, config_), "crds-init\n---\ninit-crds\n---\ninitial\n"},
      {"operators", RenderOperators(home_, {}, config_), "init-crds\n---\ninitial\n---\noperator\n"},
      // The include text is searched in the template's name, not in its directory's.
      {"operators with include", RenderOperators(home_, {"oper"}, config_), "operator\n"},
      {"operators with a file name", RenderOperators(home_, {"operator.yaml"}, config_), "operator\n"},
      {"runtime init", RenderRuntimeInit(home_, config_), "vorn-init\n"},
      {"settings", RenderSettings(home_, "virtualhosts", config_), "vhosts\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.got.has_value()) << c.got.error().message;
    EXPECT_EQ(c.got->text, c.want);
  }
}

TEST_F(EntryPoints, ComponentSelection) {
  struct Case {
    const char* what;
    Components selection;
    const char* want;
  };
  const Case cases[] = {
      {"nothing chosen", {}, "datastore\n---\nenvs: prod test\n---\norg\n---\ntelemetry\n---\nvhosts\n"},
      {"org", {.org = true}, "org\n"},
      {"all envs wins over env and org", {.org = true, .env = "nosuch", .allEnvs = true}, "envs: prod test\n"},
      {"env wins over org", {.org = true, .env = "test"}, "envs: test\n"},
      {"env with datastore", {.env = "prod", .datastore = true}, "datastore\n---\nenvs: prod\n"},
      {"datastore and telemetry", {.datastore = true, .telemetry = true}, "datastore\n---\ntelemetry\n"},
      {"org and datastore", {.org = true, .datastore = true}, "datastore\n---\norg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = RenderComponents(home_, c.selection, config_);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->text, c.want);
    // Rendering never changes its input.
    EXPECT_EQ(envNames(), (std::vector<std::string>{"prod", "test"}));
  }
}

TEST_F(EntryPoints, SelectEnvironmentNarrowsACopy) {
  // Returns a narrowed copy; config_ keeps both environments.
  auto narrowed = SelectEnvironment(config_, "test");
  ASSERT_TRUE(narrowed.has_value()) << narrowed.error().message;
  ASSERT_EQ(narrowed->Environments.size(), 1u);
  EXPECT_EQ(narrowed->Environments[0].Name, "test");
  EXPECT_EQ(envNames(), (std::vector<std::string>{"prod", "test"}));
  auto later = RenderComponents(home_, {.allEnvs = true}, *narrowed);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->text, "envs: test\n");
}

TEST_F(EntryPoints, UnknownEnvFailsBareAndLeavesTheListAlone) {
  // Matching is case-sensitive, so "Test" does not find "test"; the message has no entry-point
  // prefix and lists the known names.
  auto got = RenderComponents(home_, {.env = "Test", .datastore = true}, config_);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "Test env is not part of the setup (environments in the configuration: prod, test)");
  EXPECT_EQ(envNames(), (std::vector<std::string>{"prod", "test"}));
  config_.Environments.clear();
  // An empty environment list gets its own wording.
  auto none = RenderComponents(home_, {.env = "test"}, config_);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "test env is not part of the setup (the configuration has no environments)");
}

TEST_F(EntryPoints, MissingDirectoryGivesThreeNestedMessages) {
  // The working directory is the tree's root, so this removes the tree's templates directory.
  fs::remove_all("templates");
  auto got = RenderComponents(home_, {}, config_);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message,
            "unable to build k8s yaml config: unable to load template files: failed to read dir templates: "
            "open templates: no such file or directory");
}

// A home other than the working directory is where the templates are read, and where paths
// in messages point.
TEST_F(EntryPoints, HomeDirectory) {
  const Home elsewhere{tree_.path()};
  // Leaving the tree's root means only the explicit home can locate the templates, and the
  // reported paths are absolute under it.
  WorkingDirectory away(fs::temp_directory_path().string());
  auto got = RenderComponents(elsewhere, {.org = true}, config_);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->text, "org\n");
  ASSERT_EQ(got->files.size(), 1u);
  EXPECT_EQ(got->files[0].path, tree_.path() + "/templates/zelvan-organization.yaml");
  auto names = SettingsTemplates(elsewhere, "virtualhosts");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, std::vector<std::string>{tree_.path() + "/templates/zelvan-virtualhosts.yaml"});
}

TEST_F(EntryPoints, RenderFailureCarriesTheEntryPointPrefix) {
  // The home is relative here, so the outer path is relative while the inner message names only
  // the base name.
  tree_.write("templates/zelvan-organization.yaml", "{{ nosuch }}");
  auto got = RenderComponents(home_, {.org = true}, config_);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message,
            "unable to build k8s yaml config: unable to render template templates/zelvan-organization.yaml: "
            "template: zelvan-organization.yaml:1: function \"nosuch\" not defined");
}

}  // namespace
}  // namespace tmpl
