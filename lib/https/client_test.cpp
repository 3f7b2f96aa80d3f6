#include "https/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "https_fixture_test.h"

namespace https {
namespace {

using json = nlohmann::json;
using std::chrono::milliseconds;

class ClientTest : public LoopbackTest {};

TEST_F(ClientTest, SendsBodyContentTypeAndHeadersAndReturnsAnyStatus) {
  struct Case {
    json answer;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {{{"json", {{"permissions", {"a"}}}}}, 200, R"({"permissions": ["a"]})"},
      {{{"status", 403}, {"body", "denied"}}, 403, "denied"},
      {{{"status", 500}, {"body", ""}}, 500, ""},
      {{{"status", 204}, {"body", "odd"}}, 204, ""},  // a 204 answer carries no body
  };
  for (const auto& c : cases) {
    server_->SetScript({{"/p", {c.answer}}});
    auto r = Client().Post(server_->url("/p"), "application/json", R"({"x":1})", {"X-Test: yes"});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
    EXPECT_EQ(r->readError, "");
    auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["body"], R"({"x":1})");
    EXPECT_EQ(requests[0]["content_type"], "application/json");
  }
}

TEST_F(ClientTest, BodyCutShortIsAReadErrorWithTheStatusKept) {
  server_->SetScript({{"/p", {{{"body", "abc"}, {"truncate", 40}}}}});
  auto r = Client().Post(server_->url("/p"), "application/json", "{}");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->readError, "");
}

TEST_F(ClientTest, AnswerOverTheLimitIsAReadError) {
  server_->SetScript({{"/p", {{{"body", std::string(5000, 'x')}}}}});
  ClientOptions o;
  o.maxBodyBytes = 1000;
  auto r = Client(o).Post(server_->url("/p"), "application/json", "{}");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->readError, "answer larger than 1000 bytes");
}

TEST_F(ClientTest, ServerThatNeverAnswersTimesOutWithTheHint) {
  server_->SetScript({{"/p", {{{"hang", true}}}}});
  ClientOptions o;
  o.requestTimeout = milliseconds(300);
  o.timeoutHint = "set WAIT to wait longer";
  auto r = Client(o).Post(server_->url("/p"), "application/json", "{}");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Post \"" + server_->url("/p") + "\": no answer within 300ms (set WAIT to wait longer)");
}

TEST_F(ClientTest, PeerThatNeverCompletesTheHandshakeIsAConnectTimeOut) {
  // A listening socket that is never served: TCP connects, TLS never starts.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/p";
  ClientOptions o;
  o.connectTimeout = milliseconds(300);
  auto r = Client(o).Post(url, "application/json", "{}");
  close(fd);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Post \"" + url + "\": no connection within 300ms");
}

TEST_F(ClientTest, RefusesWhatItMustNotSend) {
  struct Case {
    std::string url;
    std::string contains;
  };
  const Case cases[] = {
      // Plain http would put the token on the wire in clear text.
      {"http://" + server_->address() + "/p", "Post \"http://"},
      {"file:///etc/hostname", "Post \"file:///etc/hostname\": "},
      {"https://127.0.0.1:1/p", "Post \"https://127.0.0.1:1/p\": "},
      {"not a url", "Post \"not a url\": "},
  };
  for (const auto& c : cases) {
    auto r = Client().Post(c.url, "application/json", "{}");
    ASSERT_FALSE(r.has_value()) << c.url;
    EXPECT_NE(r.error().message.find(c.contains), std::string::npos) << r.error().message;
  }
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ClientTest, CertificateFromAnotherAuthorityIsRefused) {
  std::string trusted = std::getenv("CURL_CA_BUNDLE");
  setenv("CURL_CA_BUNDLE", "../../tests/https/untrusted.pem", 1);
  auto r = Client().Post(server_->url("/p"), "application/json", "{}");
  setenv("CURL_CA_BUNDLE", trusted.c_str(), 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ClientTest, SSLCertFileIsHonouredWhenCurlCABundleIsUnset) {
  std::string trusted = std::getenv("CURL_CA_BUNDLE");
  const char* old = std::getenv("SSL_CERT_FILE");
  std::string oldFile = old ? old : "";
  unsetenv("CURL_CA_BUNDLE");
  setenv("SSL_CERT_FILE", trusted.c_str(), 1);
  server_->SetScript({{"/p", {{{"body", "ok"}}}}});
  auto r = Client().Post(server_->url("/p"), "application/json", "{}");
  setenv("CURL_CA_BUNDLE", trusted.c_str(), 1);
  if (old) {
    setenv("SSL_CERT_FILE", oldFile.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->body, "ok");
}

TEST(FormatDurationTest, ReadableUnits) {
  const std::pair<long, std::string> cases[] = {
      {30000, "30s"}, {1500, "1.5s"}, {1250, "1.25s"}, {250, "250ms"}, {0, "0s"}, {120000, "120s"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(FormatDuration(milliseconds(ms)), text);
}

}  // namespace
}  // namespace https
