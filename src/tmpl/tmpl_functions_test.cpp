#include "tmpl/tmpl_functions.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "util/config/config.h"

namespace tmpl {
namespace {

// Expected result of a function with an error result: the text, or the error message.
struct Outcome {
  std::optional<std::string> value;
  std::string error;
};
Outcome Ok(std::string v) { return {std::move(v), ""}; }
Outcome Err(std::string e) { return {std::nullopt, std::move(e)}; }

void expectOutcome(const errors::Result<std::string>& got, const Outcome& want) {
  if (want.value) {
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, *want.value);
  } else {
    ASSERT_FALSE(got.has_value()) << "got " << *got;
    EXPECT_EQ(got.error().message, want.error);
  }
}

TEST(SmallFunctions, AddWrapsLikeTheEnginesIntegers) {
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(add(-7, 3), -4);
  EXPECT_EQ(add(std::numeric_limits<std::int64_t>::max(), 1), std::numeric_limits<std::int64_t>::min());
}

TEST(SmallFunctions, BoolMapIsSharedByEveryHolder) {
  BoolMap map = makeBoolMap();
  BoolMap alias = map;
  EXPECT_TRUE(addBoolMapEntry(alias, "a"));
  EXPECT_TRUE(addBoolMapEntry(alias, "a"));
  EXPECT_EQ(map->size(), 1u);
  EXPECT_TRUE(map->at("a"));
  EXPECT_NE(makeBoolMap(), map);
}

TEST(SmallFunctions, IndexOf) {
  struct Case {
    const char* text;
    const char* part;
    std::int64_t want;
  };
  for (const Case& c : {Case{"zelvan-runtime", "runtime", 7}, Case{"abc", "", 0}, Case{"", "", 0},
                        Case{"abc", "x", -1}, Case{"aaa", "aa", 0}, Case{"héllo", "l", 3}}) {
    EXPECT_EQ(indexOf(c.text, c.part), c.want) << c.text << " / " << c.part;
  }
}

TEST(SmallFunctions, CaseChanges) {
  struct Case {
    std::string in, lower, upper, underscoreUpper;
  };
  const Case cases[] = {
      {"Zelvan-Runtime", "zelvan-runtime", "ZELVAN-RUNTIME", "ZELVAN_RUNTIME"},
      {"", "", "", ""},
      {"Élan-ı", "élan-ı", "ÉLAN-I", "ÉLAN_I"},
      {"Straße", "straße", "STRAßE", "STRAßE"},
      // A byte that is not UTF-8 becomes U+FFFD.
      {"A\xff", "a\xef\xbf\xbd", "A\xef\xbf\xbd", "A\xef\xbf\xbd"},
      {"ǅ", "ǆ", "Ǆ", "Ǆ"},
      {"İ", "i", "İ", "İ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toLower(c.in), c.lower) << c.in;
    EXPECT_EQ(toUpper(c.in), c.upper) << c.in;
    EXPECT_EQ(hyphenToUnderscoreUpper(c.in), c.underscoreUpper) << c.in;
  }
}

TEST(SmallFunctions, NormalizeHostAlias) {
  struct Case {
    const char* in;
    const char* want;
  };
  for (const Case& c : {Case{"*", "wildcard"}, Case{"**", "**"}, Case{"*.Example.COM", "*.example.com"},
                        Case{"API.example.com", "api.example.com"}, Case{"", ""}, Case{" *", " *"}}) {
    EXPECT_EQ(normalizeHostAlias(c.in), c.want) << c.in;
  }
}

TEST(SmallFunctions, Base64EncodeString) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foobar", "Zm9vYmFy"}, Case{std::string("\xfb\xff\x00", 3), "+/8A"}}) {
    EXPECT_EQ(base64EncodeString(c.in), c.want) << c.in;
  }
  // No line breaks however long the text.
  EXPECT_EQ(base64EncodeString(std::string(100, 'a')).find('\n'), std::string::npos);
}

TEST(SmallFunctions, CassandraServiceMinIndex) {
  EXPECT_EQ(getCassandraServiceMinIndex(nullptr), 0);
  struct Case {
    std::int64_t replicas, want;
  };
  for (const Case& c : {Case{-4, 0}, Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{100, 2}}) {
    util::Config config;
    config.Cassandra.ReplicaCount = c.replicas;
    EXPECT_EQ(getCassandraServiceMinIndex(&config), c.want) << c.replicas;
  }
}

