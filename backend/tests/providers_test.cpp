// Market data from outside providers: each provider against a fake one on loopback serving fixture
// files in its documented format (and the bad answers a real one gives), the HTTPS client's
// certificate checks and limits, and the feed through the real server: the order fresh,
// stale-marked, simulated; "not found" for unknown symbols; the cache across a restart; nothing
// half-parsed stored; the rate limit; API keys never logged or answered.
#include "config.hpp"
#include "db/db.hpp"
#include "fake_provider.hpp"
#include "market/providers/daily_csv.hpp"
#include "market/providers/http_fetch.hpp"
#include "market/providers/rest_live.hpp"
#include "test_server.hpp"
#include "util/time.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace orvtest;
using namespace orv::providers;
using orv::Bar;

namespace {

// A key string that is easy to search for, so any copy of it in a request address, a failure
// detail, a log line or an answer body can be caught with a plain substring check.
constexpr const char *kKey = "k3y-Sup3r-S3cret-9";

// Builds a curl-backed fetcher and returns it as a shared pointer, the form both providers take.
// The default limit is 1u << 20 = 1,048,576 bytes; an empty ca_file adds no authority, which is
// why the HTTPS test below is refused until it passes the certificate.
std::shared_ptr<HttpFetcher> fetcher(int64_t timeout_ms = 1500, size_t max_bytes = 1u << 20, std::string ca_file = {}) {
  HttpOptions o;
  o.timeout_ms = timeout_ms;
  // One value bounds both the connection and the whole request, so a delayed answer fails after
  // timeout_ms however it stalls.
  o.connect_timeout_ms = timeout_ms;
  o.max_bytes = max_bytes;
  o.ca_file = std::move(ca_file);
  return std::make_shared<CurlFetcher>(o);
}

// Points the keyless provider at the fake's daily route. The bad-answer tests pass 700 ms so that
// a reply delayed by 2500 ms runs out of time.
DailyCsvProvider daily_provider(const FakeProvider &fake, int64_t timeout_ms = 1500) {
  DailyCsvSettings s;
  s.base_url = fake.daily_base();
  return DailyCsvProvider(s, fetcher(timeout_ms));
}

// Points the keyed provider at the fake's REST route with kKey, so the fake can report which key
// arrived in the header.
RestLiveProvider live_provider(const FakeProvider &fake, int64_t timeout_ms = 1500) {
  RestLiveSettings s;
  s.base_url = fake.rest_base();
  s.key = kKey;
  return RestLiveProvider(s, fetcher(timeout_ms));
}

// Converts a civil date to the day count that provider ranges and Bar::day use. Tests compare days
// through it rather than through raw numbers.
int64_t day(int y, unsigned m, unsigned d) { return orv::days_from_civil(y, m, d); }

// ---------------------------------------------------------------------------------------------
// The keyless daily CSV provider

TEST(DailyCsvProvider, ReadsTheDailyDownloadAndAsksForTheRangeInItsSymbolForm) {
  // With no reply set, the fake serves its stock fixtures, so this test checks the ordinary parse
  // path.
  FakeProvider fake;
  auto p = daily_provider(fake);
  // 2026-02-01 is a Sunday, so the first bar returned is 2026-02-02 even though the request starts
  // a day earlier.
  auto r = p.daily("AAPL", day(2026, 2, 1), day(2026, 3, 4));
  ASSERT_TRUE(r.ok()) << r.failure.detail;
  const std::vector<Bar> &bars = *r.value;
  ASSERT_EQ(bars.size(), 22u) << "the trading days of 2026-02-02 to 2026-03-04 (Presidents' Day closed)";
  EXPECT_EQ(bars.front().day, day(2026, 2, 2));
  EXPECT_EQ(bars.back().day, day(2026, 3, 4));
  EXPECT_DOUBLE_EQ(bars.back().o, 229.5);
  EXPECT_DOUBLE_EQ(bars.back().h, 232.1);
  EXPECT_DOUBLE_EQ(bars.back().l, 228.8);
  EXPECT_DOUBLE_EQ(bars.back().c, 231.4);
  EXPECT_DOUBLE_EQ(bars.back().v, 31200000);
  const auto seen = fake.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The symbol is lowercased with ".us" appended, and both range ends are written as YYYYMMDD.
  // Exactly one request is made for the whole range.
  EXPECT_EQ(seen[0].target, "/q/d/l/?s=aapl.us&i=d&d1=20260201&d2=20260304");
  // A dot in a share-class symbol becomes a dash before the ".us" suffix.
  EXPECT_EQ(daily_csv_symbol("BRK.B"), "brk-b.us");
}

// One refused reply: name labels the generated test, reply is what the fake serves, and expected
// is the Problem the provider must report for it.
struct BadAnswer {
  const char *name;
  Reply reply;
  Problem expected;
};

// Makes gtest print only the case name when it shows a parameter, instead of the reply's bytes.
std::ostream &operator<<(std::ostream &os, const BadAnswer &c) { return os << c.name; }

// Wraps a daily fixture file as a 200 text/csv reply.
Reply csv(const std::string &fixture) { return {200, provider_fixture("stooq/" + fixture), "text/csv"}; }

class DailyCsvBadAnswers : public ::testing::TestWithParam<BadAnswer> {};

// The fake serves this case's reply on the daily route for aapl.us. The result must be a failure
// with the expected Problem and a non-empty detail. The Problems are compared as their names, so a
// mismatch prints readable names.
TEST_P(DailyCsvBadAnswers, AreRefusedWholeAndNamed) {
  FakeProvider fake;
  fake.set("daily", "aapl.us", GetParam().reply);
  auto p = daily_provider(fake, 700);
  auto r = p.daily("AAPL", day(2026, 1, 1), day(2026, 3, 4));
  ASSERT_FALSE(r.ok()) << "nothing of a bad answer may be used";
  EXPECT_EQ(problem_name(r.failure.problem), std::string(problem_name(GetParam().expected))) << r.failure.detail;
  EXPECT_FALSE(r.failure.detail.empty());
}

// The row of 2026-03-04 ("...,231.4,31200000") cut inside its close, with the same number of fields.
std::string cut_in_last_row() {
  // rfind finds the last ",231.4,", and the + 3 keeps ",23" of it. Appending ",312" turns
  // "...,228.8,231.4,31200000" into "...,228.8,23,312". The row still has every field and each is
  // numeric, so field counting and number parsing alone cannot refuse it.
  std::string body = provider_fixture("stooq/aapl.us.csv");
  // The cut falls inside the last row's close, so the body ends in the middle of that row.
  return body.substr(0, body.rfind(",231.4,") + 3) + ",312";
}

std::vector<BadAnswer> bad_daily_answers() {
  // Used both by the provider-level parameterized test and by the feed test further down, which
  // skips the NotFound entry. In these replies the fourth field delays the answer: 2500 ms against
  // the 700 ms timeout makes the hang case. The 302 must come back as BadAnswer because the
  // redirect is not followed. Both the 503 and the 500 HTML page count as Unavailable, while the
  // same HTML served with 200 is a BadAnswer.
  return {
        // A maintenance or sign-in page served with 200 instead of the file.
        BadAnswer{"html_error_page", {200, provider_fixture("stooq/error_page.html"), "text/html"}, Problem::BadAnswer},
        // The connection ended in the middle of a row.
        BadAnswer{"truncated", csv("truncated.csv"), Problem::BadAnswer},
        BadAnswer{"missing_field", csv("missing_field.csv"), Problem::BadAnswer},
        BadAnswer{"non_numeric_field", csv("non_numeric.csv"), Problem::BadAnswer},
        // A series is oldest first with every day once; anything else is not a series.
        BadAnswer{"dates_out_of_order", csv("out_of_order.csv"), Problem::BadAnswer},
        BadAnswer{"no_header", {200, "2026-03-04,1,2,0.5,1.5,100\n", "text/csv"}, Problem::BadAnswer},
        BadAnswer{"empty_body", {200, "", "text/csv"}, Problem::BadAnswer},
        BadAnswer{"unknown_symbol", csv("no_data.txt"), Problem::NotFound},
        BadAnswer{"daily_limit_used_up", csv("daily_limit.txt"), Problem::RateLimited},
        BadAnswer{"status_429", {429, "Too Many Requests", "text/plain", 0, "60"}, Problem::RateLimited},
        BadAnswer{"status_503", {503, "Service Unavailable", "text/plain"}, Problem::Unavailable},
        BadAnswer{"status_500_html", {500, provider_fixture("stooq/error_page.html"), "text/html"}, Problem::Unavailable},
        // An answer that does not come within the timeout.
        BadAnswer{"hang", {200, provider_fixture("stooq/aapl.us.csv"), "text/csv", 2500}, Problem::Unavailable},
        // A redirect is not followed (it could lead anywhere).
        BadAnswer{"redirect", {302, "", "text/plain"}, Problem::BadAnswer},
        BadAnswer{"cut_inside_the_last_row", {200, cut_in_last_row(), "text/csv"}, Problem::BadAnswer},
  };
}

// The generator turns each case name into the test name. gtest accepts only letters, digits and
// underscores there, which is why the names use underscores.
INSTANTIATE_TEST_SUITE_P(Answers, DailyCsvBadAnswers, ::testing::ValuesIn(bad_daily_answers()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------------
// The keyed REST provider

TEST(RestLiveProvider, ReadsEachKindAndSendsTheKeyOnlyInItsHeader) {
  FakeProvider fake;
  auto p = live_provider(fake);

  // The price and the previous close come straight from the quote fixture. time_ms is in
  // milliseconds, which is why 1772643540000 carries three extra zeros next to the second-based t
  // values in this file's inline quote bodies.
  auto q = p.quote("AAPL");
  ASSERT_TRUE(q.ok()) << q.failure.detail;
  EXPECT_DOUBLE_EQ(q.value->price, 231.4);
  EXPECT_DOUBLE_EQ(q.value->prev_close, 229.1);
  EXPECT_EQ(q.value->time_ms, 1772643540000);

  // Three consecutive weekdays, inclusive at both ends, give three bars.
  auto d = p.daily("AAPL", day(2026, 3, 2), day(2026, 3, 4));
  ASSERT_TRUE(d.ok()) << d.failure.detail;
  ASSERT_EQ(d.value->size(), 3u);
  EXPECT_EQ(d.value->front().day, day(2026, 3, 2)) << "daily bars are stamped at midnight UTC of their date";
  EXPECT_DOUBLE_EQ(d.value->back().c, 231.4);

  // Resolution 5 with a from/to range in Unix seconds. 78 bars is a 6.5 h session at 12
  // five-minute bars an hour; 30 bars is 150 minutes divided by 5.
  auto i = p.intraday("AAPL", 5, 1772400000, 1772643600);
  ASSERT_TRUE(i.ok()) << i.failure.detail;
  EXPECT_EQ(i.value->size(), 78u + 30u) << "a whole session of 5-minute bars and the first 150 minutes of the next";

  auto prof = p.profile("AAPL");
  ASSERT_TRUE(prof.ok());
  EXPECT_EQ(prof.value->name, "Apple Inc");
  EXPECT_EQ(prof.value->industry, "Technology");
  EXPECT_DOUBLE_EQ(*prof.value->shares_m, 14840.39);

  // The metrics map keeps only numeric values: a text field such as 52WeekHighDate is absent
  // rather than stored as zero.
  auto m = p.metrics("AAPL");
  ASSERT_TRUE(m.ok());
  EXPECT_DOUBLE_EQ(m.value->at("peTTM"), 31.02);
  EXPECT_EQ(m.value->count("52WeekHighDate"), 0u) << "texts are not figures";

  auto n = p.news("AAPL", day(2026, 2, 18), day(2026, 3, 4));
  ASSERT_TRUE(n.ok());
  ASSERT_EQ(n.value->size(), 2u);
  EXPECT_EQ(n.value->front().title, "Apple expands its services bundle") << "newest first";
  EXPECT_TRUE(n.value->back().image.empty());

  // An empty symbol asks for general market news instead of company news.
  auto g = p.news("", day(2026, 2, 18), day(2026, 3, 4));
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g.value->front().source, "MarketWatch");

  const auto seen = fake.seen();
  // One request per call, in call order: quote, daily, intraday, profile, metrics, company news,
  // general news. That order is why index 4 is the metric route and index 5 is company news.
  ASSERT_EQ(seen.size(), 7u);
  for (const auto &s : seen) {
    // token is the key the fake received in its header; every request must carry it and no address
    // may contain it.
    EXPECT_EQ(s.token, kKey) << s.target;
    EXPECT_EQ(s.target.find(kKey), std::string::npos) << "the key never goes into the address: " << s.target;
  }
  EXPECT_EQ(seen[4].target, "/api/v1/stock/metric?symbol=AAPL&metric=all");
  EXPECT_EQ(seen[5].target, "/api/v1/company-news?symbol=AAPL&from=2026-02-18&to=2026-03-04");
}

// route names the fake's route to override and also picks which provider method the test calls.
struct RestBadAnswer {
  const char *name;
  const char *route;
  Reply reply;
  Problem expected;
};

std::ostream &operator<<(std::ostream &os, const RestBadAnswer &c) { return os << c.name; }

// Wraps a REST fixture file as a reply with the given status, 200 by default.
Reply json_fixture(const std::string &name, int status = 200) { return {status, provider_fixture("finnhub/" + name)}; }

class RestBadAnswers : public ::testing::TestWithParam<RestBadAnswer> {};

// The case's reply overrides one route for AAPL. The matching method is called, and its success
// flag and failure are copied out so that one set of assertions covers every route.
TEST_P(RestBadAnswers, AreRefusedWholeAndNamed) {
  const auto &c = GetParam();
  FakeProvider fake;
  fake.set(c.route, "AAPL", c.reply);
  auto p = live_provider(fake, 700);
  const std::string route = c.route;
  Failure f;
  bool ok = false;
  // The cases below use only these four routes, so each case reaches one branch.
  if (route == "quote") {
    auto r = p.quote("AAPL");
    ok = r.ok();
    f = r.failure;
  } else if (route == "candle:D") {
    auto r = p.daily("AAPL", day(2026, 1, 1), day(2026, 3, 4));
    ok = r.ok();
    f = r.failure;
  } else if (route == "profile2") {
    auto r = p.profile("AAPL");
    ok = r.ok();
    f = r.failure;
  } else if (route == "company-news") {
    auto r = p.news("AAPL", day(2026, 2, 18), day(2026, 3, 4));
    ok = r.ok();
    f = r.failure;
  }
  ASSERT_FALSE(ok) << "nothing of a bad answer may be used";
  EXPECT_EQ(problem_name(f.problem), std::string(problem_name(c.expected))) << f.detail;
  // Even when the provider's text is copied into the detail, the key must not appear there.
  EXPECT_EQ(f.detail.find(kKey), std::string::npos);
}

// A quote with zeros for an unknown symbol and a candle reply of {"s":"no_data"} both mean
// NotFound. A quote body without "c" is a BadAnswer. A limit message is recognized even with
// status 200. A 401 wrong key and a 403 plan refusal are Refused. The 10,000-bracket body checks
// that deep nesting is refused as a BadAnswer instead of being parsed.
INSTANTIATE_TEST_SUITE_P(
    Answers, RestBadAnswers,
    ::testing::Values(
        RestBadAnswer{"quote_html_error_page", "quote", {200, provider_fixture("stooq/error_page.html"), "text/html"}, Problem::BadAnswer},
        RestBadAnswer{"quote_truncated", "quote", json_fixture("truncated.json"), Problem::BadAnswer},
        // The provider answers zeros for a symbol it does not know.
        RestBadAnswer{"quote_unknown_symbol", "quote", json_fixture("quote_unknown.json"), Problem::NotFound},
        RestBadAnswer{"quote_missing_price", "quote", {200, R"({"d":1,"dp":0.5,"pc":229.1,"t":1772643540})"}, Problem::BadAnswer},
        RestBadAnswer{"candles_list_shorter_than_t", "candle:D", json_fixture("candle_short_list.json"), Problem::BadAnswer},
        RestBadAnswer{"candles_non_numeric", "candle:D", json_fixture("candle_non_numeric.json"), Problem::BadAnswer},
        RestBadAnswer{"candles_out_of_order", "candle:D", json_fixture("candle_out_of_order.json"), Problem::BadAnswer},
        RestBadAnswer{"candles_no_data", "candle:D", {200, R"({"s":"no_data"})"}, Problem::NotFound},
        RestBadAnswer{"profile_unknown_symbol", "profile2", json_fixture("profile_unknown.json"), Problem::NotFound},
        RestBadAnswer{"news_item_without_headline", "company-news", json_fixture("news_missing_headline.json"), Problem::BadAnswer},
        RestBadAnswer{"status_429", "quote", {429, provider_fixture("finnhub/error_limit.json"), "application/json", 0, "30"}, Problem::RateLimited},
        RestBadAnswer{"limit_message_with_200", "quote", json_fixture("error_limit.json"), Problem::RateLimited},
        RestBadAnswer{"status_401_wrong_key", "quote", json_fixture("error_key.json", 401), Problem::Refused},
        RestBadAnswer{"status_403_not_in_plan", "candle:D", {403, R"({"error":"You don't have access to this resource."})"}, Problem::Refused},
        RestBadAnswer{"status_502", "quote", {502, "Bad Gateway", "text/plain"}, Problem::Unavailable},
        RestBadAnswer{"hang", "quote", {200, provider_fixture("finnhub/quote_aapl.json"), "application/json", 2500}, Problem::Unavailable},
        RestBadAnswer{"nested_too_deeply", "profile2", {200, std::string(5000, '[') + std::string(5000, ']')}, Problem::BadAnswer}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------------
// The HTTPS client

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in `dir`.
std::pair<std::string, std::string> self_signed_certificate(const std::filesystem::path &dir) {
  // A fresh P-256 EC key, used both as the certificate's public key and to sign it.
  EVP_PKEY *key = EVP_EC_gen("P-256");
  X509 *cert = X509_new();
  // Version value 2 is X.509 v3, which the extensions added below require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago to a day ahead, so small clock differences do not make it
  // not-yet-valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME *name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both this certificate, so the extensions are built for a self-signed
  // certificate.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signed with its own key using SHA-256.
  X509_sign(cert, key, EVP_sha256());
  const std::string cert_file = (dir / "provider.crt").string(), key_file = (dir / "provider.key").string();
  FILE *f = std::fopen(cert_file.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(key_file.c_str(), "w");
  // The key is written unencrypted, with no cipher and no passphrase, so the fake server can load
  // it without a prompt.
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  // The OpenSSL objects are freed once both PEM files exist; only the paths are returned.
  X509_free(cert);
  EVP_PKEY_free(key);
  return {cert_file, key_file};
}

TEST(ProviderHttps, ChecksCertificatesAndTrustsOnlyWhatItIsTold) {
  TempDir dir;
  const auto [cert, key] = self_signed_certificate(dir.path());
  // Given a certificate and key, the fake serves HTTPS with them.
  FakeProvider fake(std::make_pair(cert, key));
  const std::string url = fake.rest_base() + "/quote?symbol=AAPL";

  // The default fetcher trusts no authority that signed this certificate, so it fails with Tls
  // rather than with a general error.
  const HttpResult refused = fetcher()->get(url, {});
  EXPECT_EQ(refused.failure, HttpFailure::Tls) << "a certificate no trusted authority signed: " << refused.error;
  // failure_of maps the transport failure to Problem::Unavailable, and the detail names the
  // certificate so that the log says why.
  const auto f = failure_of(refused);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->problem, Problem::Unavailable);
  EXPECT_NE(f->detail.find("certificate"), std::string::npos) << f->detail;

  // The same request succeeds once the certificate file is passed as the authority to trust.
  const HttpResult trusted = fetcher(1500, 1u << 20, cert)->get(url, {});
  ASSERT_TRUE(trusted.ok()) << trusted.error;
  EXPECT_EQ(trusted.answer.status, 200);
  EXPECT_NE(trusted.answer.body.find("231.4"), std::string::npos);
}

TEST(ProviderHttps, RefusesAnswersLargerThanTheLimitAndAddressesOffThisMachineWithoutTls) {
  FakeProvider fake;
  fake.set("daily", "aapl.us", csv("aapl.us.csv"));
  // A 512-byte limit is smaller than the daily fixture, so the request fails with TooLarge.
  const HttpResult big = fetcher(1500, 512)->get(fake.daily_base() + "?s=aapl.us", {});
  EXPECT_EQ(big.failure, HttpFailure::TooLarge);
  // The body is dropped completely: nothing partial from an oversized reply is kept.
  EXPECT_TRUE(big.answer.body.empty());

  struct Case {
    const char *url;
    bool ok;
  };
  for (const Case &c : {Case{"https://finnhub.io/api/v1", true}, Case{"https://stooq.com/q/d/l/", true},
                        Case{"http://127.0.0.1:9/api", true}, Case{"http://localhost:9/", true}, Case{"http://[::1]:9/", true},
                        Case{"http://finnhub.io/api/v1", false}, // a key in the clear over the network
                        Case{"http://127.0.0.1.example.com/", false}, Case{"ftp://127.0.0.1/", false},
                        Case{"https://user:pw@finnhub.io/", false}, Case{"finnhub.io/api", false},
                        Case{"https://finnhub.io/a b", false}})
    EXPECT_EQ(acceptable_base_url(c.url), c.ok) << c.url;
}

// ---------------------------------------------------------------------------------------------
// The feed through the server

TestServerOptions with_providers(const FakeProvider &fake, std::vector<std::string> names) {
  // Server options wired to the fake. Both rate limits are 60000 a minute so that the limiter
  // never holds a request back in these tests, and the provider timeout is 700 ms.
  TestServerOptions o;
  MarketDataSettings &m = o.market_data;
  m.providers = std::move(names);
  m.live.base_url = fake.rest_base();
  m.live.key = kKey;
  m.live.requests_per_minute = 60000;
  m.daily.base_url = fake.daily_base();
  m.daily.requests_per_minute = 60000;
  m.timeout_ms = 700;
  m.feed.wait_ms = 5000;
  // With the universe walk off, the fake sees only the requests that the test's own calls cause,
  // which keeps the request counts exact.
  m.feed.walk_universe = false;
  return o;
}

// The daily bars of AAPL in the cache: how many, and the sum of their closes.
std::pair<int64_t, double> stored_daily(const TempDir &data) {
  // Opens the server's database in the data directory. The sum of closes is taken with the count,
  // so a changed value is detected even when the number of rows stays the same.
  orv::db::Connection conn(data.path() / "orvantide.db");
  auto st = conn.prepare("SELECT COUNT(*), SUM(close) FROM provider_daily WHERE symbol = 'AAPL'");
  st.step();
  return std::make_pair(st.get_int(0), st.get_double(1));
}

// The log lines of one kind ("provider.failed") in captured standard error.
std::vector<json> log_lines(const std::string &log, const std::string &msg) {
  // Splits the captured text on newlines, so a final piece with no newline is ignored. A line
  // matches when it contains the message in quotes, and each match is parsed as JSON, so every
  // matching line must be a JSON object.
  std::vector<json> out;
  for (size_t pos = 0, end; (end = log.find('\n', pos)) != std::string::npos; pos = end + 1)
    if (const std::string line = log.substr(pos, end - pos); line.find("\"" + msg + "\"") != std::string::npos)
      out.push_back(json::parse(line));
  return out;
}

// What the cache holds for AAPL before the request under test: nothing, an answer within the
// refresh interval, or one older than it.
enum class Cached { None, Fresh, Stale };

// One fallback scenario and its expected outcome: status, answering provider, stale flag, price,
// the number of quote requests and the text of the failure log.
struct OrderCase {
  const char *name;
  Cached cached;
  std::function<void(FakeProvider &)> provider; // the provider's state when asked
  bool simulate_unknown;
  int status;
  const char *source; // the answer's `provider`
  bool stale;
  double price;       // 0: the simulation's (anything but the provider's)
  int quote_requests; // made while answering; -1: not checked
  // What each failed answer's one log line says is served instead (nullptr: no answer failed).
  const char *serving = nullptr;
};

std::ostream &operator<<(std::ostream &os, const OrderCase &c) { return os << c.name; }

class FallbackOrder : public ::testing::TestWithParam<OrderCase> {};

// If a cached state is wanted, a first request fills the cache from the healthy fake, and for
// Stale the clock then moves 2 min past the 60 s refresh. The fake's state is set afterwards, and
// forget() clears the recorded requests so that only the request under test is counted.
TEST_P(FallbackOrder, FreshThenStaleMarkedThenSimulated) {
  const auto &c = GetParam();
  FakeProvider fake;
  auto options = with_providers(fake, {"finnhub"});
  options.market_data.feed.simulate_unknown = c.simulate_unknown;
  TestServer server(options);
  const std::string token = server.sign_in("order");
  if (c.cached != Cached::None) {
    const json first = server.get_json("/api/market/stocks/AAPL", token)[0];
    ASSERT_EQ(first["provider"], "finnhub");
    ASSERT_EQ(first["price"], 231.4);
    if (c.cached == Cached::Stale) server.clock().advance(2 * orv::kMsPerMinute); // older than the 60 s refresh
  }
  c.provider(fake);
  fake.forget();
  ::testing::internal::CaptureStderr();
  auto r = server.get("/api/market/stocks/AAPL", token);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r);
  const std::vector<json> failures = log_lines(log, "provider.failed");
  if (c.serving) {
    // Each failed upstream request must produce exactly one provider.failed line, so the count of
    // lines equals the count of requests the fake saw.
    EXPECT_EQ(failures.size(), fake.seen().size()) << "one line for each failed answer:\n" << log;
    for (const json &f : failures) EXPECT_NE(f["serving"].get<std::string>().find(c.serving), std::string::npos) << f.dump();
  } else {
    EXPECT_TRUE(failures.empty()) << log;
  }
  ASSERT_EQ(r->status, c.status) << r->body;
  if (c.quote_requests >= 0) {
    EXPECT_EQ(fake.count("quote"), static_cast<size_t>(c.quote_requests));
  }
  // A non-200 answer means the symbol is unknown. The list route must then drop AAPL and keep only
  // MSFT.
  if (c.status != 200) {
    const json list = server.get_json("/api/market/stocks?symbols=AAPL,MSFT", token);
    ASSERT_EQ(list.size(), 1u) << "a symbol no provider knows leaves the lists too";
    EXPECT_EQ(list[0]["symbol"], "MSFT");
    return;
  }
  const json rec = json::parse(r->body)[0];
  EXPECT_EQ(rec["provider"], c.source);
  // A price of 0 marks a simulated answer, which must differ from the provider's 231.4 rather than
  // equal some fixed value.
  if (c.price > 0) {
    EXPECT_EQ(rec["price"], c.price);
  } else {
    EXPECT_NE(rec["price"], 231.4);
  }
  // Simulated records carry no stale field, while provider records always carry stale and
  // fetchedAt.
  if (std::string(c.source) == "simulated") {
    EXPECT_FALSE(rec.contains("stale"));
  } else {
    EXPECT_EQ(rec["stale"], c.stale);
    EXPECT_TRUE(rec.contains("fetchedAt"));
  }
}

// Leaves the fake serving its stock fixtures.
void up(FakeProvider &) {}
// Every route answers 503.
void down(FakeProvider &f) { f.set_all({503, "Service Unavailable", "text/plain"}); }

// For a stale cache, a provider that is down, serves an error page, is rate limited or hangs past
// the 700 ms timeout still gets the cached 231.4 marked stale, with one log line per failure. With
// nothing cached, a failure falls to the simulation. An unknown symbol is 404 unless
// simulate_unknown is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackOrder,
    ::testing::Values(
        OrderCase{"nothing_cached_provider_up", Cached::None, up, false, 200, "finnhub", false, 231.4, 1},
        // A fresh answer is served without asking again, even while the provider is down.
        OrderCase{"fresh_cache_provider_down", Cached::Fresh, down, false, 200, "finnhub", false, 231.4, 0},
        OrderCase{"stale_cache_provider_up", Cached::Stale,
                  [](FakeProvider &f) {
                    // The t value here is 120 s after the 1772643540 used by the other quote
                    // bodies, matching the 2-minute clock advance in the stale cases.
                    f.set("quote", "AAPL", {200, R"({"c":240.25,"d":11.15,"dp":4.87,"h":241,"l":228.8,"o":229.5,"pc":229.1,"t":1772643660})"});
                  },
                  false, 200, "finnhub", false, 240.25, 1},
        OrderCase{"stale_cache_provider_down", Cached::Stale, down, false, 200, "finnhub", true, 231.4, 1, "the cached data"},
        OrderCase{"stale_cache_error_page", Cached::Stale,
                  [](FakeProvider &f) { f.set_all({200, provider_fixture("stooq/error_page.html"), "text/html"}); },
                  false, 200, "finnhub", true, 231.4, 1, "the cached data"},
        OrderCase{"stale_cache_rate_limited", Cached::Stale,
                  [](FakeProvider &f) { f.set_all({429, provider_fixture("finnhub/error_limit.json"), "application/json", 0, "60"}); },
                  false, 200, "finnhub", true, 231.4, 1, "the cached data"},
        OrderCase{"stale_cache_provider_hangs", Cached::Stale,
                  [](FakeProvider &f) { f.set_all({200, provider_fixture("finnhub/quote_aapl.json"), "application/json", 3000}); },
                  false, 200, "finnhub", true, 231.4, -1, "the cached data"},
        OrderCase{"nothing_cached_provider_down", Cached::None, down, false, 200, "simulated", false, 0, 1, "the simulation"},
        OrderCase{"unknown_symbol", Cached::None,
                  [](FakeProvider &f) {
                    // Both the quote and the daily candle must say unknown for the symbol to be
                    // reported NotFound.
                    f.set("quote", "AAPL", json_fixture("quote_unknown.json"));
                    f.set("candle:D", "AAPL", {200, R"({"s":"no_data"})"});
                  },
                  false, 404, "", false, 0, 1},
        OrderCase{"unknown_symbol_simulated_when_asked", Cached::None,
                  [](FakeProvider &f) {
                    f.set("quote", "AAPL", json_fixture("quote_unknown.json"));
                    f.set("candle:D", "AAPL", {200, R"({"s":"no_data"})"});
                  },
                  true, 200, "simulated", false, 0, 1}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(ProviderFeed, ServesEveryKindFromTheProvidersThatHaveIt) {
  // With daily candles refused by the keyed provider, the daily download is the only source of
  // month bars.
  FakeProvider fake;
  // The keyed provider's plan has no daily bars: they come from the daily download instead.
  fake.set("candle:D", "AAPL", {403, R"({"error":"You don't have access to this resource."})"});
  TestServer server(with_providers(fake, {"finnhub", "stooq"}));
  const std::string token = server.sign_in("kinds");

  const json month = server.get_json("/api/market/candles/AAPL?timeframe=1M", token);
  EXPECT_EQ(month["provider"], "stooq");
  EXPECT_EQ(month["stale"], false);
  // Twenty bars for the 1M view. The last close is the live quote price, and the bar before it,
  // 229.1, matches the quote's previous close.
  ASSERT_EQ(month["c"].size(), 20u) << "the trading days from 2026-02-04 to 2026-03-04";
  EXPECT_EQ(month["c"].back(), 231.4) << "the current session's bar ends at the live price";
  EXPECT_EQ(month["c"][month["c"].size() - 2], 229.1);
  // The month view costs exactly one daily download.
  EXPECT_EQ(fake.count("daily"), 1u);

  const json day = server.get_json("/api/market/candles/AAPL?timeframe=1D", token);
  EXPECT_EQ(day["provider"], "finnhub");
  EXPECT_EQ(day["resolution"], "5");
  // The 1D view uses 5-minute intraday bars from the keyed provider; 30 bars cover 150 minutes.
  ASSERT_EQ(day["t"].size(), 30u) << "the 5-minute bars of the running session, to 12:00";
  EXPECT_EQ(day["c"].back(), 231.4);

  const json f = server.get_json("/api/market/fundamentals/AAPL", token)["data"];
  EXPECT_EQ(f["provider"], "finnhub");
  EXPECT_EQ(f["name"], "Apple Inc");
  EXPECT_EQ(f["valuation"]["peRatio"], 31.02);
  EXPECT_EQ(f["priceStats"]["eps"], 7.46);
  EXPECT_EQ(f["priceStats"]["current"], 231.4);
  EXPECT_EQ(f["profitability"]["roe"], 151.9);
  // Market cap is shares in millions times price: 14840.39 × 231.4 ≈ 3,434,066.25.
  EXPECT_NEAR(f["marketCap"].get<double>(), 14840.39 * 231.4, 0.01) << "shares outstanding times the price";

  const json news = server.get_json("/api/market/news/AAPL", token)["data"];
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(news[0]["title"], "Apple expands its services bundle");
  EXPECT_EQ(news[0]["source"], "Reuters");
  EXPECT_EQ(news[0]["provider"], "finnhub");
  EXPECT_EQ(news[0]["image"], "https://images.example.com/a.jpg");
  const json general = server.get_json("/api/market/news", token)["data"][0];
  EXPECT_EQ(general["title"], "Stocks edge higher as yields ease");
  EXPECT_EQ(general["provider"], "finnhub");

  // A symbol outside the universe that the provider knows becomes a stock; one it does not know
  // stays unknown.
  fake.set("quote", "ZZZT", {200, R"({"c":12.5,"d":0.5,"dp":4.17,"h":12.6,"l":11.9,"o":12,"pc":12,"t":1772643540})"});
  fake.set("profile2", "ZZZT", {200, R"({"name":"Zed Test Corp","ticker":"ZZZT","finnhubIndustry":"Media","shareOutstanding":10})"});
  const json zed = server.get_json("/api/market/stocks/ZZZT", token)[0];
  EXPECT_EQ(zed["price"], 12.5);
  EXPECT_EQ(zed["provider"], "finnhub");
  const json zed_f = server.get_json("/api/market/fundamentals/ZZZT", token)["data"];
  EXPECT_EQ(zed_f["name"], "Zed Test Corp");
  // This is the ZZZT market cap of 10 × 12.5.
  EXPECT_EQ(zed_f["marketCap"], 125);
  // A symbol outside the universe that the fake has no answer for stays a 404.
  EXPECT_EQ(server.get("/api/market/stocks/NOPEX", token)->status, 404);
}

TEST(ProviderFeed, EveryBadDailyAnswerIsOneLogLineAndLeavesTheStoredSeriesAsItWas) {
  TempDir data;
  FakeProvider fake;
  // The server keeps its database in this directory, where stored_daily can read it.
  TestServer server(with_providers(fake, {"stooq"}), data.path());
  const std::string token = server.sign_in("bad");
  const json first = server.get_json("/api/market/candles/AAPL?timeframe=3M", token);
  ASSERT_EQ(first["provider"], "stooq");
  const auto stored = stored_daily(data);
  // The 3M request stores all 42 rows of the download, the reference that every bad answer below
  // must leave unchanged.
  ASSERT_EQ(stored.first, 42);
  for (const BadAnswer &bad : bad_daily_answers()) {
    // NotFound is skipped because it is not a failure of a known series and would not be served
    // from the cache.
    if (bad.expected == Problem::NotFound) continue; // not a fault: the symbol is not the provider's
    SCOPED_TRACE(bad.name);
    // 5 h is 18,000,000 ms, enough to make the daily series due for a refresh again on every pass.
    server.clock().advance(5 * 3'600'000); // older than the daily refresh, past any pause
    fake.set("daily", "aapl.us", bad.reply);
    fake.forget();
    ::testing::internal::CaptureStderr();
    const json now = server.get_json("/api/market/candles/AAPL?timeframe=3M", token);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Each bad answer costs exactly one request and produces one log line that names the Problem
    // and says the cached data is served.
    ASSERT_EQ(fake.seen().size(), 1u);
    const auto failures = log_lines(log, "provider.failed");
    ASSERT_EQ(failures.size(), 1u) << log;
    EXPECT_EQ(failures[0]["problem"], problem_name(bad.expected));
    EXPECT_NE(failures[0]["serving"].get<std::string>().find("the cached data"), std::string::npos);
    EXPECT_EQ(now["provider"], "stooq");
    EXPECT_EQ(now["stale"], true);
    EXPECT_EQ(now["c"].back(), 231.4);
    // The stored rows, both count and sum of closes, stay identical after every refused answer.
    EXPECT_EQ(stored_daily(data), stored);
  }
}

TEST(ProviderFeed, ARestartServesTheCacheMarkedStaleAndABadAnswerNeverReachesIt) {
  TempDir data;
  // Reads the database from outside either server, so the same check applies before and after the
  // restart.
  const auto daily_rows = [&] { return stored_daily(data); };
  std::pair<int64_t, double> stored;
  {
    FakeProvider fake;
    TestServer server(with_providers(fake, {"finnhub", "stooq"}), data.path());
    const std::string token = server.sign_in("restart");
    // Daily candles are refused by the keyed provider, so the download stores the series; the
    // fundamentals call caches the profile for after the restart.
    fake.set("candle:D", "AAPL", {403, R"({"error":"You don't have access to this resource."})"});
    ASSERT_EQ(server.get_json("/api/market/candles/AAPL?timeframe=1M", token)["provider"], "stooq");
    ASSERT_EQ(server.get_json("/api/market/fundamentals/AAPL", token)["data"]["provider"], "finnhub");
    stored = daily_rows();
    ASSERT_EQ(stored.first, 42) << "every row of the download";

    // Five hours on, the daily series is stale; the download breaks off in the middle of a row.
    server.clock().advance(5 * 3'600'000);
    fake.set("daily", "aapl.us", csv("truncated.csv"));
    const json later = server.get_json("/api/market/candles/AAPL?timeframe=1M", token);
    EXPECT_EQ(later["provider"], "stooq");
    EXPECT_EQ(later["stale"], true);
    EXPECT_EQ(daily_rows(), stored) << "nothing of the cut-off answer is stored";
  }
  // The provider is gone; the server starts again on the same data at noon the next day.
  FakeProvider gone;
  TestServerOptions options = with_providers(gone, {"finnhub", "stooq"});
  // Starts the second server at noon on the following day, so every cached entry is past its
  // refresh.
  options.start_ms = kMarketOpenNoon + orv::kMsPerDay;
  options.market_data.live.base_url = "http://127.0.0.1:9/api/v1"; // nothing listens there
  options.market_data.daily.base_url = "http://127.0.0.1:9/q/d/l/";
  TestServer again(options, data.path());
  const std::string token = again.sign_in("restart");
  // With nothing reachable, the quote, the month series and the profile all come from the
  // database, and the quote and series are marked stale.
  const json rec = again.get_json("/api/market/stocks/AAPL", token)[0];
  EXPECT_EQ(rec["provider"], "finnhub");
  EXPECT_EQ(rec["price"], 231.4);
  EXPECT_EQ(rec["stale"], true);
  const json month = again.get_json("/api/market/candles/AAPL?timeframe=1M", token);
  EXPECT_EQ(month["provider"], "stooq");
  EXPECT_EQ(month["c"].back(), 231.4);
  EXPECT_EQ(again.get_json("/api/market/fundamentals/AAPL", token)["data"]["name"], "Apple Inc");
  // The truncated download from before the restart never replaced the stored rows.
  EXPECT_EQ(daily_rows(), stored);
}

TEST(ProviderFeed, NeverLogsOrAnswersTheApiKey) {
  FakeProvider fake;
  // A provider that echoes the key it was sent in its error text.
  fake.set_all({401, std::string(R"({"error":"Invalid API key )") + kKey + R"("})"});
  TestServer server(with_providers(fake, {"finnhub"}));
  const std::string token = server.sign_in("secret");
  ::testing::internal::CaptureStderr();
  std::string answers;
  // Every kind of request fails upstream with Refused, yet each is still answered 200 from the
  // simulation.
  for (const char *path : {"/api/market/stocks/AAPL", "/api/market/candles/AAPL?timeframe=1D",
                           "/api/market/fundamentals/AAPL", "/api/market/news/AAPL", "/api/market/news"}) {
    auto r = server.get(path, token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path << " is served by the simulation";
    answers += r->body;
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The refusal is logged with the echoed key replaced by "[key]", and the key appears nowhere in
  // the log, the answers or the request targets.
  EXPECT_NE(log.find("provider.refused"), std::string::npos) << log;
  EXPECT_NE(log.find("[key]"), std::string::npos) << "the echoed key is blanked out: " << log;
  EXPECT_EQ(log.find(kKey), std::string::npos) << log;
  EXPECT_EQ(answers.find(kKey), std::string::npos);
  // The provider's own error text is kept out of the answer bodies as well.
  EXPECT_EQ(answers.find("Invalid API key"), std::string::npos) << "a provider's error texts stay in the log";
  for (const auto &s : fake.seen()) EXPECT_EQ(s.target.find(kKey), std::string::npos) << s.target;
}

TEST(ProviderFeed, KeepsToTheProvidersRateLimit) {
  FakeProvider fake;
  auto options = with_providers(fake, {"finnhub"});
  // Sixty a minute is one request a second, with five saved up for a burst.
  options.market_data.live.requests_per_minute = 60; // one a second, five saved up
  options.market_data.feed.wait_ms = 100;
  TestServer server(options);
  const std::string token = server.sign_in("rate");
  const auto start = std::chrono::steady_clock::now();
  for (const char *s : {"AAPL", "MSFT", "NVDA", "GOOGL", "AMZN", "META", "TSLA", "AVGO", "JPM", "GS", "BAC", "V"})
    server.get(std::string("/api/market/stocks/") + s, token);
  // After the twelve requests, a 1.5 s wait lets further refilled requests go out before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const size_t made = fake.seen().size();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(made, 5u) << "the saved-up requests go out at once";
  // At most the five saved-up requests plus one per elapsed second, with one more for timing
  // slack. With 2.0 s elapsed, for example, at most 8 requests may have been made.
  EXPECT_LE(static_cast<double>(made), 5 + elapsed + 1) << made << " requests in " << elapsed << " s";
}

TEST(ProviderFeed, TheBackgroundWalkFillsTheStockListWithWhatTheProviderKnows) {
  FakeProvider fake;
  // Only AAPL, from the stock fixture, and MSFT, from this reply, are known to the fake.
  fake.set("quote", "MSFT", {200, R"({"c":410.2,"d":-1.8,"dp":-0.44,"h":413,"l":409.5,"o":412,"pc":412,"t":1772643540})"});
  auto options = with_providers(fake, {"finnhub"});
  options.market_data.feed.walk_universe = true;
  TestServer server(options);
  const std::string token = server.sign_in("walk");
  json list;
  // Polls at most 600 times, 100 ms apart, about 60 s in all, until the walk has found both known
  // symbols.
  for (int i = 0; i < 600; ++i) {
    list = server.get_json("/api/market/stocks", token);
    if (list.size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(list.size(), 2u) << "every symbol the provider does not know is left out";
  std::map<std::string, json> by_symbol;
  for (const json &r : list) by_symbol[r["symbol"]] = r;
  EXPECT_EQ(by_symbol["AAPL"]["price"], 231.4);
  EXPECT_EQ(by_symbol["MSFT"]["price"], 410.2);
  EXPECT_EQ(by_symbol["MSFT"]["provider"], "finnhub");
  // The snapshot holds the same two stocks, each marked as coming from the keyed provider.
  const json snapshot = server.get_json("/api/market/snapshot", token);
  EXPECT_EQ(snapshot["provider"], "finnhub");
  ASSERT_EQ(snapshot["stocks"].size(), 2u);
  for (const json &r : snapshot["stocks"]) EXPECT_EQ(r["provider"], "finnhub") << r.dump();
}

// ---------------------------------------------------------------------------------------------
// Settings

struct SettingCase {
  // Environment variables set for one case. error is a fragment the error message must contain, or
  // nullptr when the settings must be accepted.
  std::vector<std::pair<const char *, const char *>> env;
  const char *error; // a part of the message; nullptr when the settings are fine
  // When they are: the providers asked, in order ("": the simulated market alone), and whether a
  // symbol no provider knows is simulated.
  const char *providers = "";
  bool simulate_unknown = false;
};

TEST(ProviderSettings, AreCheckedAtStartWithoutRepeatingKeys) {
  // Every variable any case sets; all are cleared before each case so no value carries over from
  // the one before.
  const char *const names[] = {"ORVANTIDE_MARKET_PROVIDER", "ORVANTIDE_FINNHUB_KEY", "ORVANTIDE_FINNHUB_URL",
                               "ORVANTIDE_STOOQ_URL", "ORVANTIDE_PROVIDER_FALLBACK", "ORVANTIDE_PROVIDER_QUOTE_REFRESH",
                               "ORVANTIDE_PROVIDER_CA_FILE"};
  // Names are trimmed and deduplicated in first-seen order, so "stooq,finnhub,stooq" gives
  // "stooq,finnhub". The fallback value is matched without regard to case. finnhub without a key,
  // a key containing a space, and an http URL off loopback are all refused.
  const SettingCase cases[] = {
      {{}, nullptr}, // offline by default
      {{{"ORVANTIDE_MARKET_PROVIDER", "simulated"}}, nullptr},
      {{{"ORVANTIDE_MARKET_PROVIDER", "stooq"}, {"ORVANTIDE_PROVIDER_FALLBACK", "Simulated"}}, nullptr, "stooq", true},
      {{{"ORVANTIDE_MARKET_PROVIDER", "finnhub, stooq"}, {"ORVANTIDE_FINNHUB_KEY", "abc123"}}, nullptr, "finnhub,stooq"},
      {{{"ORVANTIDE_MARKET_PROVIDER", "stooq,finnhub,stooq"}, {"ORVANTIDE_FINNHUB_KEY", "abc123"}, {"ORVANTIDE_PROVIDER_FALLBACK", "none"}},
       nullptr, "stooq,finnhub"},
      {{{"ORVANTIDE_MARKET_PROVIDER", "yahoo"}}, "ORVANTIDE_MARKET_PROVIDER"},
      {{{"ORVANTIDE_MARKET_PROVIDER", "finnhub"}}, "ORVANTIDE_FINNHUB_KEY"},
      {{{"ORVANTIDE_MARKET_PROVIDER", "finnhub"}, {"ORVANTIDE_FINNHUB_KEY", "abc 123"}}, "visible ASCII"},
      {{{"ORVANTIDE_FINNHUB_URL", "http://finnhub.io/api/v1?token=abc123"}}, "ORVANTIDE_FINNHUB_URL"},
      {{{"ORVANTIDE_STOOQ_URL", "ftp://stooq.com/"}}, "ORVANTIDE_STOOQ_URL"},
      {{{"ORVANTIDE_PROVIDER_FALLBACK", "sometimes"}}, "ORVANTIDE_PROVIDER_FALLBACK"},
      {{{"ORVANTIDE_PROVIDER_QUOTE_REFRESH", "0"}}, "ORVANTIDE_PROVIDER_QUOTE_REFRESH"},
      {{{"ORVANTIDE_PROVIDER_CA_FILE", "/nonexistent/ca.pem"}}, "ORVANTIDE_PROVIDER_CA_FILE"},
  };
  TempDir home;
  // Points XDG_DATA_HOME at a temporary directory, so any path the settings derive from it lies
  // there.
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  for (const auto &c : cases) {
    for (const char *n : names) unsetenv(n);
    std::string described;
    for (auto [k, v] : c.env) {
      setenv(k, v, 1);
      described += std::string(k) + "=" + v + " ";
    }
    try {
      // A throw is expected to be std::invalid_argument; an accepted case is checked for the
      // providers asked and the fallback.
      const orv::Settings s = orv::settings_from_environment();
      EXPECT_EQ(c.error, nullptr) << described << "was accepted";
      std::string asked;
      for (const auto &p : s.server.market_data.providers) asked += (asked.empty() ? "" : ",") + p;
      EXPECT_EQ(asked, c.providers) << described;
      EXPECT_EQ(s.server.market_data.feed.simulate_unknown, c.simulate_unknown) << described;
    } catch (const std::invalid_argument &e) {
      ASSERT_NE(c.error, nullptr) << described << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      // The keys used here contain "abc", and no error message may repeat them, including the one
      // given in a URL query.
      EXPECT_EQ(std::string(e.what()).find("abc"), std::string::npos) << "a key is never repeated: " << e.what();
    }
  }
  // Clears the variables again so the following tests start without them.
  for (const char *n : names) unsetenv(n);
}

} // namespace
