/*
 * Tests the embedded asset table against a fixture table and the fixture files on disk. resolve
 * maps a request path to a table entry by percent-decoding, dropping a query and one trailing
 * slash, and trying ".html" and "/index.html" suffixes, with the index page as the last resort.
 * serve decompresses an entry and picks its MIME type. mime_type_for and percent_decode are also
 * checked on their own. ORVANTIDE_FIXTURE_DIST names the directory whose files every served body
 * must equal byte for byte.
 */
#include "core/assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace orvantide::generated {
extern const AssetEntry kFixtureAssets[];
extern const std::size_t kFixtureAssetsCount;
}  // namespace orvantide::generated

namespace orvantide {
namespace {

// Wraps the whole fixture array. Each test builds its own table from it, so no state carries from
// one test to the next.
AssetTable fixture() { return AssetTable({generated::kFixtureAssets, generated::kFixtureAssetsCount}); }

// Reads in binary mode so the bytes compare exactly with a served body. A file that fails to open
// yields an empty string rather than an error, so a wrong name shows up as a body mismatch.
std::string on_disk(const std::string& rel) {
  std::ifstream in(std::string(ORVANTIDE_FIXTURE_DIST) + "/" + rel, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct LookupCase {
  std::string request;
  std::string expected_key;
};

class AssetLookup : public ::testing::TestWithParam<LookupCase> {};

// Every request in both suites must resolve to some entry, so the returned key alone shows which
// fallback applied.
TEST_P(AssetLookup, ResolvesToTableEntryOrIndex) {
  const auto table = fixture();
  const AssetEntry* hit = table.resolve(GetParam().request);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->path, GetParam().expected_key);
}

// Covers each fallback: exact key, name plus ".html", name plus "/index.html", and the index for
// anything else, such as client-side routes. Decoding happens before lookup, so "%2F" becomes a
// real slash in the key. Parameter names use the index because gtest allows only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Fallbacks, AssetLookup,
    ::testing::Values(
        LookupCase{"/", "/index.html"},                          // bare origin
        LookupCase{"", "/index.html"},                           // empty path
        LookupCase{"/index.html", "/index.html"},                // exact
        LookupCase{"/about", "/about.html"},                     // name + ".html"
        LookupCase{"/about/", "/about.html"},                    // one trailing slash removed
        LookupCase{"/docs", "/docs/index.html"},                 // name + "/index.html"
        LookupCase{"/docs/", "/docs/index.html"},                //
        LookupCase{"/assets/app.js", "/assets/app.js"},          //
        LookupCase{"/assets/app.js/", "/assets/app.js"},         //
        LookupCase{"/logo.png", "/logo.png"},                    //
        LookupCase{"/with%20space.txt", "/with space.txt"},      // percent-decoded
        LookupCase{"/assets/app%2Ejs", "/assets/app.js"},        //
        LookupCase{"/assets%2Fapp.js", "/assets/app.js"},        // an encoded slash is only a table key
        LookupCase{"/assets/app.js?v=3", "/assets/app.js"},      // query is not part of the name
        LookupCase{"/dashboard", "/index.html"},                 // client routes: index fallback
        LookupCase{"/stocks/AAPL", "/index.html"},               //
        LookupCase{"/stocks/AAPL/", "/index.html"}),             //
    [](const auto& p) { return "case" + std::to_string(p.index); });

// Traversal sequences (literal or percent-encoded), NUL bytes, broken or doubled escapes, invalid
// UTF-8, empty segments and 100000-character paths must all land on the index. "/not_in_table.txt"
// exists on disk, which shows that only the table is consulted. The explicit length 11 keeps the
// embedded NUL that a plain literal would cut off ("/logo.png" is 9 characters, plus the NUL and
// "x").
INSTANTIATE_TEST_SUITE_P(
    HostileInputs, AssetLookup,
    ::testing::Values(
        LookupCase{"/../../etc/passwd", "/index.html"},
        LookupCase{"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
        LookupCase{"/..%2F..%2Fetc%2Fpasswd", "/index.html"},
        LookupCase{"/etc/passwd", "/index.html"},
        LookupCase{"/not_in_table.txt", "/index.html"},          // on disk beside the fixture, not in the table
        LookupCase{"/%00", "/index.html"},
        LookupCase{"/index.html%00.png", "/index.html"},
        LookupCase{std::string("/logo.png\0x", 11), "/index.html"},
        LookupCase{"/%", "/index.html"},
        LookupCase{"/%4", "/index.html"},
        LookupCase{"/%zz", "/index.html"},
        LookupCase{"/%%32%65", "/index.html"},
        LookupCase{"/%E2%82", "/index.html"},                    // broken UTF-8
        LookupCase{"//", "/index.html"},
        LookupCase{"/assets//", "/index.html"},
        LookupCase{std::string(100000, '/'), "/index.html"},
        LookupCase{"/" + std::string(100000, 'a'), "/index.html"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// Each served body is compared with its source file, and SCOPED_TRACE tags failures with the
// request. "/stocks/AAPL" gets the index body. "/sniffed" has no extension, so its type comes from
// its bytes, while "/no_extension" falls to application/octet-stream.
TEST(AssetTable, ServesTheOriginalBytesWithTheirTypes) {
  const auto table = fixture();
  const struct {
    const char* request;
    const char* file;
    const char* mime;
  } cases[] = {
      {"/", "index.html", "text/html"},
      {"/stocks/AAPL", "index.html", "text/html"},
      {"/assets/app.js", "assets/app.js", "text/javascript"},
      {"/assets/app.css", "assets/app.css", "text/css"},
      {"/logo.png", "logo.png", "image/png"},
      {"/with%20space.txt", "with space.txt", "text/plain"},
      {"/sniffed", "sniffed", "image/png"},               // no extension: the bytes tell
      {"/no_extension", "no_extension", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = table.serve(c.request);
    ASSERT_TRUE(served.ok()) << served.error();
    const std::string expected = on_disk(c.file);
    EXPECT_EQ(std::string(served.value().body.begin(), served.value().body.end()), expected);
    EXPECT_EQ(served.value().mime, c.mime);
  }
}

// The first fixture entry is asserted not to be the index, so this one-entry table has no
// fallback: an unknown path yields nullptr and a failed serve. An empty table fails even for "/".
TEST(AssetTable, WithoutAnIndexUnknownPathsAreNotFound) {
  const AssetEntry only_js[] = {generated::kFixtureAssets[0]};
  ASSERT_NE(only_js[0].path, "/index.html");
  AssetTable table(only_js);
  EXPECT_EQ(table.resolve("/missing"), nullptr);
  EXPECT_FALSE(table.serve("/missing").ok());
  AssetTable empty({});
  EXPECT_FALSE(empty.serve("/").ok());
}

TEST(AssetTable, CorruptEntriesFailWithoutCrashing) {
  static const unsigned char garbage[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
  // Entries are brace-initialised as path, compressed bytes, compressed size, then decoded size,
  // the same order the second case fills from real. Bytes that do not decompress must make serve
  // fail rather than crash.
  const AssetEntry broken[] = {{"/index.html", garbage, sizeof garbage, 100}};
  AssetTable table(broken);
  EXPECT_FALSE(table.serve("/").ok());

  // A valid stream whose table size is wrong is refused too.
  const AssetEntry* real = fixture().find("/index.html");
  ASSERT_NE(real, nullptr);
  // The stream is genuine but the recorded size is 5 more than the real one, and serve must still
  // refuse it.
  const AssetEntry wrong_size[] = {{"/index.html", real->data, real->compressed_size, real->size + 5}};
  EXPECT_FALSE(AssetTable(wrong_size).serve("/").ok());
}

// Empty bytes are passed, so only the name decides. Matching ignores case (".JPEG"), uses the last
// extension (".js.map" is JSON), and ignores a dot in a directory name ("dir.v2").
TEST(Mime, StandardTypesByExtension) {
  const struct {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/a.html", "text/html"},       {"/a.js", "text/javascript"},     {"/a.css", "text/css"},
      {"/a.png", "image/png"},        {"/a.jpg", "image/jpeg"},         {"/a.JPEG", "image/jpeg"},
      {"/a.svg", "image/svg+xml"},    {"/a.json", "application/json"},  {"/a.woff2", "font/woff2"},
      {"/a.woff", "font/woff"},       {"/a.ttf", "font/ttf"},           {"/a.ico", "image/vnd.microsoft.icon"},
      {"/a.webp", "image/webp"},      {"/a.txt", "text/plain"},         {"/a.wasm", "application/wasm"},
      {"/a.js.map", "application/json"}, {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path, {}), c.mime) << c.path;
}

// With no extension the leading bytes decide, and whitespace before "<!DOCTYPE html>" is skipped.
TEST(Mime, SniffsWhenTheNameSaysNothing) {
  const std::string html = "  \n<!DOCTYPE html><html>";
  EXPECT_EQ(mime_type_for("/page", {reinterpret_cast<const unsigned char*>(html.data()), html.size()}), "text/html");
  const unsigned char jpeg[] = {0xff, 0xd8, 0xff, 0xe0};
  EXPECT_EQ(mime_type_for("/photo", jpeg), "image/jpeg");
}

// Valid escapes decode, "%2F" to "/" and "%00" to a NUL kept in the output, hence the length-3
// string. A lone "%", a one-digit "%4" and a non-hex "%zz" stay as written, and a valid escape
// right after a broken one still decodes.
TEST(PercentDecode, DecodesValidEscapesAndKeepsBrokenOnes) {
  EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
  EXPECT_EQ(percent_decode("%"), "%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
  EXPECT_EQ(percent_decode("x%00y"), std::string("x\0y", 3));
}

}  // namespace
}  // namespace orvantide