TEST(FileFunctions, LoadFile) {
  const std::string hello = "testdata/hello.txt", empty = "", missing = "testdata/nosuch.txt", dir = "testdata";
  expectOutcome(loadFile("caCert", &hello), Ok("line one\nline two\n"));
  expectOutcome(loadFile("caCert", nullptr), Err("\n|\n|\nmissing file path configuration for \"caCert\""));
  expectOutcome(loadFile("say \"hi\"", nullptr), Err("\n|\n|\nmissing file path configuration for \"say \\\"hi\\\"\""));
  expectOutcome(loadFile("caCert", &empty), Err("unable to load file for secret: "));
  expectOutcome(loadFile("caCert", &missing),
                Err("\n|\n|\nno such file: testdata/nosuch.txt (relative paths are read from the working directory): "
                    "unable to load file for secret: open testdata/nosuch.txt: no such file or directory"));
  expectOutcome(loadFile("caCert", &dir), Err("unable to load file for secret: read testdata: is a directory"));
  // A device is refused before it is read: /dev/zero would fill the memory.
  const std::string zero = "/dev/zero";
  expectOutcome(loadFile("caCert", &zero),
                Err("unable to load file for secret: read /dev/zero: not a regular file (character device)"));
}

TEST(FileFunctions, LoadFileForSecret) {
  expectOutcome(loadFileForSecret("testdata/hello.txt"), Ok("bGluZSBvbmUKbGluZSB0d28K"));
  expectOutcome(loadFileForSecret("testdata/empty.txt"), Ok(""));
  expectOutcome(loadFileForSecret(""), Err("unable to load file for secret: "));
  expectOutcome(loadFileForSecret("/no/such/dir/key.json"),
                Err("\n|\n|\nno such file: /no/such/dir/key.json: unable to load file for secret: "
                    "open /no/such/dir/key.json: no such file or directory"));
  expectOutcome(loadFileForSecret("/dev/zero"),
                Err("unable to load file for secret: read /dev/zero: not a regular file (character device)"));
}

// A missing file is reported with every setting of the render's configuration that holds its
// path, as --set names them, an environment's by the environment's name.
TEST(FileFunctions, MissingFileNamesTheSettingsThatHoldIt) {
  const std::string path = "keys/sa.json";
  util::Config config;
  config.MART.ServiceAccountPath = path;
  config.Cassandra.SSLCertPath = "keys/other.crt";
  config.Virtualhosts.resize(1);
  config.Virtualhosts[0].Name = "api";
  config.Virtualhosts[0].SSLKeyPath = path;
  config.Environments.resize(2);
  config.Environments[0].Name = "test";
  config.Environments[0].ServiceAccountPaths.UDCA = path;
  config.Environments[1].Name = "prod";
  config.Environments[1].KMSEncryptionPath = path;
  const std::string want =
      "\n|\n|\nno such file: keys/sa.json, named by virtualhosts[name=api].sslKeyPath, serviceAccountPaths.udca of "
      "environment test, kmsEncryptionPath of environment prod, mart.serviceAccountPath (relative paths are read "
      "from the working directory): unable to load file for secret: open keys/sa.json: no such file or directory";
  expectOutcome(loadFileForSecret(path, &config), Err(want));
  expectOutcome(loadFile("mart.serviceAccountPath", &path, &config), Err(want));
  // A path that no setting holds (a template's own) is reported alone.
  const std::string other = "keys/none.json";
  expectOutcome(loadFileForSecret(other, &config),
                Err("\n|\n|\nno such file: keys/none.json (relative paths are read from the working directory): "
                    "unable to load file for secret: open keys/none.json: no such file or directory"));
}

