#include "cmd/template/mask_secrets.h"

#include <gtest/gtest.h>

namespace cmd {
namespace {

struct MaskCase {
  const char* what;
  const char* in;
  const char* want;
};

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = MaskSecrets(c.in);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(MaskSecrets, Refuses) {
  const MaskCase cases[] = {
      {"a Secret in flow style", "kind: Namespace\n---\n{kind: Secret, data: {a: QQ==}}\n",
       "document 2: a Secret in flow style cannot be masked"},
      {"a Secret that is not YAML", "kind: Secret\ndata: [\n",
       "document 1: yaml: line 3: did not find expected node content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = MaskSecrets(c.in);
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(got.error().message, c.want);
  }
}

}  // namespace
}  // namespace cmd
