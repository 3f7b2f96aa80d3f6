#include "cmd/template/mask_secrets.h"

#include <gtest/gtest.h>

#include <string>

namespace cmd {
namespace {

struct MaskCase {
  const char* what;
  std::string in;
  std::string want;
};

// Besides the expected text, every masked result must pass the check MaskSecrets makes.
void expectMasked(const MaskCase& c) {
  SCOPED_TRACE(c.what);
  auto got = MaskSecrets(c.in);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, c.want);
  auto checked = CheckMasked(c.in, *got);
  EXPECT_TRUE(checked.has_value()) << checked.error().message;
}

TEST(MaskSecrets, Rewrites) {
  const MaskCase cases[] = {
      {"data and stringData of a Secret; keys that would read as other types are quoted",
       "apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\ndata:\n  tls.crt: QUJD\n  'true': QUJD\n"
       "type: Opaque\nstringData:\n  password: hunter2\n",
       "apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\ndata:\n  tls.crt: KioqKioq\n  \"true\": KioqKioq\n"
       "type: Opaque\nstringData:\n  password: \"******\"\n"},
      {"a multi-line value and comments inside the mapping go with it",
       "kind: Secret\ndata:\n  # the key\n  key: |\n    line one\n    line two\n  other: QQ==\n",
       "kind: Secret\ndata:\n  key: KioqKioq\n  other: KioqKioq\n"},
      {"flow mappings under block keys", "kind: Secret\ndata: {a: QQ==, b: Qg==}\nmetadata: {name: s}\n",
       "kind: Secret\ndata:\n  a: KioqKioq\n  b: KioqKioq\nmetadata: {name: s}\n"},
      {"other kinds and a Secret's other fields stay as they are",
       "kind: ConfigMap\ndata:\n  key: value\n---\nkind: Secret\nmetadata:\n  name: s\n  annotations:\n"
       "    data: x\n",
       "kind: ConfigMap\ndata:\n  key: value\n---\nkind: Secret\nmetadata:\n  name: s\n  annotations:\n"
       "    data: x\n"},
      {"empty data, empty documents and the separators' own text",
       "---\n--- # c\nkind: Secret\ndata: {}\nstringData:\n---\n\n",
       "---\n--- # c\nkind: Secret\ndata: {}\nstringData:\n---\n\n"},
      {"several Secrets, one file's documents after another's",
       "kind: Secret\ndata:\n  a: QQ==\n\n---\nkind: Secret\nstringData:\n  b: x",
       "kind: Secret\ndata:\n  a: KioqKioq\n---\nkind: Secret\nstringData:\n  b: \"******\"\n"},
  };
  for (const auto& c : cases) expectMasked(c);
}

// Text whose line breaks libyaml counts but a cut at line feeds does not, and shapes that
// cannot be rewritten line by line: none may let a value through.
TEST(MaskSecrets, EveryShape) {
  const MaskCase cases[] = {
      {"CR inside a value before the data",
       "kind: Secret\nmetadata:\n  labels:\n    org: a\r      b\r      c\ndata:\n  tls.key: c2VjcmV0\n"
       "  tls.crt: Y2VydA==\ntype: kubernetes.io/tls\nimmutable: false\n",
       "kind: Secret\nmetadata:\n  labels:\n    org: a\r      b\r      c\ndata:\n  tls.key: KioqKioq\n"
       "  tls.crt: KioqKioq\ntype: kubernetes.io/tls\nimmutable: false\n"},
      {"NEL inside values before the data",
       "kind: Secret\nmetadata:\n  name: a\u0085    b\n  namespace: c\u0085    d\ndata:\n  key: c2VjcmV0\n"
       "  crt: Y2VydA==\ntype: Opaque\n",
       "kind: Secret\nmetadata:\n  name: a\u0085    b\n  namespace: c\u0085    d\ndata:\n  key: KioqKioq\n"
       "  crt: KioqKioq\ntype: Opaque\n"},
      {"LS inside values before the data",
       "kind: Secret\nmetadata:\n  name: a\u2028    b\n  namespace: c\u2028    d\ndata:\n  key: c2VjcmV0\n"
       "  crt: Y2VydA==\ntype: Opaque\n",
       "kind: Secret\nmetadata:\n  name: a\u2028    b\n  namespace: c\u2028    d\ndata:\n  key: KioqKioq\n"
       "  crt: KioqKioq\ntype: Opaque\n"},
      {"PS inside values before the data",
       "kind: Secret\nmetadata:\n  name: a\u2029    b\n  namespace: c\u2029    d\ndata:\n  key: c2VjcmV0\n"
       "  crt: Y2VydA==\ntype: Opaque\n",
       "kind: Secret\nmetadata:\n  name: a\u2029    b\n  namespace: c\u2029    d\ndata:\n  key: KioqKioq\n"
       "  crt: KioqKioq\ntype: Opaque\n"},
      {"a CRLF file keeps its line breaks",
       "kind: Secret\r\nmetadata:\r\n  name: s\r\ndata:\r\n  a: QQ==\r\n  b: Qg==\r\ntype: Opaque\r\n",
       "kind: Secret\r\nmetadata:\r\n  name: s\r\ndata:\r\n  a: KioqKioq\r\n  b: KioqKioq\r\ntype: Opaque\r\n"},
      {"the Secrets among a List's items, kind before or after the data",
       "apiVersion: v1\nkind: List\nitems:\n- kind: Secret\n  data:\n    a: QQ==\n  type: Opaque\n"
       "- kind: ConfigMap\n  data:\n    a: b\n- stringData:\n    p: hunter2\n  kind: Secret\n",
       "apiVersion: v1\nkind: List\nitems:\n- kind: Secret\n  data:\n    a: KioqKioq\n  type: Opaque\n"
       "- kind: ConfigMap\n  data:\n    a: b\n- stringData:\n    p: \"******\"\n  kind: Secret\n"},
      {"a typed list's items without a kind of their own",
       "kind: SecretList\nitems:\n  - metadata: {name: a}\n    stringData:\n      p: hunter2\n"
       "  - kind: ConfigMap\n    data: {k: v}\n",
       "kind: SecretList\nitems:\n  - metadata: {name: a}\n    stringData:\n      p: \"******\"\n"
       "  - kind: ConfigMap\n    data: {k: v}\n"},
      {"data given through an alias",
       "kind: List\nitems:\n- kind: Secret\n  data: &d\n    a: QQ==\n- kind: Secret\n  data: *d\n",
       "kind: List\nitems:\n- kind: Secret\n  data: &d\n    a: KioqKioq\n- kind: Secret\n  data: *d\n"},
      {"data merged from another mapping",
       "kind: List\nitems:\n- kind: Secret\n  data: &d {a: QQ==}\n- kind: Secret\n  data:\n    <<: *d\n    b: Qg==\n",
       "kind: List\nitems:\n- kind: Secret\n  data: &d {a: KioqKioq}\n- kind: Secret\n  data:\n    <<: *d\n"
       "    b: KioqKioq\n"},
      {"an anchored mapping elsewhere that is the data is masked where it is written",
       "kind: Secret\nmetadata:\n  labels: &l\n    k: c2VjcmV0\ndata: *l\n",
       "kind: Secret\nmetadata:\n  labels: &l\n    k: KioqKioq\ndata: *l\n"},
      {"a Secret in flow style", "kind: Namespace\n---\n{kind: Secret, data: {a: QQ==}, metadata: {name: s}}\n",
       "kind: Namespace\n---\n{kind: Secret, data: {a: KioqKioq}, metadata: {name: s}}\n"},
      {"a Secret on its separator's line", "kind: Namespace\n--- {kind: Secret, data: {a: QQ==}}\n",
       "kind: Namespace\n---\n{kind: Secret, data: {a: KioqKioq}}\n"},
      {"a Secret in JSON",
       "{\"apiVersion\": \"v1\", \"kind\": \"Secret\", \"data\": {\"a\": \"QQ==\"}, \"stringData\": {\"p\": \"x\"}}\n",
       "{\"apiVersion\": \"v1\", \"kind\": \"Secret\", \"data\": {\"a\": \"KioqKioq\"}, \"stringData\": {\"p\": "
       "\"******\"}}\n"},
      {"block scalars, kept trailing lines included",
       "kind: Secret\nstringData:\n  a: |\n    one\n    two\n  b: >-\n    three\n    four\n  c: |+\n    five\n\n"
       "type: Opaque\n",
       "kind: Secret\nstringData:\n  a: \"******\"\n  b: \"******\"\n  c: \"******\"\ntype: Opaque\n"},
      {"quoted keys",
       "kind: Secret\n\"data\":\n  'true': QQ==\n  \"a b\": QQ==\n  '1': QQ==\n'stringData': {\"x\": y}\n",
       "kind: Secret\ndata:\n  \"true\": KioqKioq\n  \"a b\": KioqKioq\n  \"1\": KioqKioq\nstringData:\n  x: \"******\"\n"},
      {"documents of several kinds, with an end marker",
       "kind: Secret\ndata:\n  a: QQ==\n---\nkind: ConfigMap\ndata:\n  a: QQ==\n---\n# c\nkind: Secret\n"
       "stringData:\n  b: x\n...\n",
       "kind: Secret\ndata:\n  a: KioqKioq\n---\nkind: ConfigMap\ndata:\n  a: QQ==\n---\n# c\nkind: Secret\n"
       "stringData:\n  b: \"******\"\n...\n"},
      {"nothing to mask", "", ""},
  };
  for (const auto& c : cases) expectMasked(c);
}

TEST(MaskSecrets, Refuses) {
  const MaskCase cases[] = {
      {"a Secret that is not YAML", "kind: Secret\ndata: [\n",
       "document 1: yaml: line 3: did not find expected node content"},
      {"lines count from the document's separator", "kind: A\n---\nkind: Secret\ndata: [\n",
       "document 2: yaml: line 3: did not find expected node content"},
      // A broken document can swallow the next ones, Secrets among them.
      {"any document that is not YAML", "kind: ConfigMap\ndata: {a: [\n---\nkind: Secret\ndata: {a: QQ==}\n",
       "document 1: yaml: line 3: did not find expected node content"},
      {"an alias to no anchor", "kind: Secret\ndata:\n  a: *x\n", "document 1: yaml: line 3: unknown anchor 'x' referenced"},
      {"a stream in UTF-16", std::string("\xff\xfek\0:\0 \0v\0", 10), "document 1: yaml: the stream is not in UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = MaskSecrets(c.in);
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(got.error().message, c.want);
  }
}

// Anchors may chain far deeper than a document nests: the walks stop and refuse rather than
// follow them down the stack.
TEST(MaskSecrets, RefusesAliasesChainedTooDeep) {
  constexpr int kLinks = 1200;
  std::string merges = "kind: Secret\nchain:\n  m0: &m0 {k: c2VjcmV0}\n";
  std::string lists = "kind: List\nchain:\n  l0: &l0 {kind: Secret, data: {k: c2VjcmV0}}\n";
  for (int i = 1; i < kLinks; ++i) {
    std::string n = std::to_string(i), prev = std::to_string(i - 1);
    merges += "  m" + n + ": &m" + n + " {<<: *m" + prev + "}\n";
    lists += "  l" + n + ": &l" + n + " {kind: List, items: [*l" + prev + "]}\n";
  }
  merges += "data: *m" + std::to_string(kLinks - 1) + "\n";
  lists += "items: [*l" + std::to_string(kLinks - 1) + "]\n";
  for (const std::string& in : {merges, lists}) {
    auto got = MaskSecrets(in);
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(got.error().message, "document 1: aliases reach too deep to find every secret value");
  }
}

struct CheckCase {
  const char* what;
  std::string stream, masked, want;
};

// The last step of MaskSecrets, given what a faulty rewrite would have written.
TEST(MaskSecrets, CheckCatchesWhatARewriteMissed) {
  const std::string secret =
      "kind: Secret\nmetadata:\n  labels:\n    org: a\r      b\r      c\ndata:\n  tls.key: c2VjcmV0\n"
      "  tls.crt: Y2VydA==\n";
  const std::string list = "kind: List\nitems:\n- kind: Secret\n  stringData:\n    p: hunter2\n";
  const CheckCase cases[] = {
      {"the rewrite two lines late, as a cut at line feeds made it", secret,
       "kind: Secret\nmetadata:\n  labels:\n    org: a\r      b\r      c\ndata:\n  tls.key: c2VjcmV0\n  data:\n"
       "    tls.key: KioqKioq\n    tls.crt: KioqKioq\n",
       "document 1: a secret value would be left in the output"},
      {"a List's items left alone", list, list, "document 1: a secret value would be left in the output"},
      {"an aliased mapping masked under data only", "kind: Secret\nmetadata:\n  labels: &l\n    k: c2VjcmV0\ndata: *l\n",
       "kind: Secret\nmetadata:\n  labels:\n    k: c2VjcmV0\ndata:\n  k: KioqKioq\n",
       "document 1: a secret value would be left in the output"},
      {"another field changed", secret,
       "kind: Secret\nmetadata:\n  labels:\n    org: a b\ndata:\n  tls.key: KioqKioq\n  tls.crt: KioqKioq\n",
       "document 1: masking would change more than the secret values"},
      {"a key lost", secret,
       "kind: Secret\nmetadata:\n  labels:\n    org: a\r      b\r      c\ndata:\n  tls.key: KioqKioq\n",
       "document 1: masking would change more than the secret values"},
      {"a document lost", "kind: A\n---\n" + list, "kind: A\n", "masking would turn 2 documents into 1"},
      {"text that is not YAML", list, "kind: List\nitems: [\n",
       "masking would break the stream: document 1: yaml: line 3: did not find expected node content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = CheckMasked(c.stream, c.masked);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, c.want);
  }
}

}  // namespace
}  // namespace cmd