TEST(ValidateEncryptionKey, Cases) {
  const std::string lengthError = "decoded kms encryption key length has to be either 16 or 24 or 32, actual length is ";
  struct Case {
    const char* what;
    std::string key;
    Outcome want;
  };
  const Case cases[] = {
      // base64 of "0123456789abcdef"; the result is base64 of the key text itself.
      {"16 characters", "MDEyMzQ1Njc4OWFiY2RlZg==", Ok("TURFeU16UTFOamM0T1dGaVkyUmxaZz09")},
      {"24 characters", "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3", Ok("TURFeU16UTFOamM0T1dGaVkyUmxaakF4TWpNME5UWTM=")},
      {"line breaks inside", "MDEyMzQ1\nNjc4OWFi\r\nY2RlZg==\n", Ok("TURFeU16UTFOamM0T1dGaVkyUmxaZz09")},
      {"17 characters", "MDEyMzQ1Njc4OWFiY2RlZmc=", Err(lengthError + "17")},
      {"trailing line feed trimmed", "MDEyMzQ1Njc4OWFiY2RlZgo=", Ok("TURFeU16UTFOamM0T1dGaVkyUmxaZz09")},
      {"unicode spaces trimmed", "wqAwMTIzNDU2Nzg5YWJjZGVm4oCA", Ok("TURFeU16UTFOamM0T1dGaVkyUmxaZz09")},
      {"15 characters", "MDEyMzQ1Njc4OWFiY2Rl", Err(lengthError + "15")},
      {"16 bytes ending in a blank", "AAECAwQFBgcICQoLDA0OIA==", Err(lengthError + "15")},
      {"invalid byte at the end is kept", "AAECAwQFBgcICQoLDA0Owg==", Ok("QUFFQ0F3UUZCZ2NJQ1FvTERBME93Zz09")},
      {"empty", "", Err(lengthError + "0")},
      {"invalid character", "MDEy*zQ1Njc4OWFiY2RlZg==", Err("unable to decoded (base64) encrypted string: kms")},
      {"missing padding", "MDEyMzQ1Njc4OWFiY2RlZg", Err("unable to decoded (base64) encrypted string: kms")},
      {"data after padding", "MDEyMzQ1Njc4OWFiY2RlZg==AAAA", Err("unable to decoded (base64) encrypted string: kms")},
      {"too much padding", "MDEyMzQ1Njc4OWFiY2RlZmc==", Err("unable to decoded (base64) encrypted string: kms")},
      {"padding too early", "M===", Err("unable to decoded (base64) encrypted string: kms")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectOutcome(validateEncryptionKey(c.key, "kms"), c.want);
  }
}

TEST(ValidateEncryptionKey, NeverShowsTheKey) {
  auto got = validateEncryptionKey("c2VjcmV0LXNlY3JldA==", "kvm");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message.find("c2VjcmV0"), std::string::npos);
  EXPECT_EQ(got.error().message.find("secret"), std::string::npos);
}

TEST(ValidateTLSProtocols, Cases) {
  auto greater = [](const char* a, const char* b) {
    return Err(std::string("tls protocol min value: ") + a + " is greater than max " + b);
  };
  auto syntax = [](const char* s) { return Err(std::string("strconv.ParseFloat: parsing \"") + s + "\": invalid syntax"); };
  auto range = [](const char* s) { return Err(std::string("strconv.ParseFloat: parsing \"") + s + "\": value out of range"); };
  struct Case {
    const char* min;
    const char* max;
    Outcome want;
  };
  const Case cases[] = {
      {"1.2", "", Ok("")},
      {"", "x", Ok("")},
      {"auto", "1.0", Ok("")},
      {"1.3", "AuTo", Ok("")},
      {"1.2", "1.3", Ok("")},
      {"1.2", "1.2", Ok("")},
      {"1.10", "1.2", Ok("")},
      {"1.3", "1.2", greater("1.3", "1.2")},
      {"x", "1.2", syntax("x")},
      {"1.2", "x", syntax("x")},
      {" 1.2", "1.3", syntax(" 1.2")},
      {"1.2.3", "1", syntax("1.2.3")},
      {"1e", "1", syntax("1e")},
      {"0x1", "1", syntax("0x1")},
      {"0b1", "1", syntax("0b1")},
      {"infin", "1", syntax("infin")},
      {"+nan", "1", syntax("+nan")},
      {"1__0", "1", syntax("1__0")},
      {"_1", "1", syntax("_1")},
      {"1_", "1", syntax("1_")},
      {"1_0", "1.2", greater("1_0", "1.2")},
      {"1e1_0", "1", greater("1e1_0", "1")},
      {"0x_1p0", "1", Ok("")},
      {"0X1P-2", "0.25", Ok("")},
      {"0x1p0", "1", Ok("")},
      {".5", "1.", Ok("")},
      {"+1", "-0", greater("+1", "-0")},
      {"inf", "1.0", greater("inf", "1.0")},
      {"Infinity", "1", greater("Infinity", "1")},
      {"-inf", "1", Ok("")},
      {"NaN", "1", Ok("")},
      {"1e39", "1", range("1e39")},
      {"3.4028235e38", "3.4028236e38", range("3.4028236e38")},
      {"1e-50", "0", Ok("")},
      // Single precision: these two are the same number.
      {"1.00000001", "1", Ok("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.min) + " / " + c.max);
    expectOutcome(validateTLSProtocols(c.min, c.max), c.want);
  }
}

TEST(IstioTLSProtocolVersion, Table) {
  const std::string unsupported = "supported tls protocol are: auto, 1.0, 1.1, 1.2 and 1.3";
  struct Case {
    const char* in;
    Outcome want;
  };
  for (const Case& c : {Case{"1.0", Ok("TLSV1_0")}, Case{"1.1", Ok("TLSV1_1")}, Case{"1.2", Ok("TLSV1_2")},
                        Case{"1.3", Ok("TLSV1_3")}, Case{"auto", Ok("TLS_AUTO")}, Case{"AuTo", Ok("TLS_AUTO")},
                        Case{"1.4", Err(unsupported)}, Case{" 1.2", Err(unsupported)}, Case{"", Err(unsupported)}}) {
    SCOPED_TRACE(c.in);
    expectOutcome(istioTLSProtocolVersion(c.in), c.want);
  }
}

TEST(GetHTTPProxyURL, Cases) {
  struct Case {
    const char* what;
    std::optional<util::HTTPProxy> proxy;
    Outcome want;
  };
  using P = util::HTTPProxy;
  const Case cases[] = {
      {"no proxy", std::nullopt, Ok("")},
      {"upper-case scheme between blanks, user with a space", P{" HTTPS ", "proxy.local", 3128, "joe doe", ""},
       Ok("https://joe%20doe@proxy.local:3128")},
      {"password kept apart from user", P{"https", "proxy.local", 3128, "joe", "p@ss:w/rd?,; x"},
       Ok("https://joe:p@ss:w%2Frd%3F%2C%3B%20x@proxy.local:3128")},
      {"host only", P{"http", "10.0.0.1", 0, "", ""}, Ok("http://10.0.0.1")},
      {"negative port adds nothing", P{"http", "h", -1, "", ""}, Ok("http://h")},
      {"host unchanged", P{"http", " H/x ", 8080, "", ""}, Ok("http:// H/x :8080")},
      {"kept characters", P{"http", "h", 0, "a-_.~$&+:=@Z9", ""}, Ok("http://a-_.~$&+:=@Z9@h")},
      {"bad scheme", P{"socks5", "h", 0, "", ""},
       Err("unsupported scheme for http forward proxy (only HTTP and HTTPS are supported")},
      {"empty scheme", P{"", "h", 0, "", ""},
       Err("unsupported scheme for http forward proxy (only HTTP and HTTPS are supported")},
      {"bad scheme reported before missing host", P{"ftp", "", 0, "", "pw"},
       Err("unsupported scheme for http forward proxy (only HTTP and HTTPS are supported")},
      {"missing host reported before password", P{"http", "", 0, "", "pw"},
       Err("host is not defined for http forward proxy")},
      {"password without user", P{"http", "h", 0, "", "pw"},
       Err("password without username is provided for http forward proxy")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    util::Config config;
    config.HTTPProxy = c.proxy;
    expectOutcome(getHTTPProxyURL(&config), c.want);
  }
  expectOutcome(getHTTPProxyURL(nullptr), Ok(""));
}

TEST(ValidateInstanceID, Lengths) {
  const std::string id63(63, 'a'), id64(64, 'a');
  expectOutcome(validateInstanceID(id63), Ok(id63));
  expectOutcome(validateInstanceID("x"), Ok("x"));
  expectOutcome(validateInstanceID(""), Err("please provide instanceID"));
  expectOutcome(validateInstanceID(id64), Err("instanceID " + id64 + " (64) exceeds char lenght (63) limit"));
}

TEST(ValidateVersion, Pattern) {
  const std::string suffix = ", expected regex: ^[a-z0-9]([a-z0-9-]*[a-z0-9])?$";
  for (const char* good : {"1-2-3", "a--b", "a", "7", "zelvan-1-9-0"}) {
    expectOutcome(validateVersion(good), Ok(good));
  }
  for (const std::string& bad : std::vector<std::string>{"A", "aB", "-a", "a-", "1.2", "", "a\n", "a b", std::string("a\0b", 3), std::string("é")}) {
    expectOutcome(validateVersion(bad), Err("invalid version " + bad + suffix));
  }
  // A long version is matched without exhausting the stack.
  const std::string longVersion = "a" + std::string(1 << 20, '-') + "b";
  expectOutcome(validateVersion(longVersion), Ok(longVersion));
}

}  // namespace
}  // namespace tmpl
