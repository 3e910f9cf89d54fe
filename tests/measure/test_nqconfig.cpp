// The server configuration at /.well-known/nq: one valid document, and one row per rule broken.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

#include "measure/nqconfig.h"

using namespace Qt::StringLiterals;

namespace {

using Rule = qv::NqError::Rule;

// Three URLs on one host; the valid rows expect exactly these back from the parsed config, and the
// no_version and version_twice rows splice them in directly.
const QByteArray kUrls =
    R"("urls": {"large_download_url": "https://nq.example.jp/large", "small_download_url": "https://nq.example.jp/small",
        "upload_url": "https://nq.example.jp/upload"})";

// The version goes in unquoted, so "1" yields a number and "\"1\"" a string; extra is pasted
// inside the object before its closing brace and must bring its own leading comma. For example,
// doc("2") gives {"version": 2, "urls": {...}}.
QByteArray doc(const QByteArray& version, const QByteArray& urls = kUrls, const QByteArray& extra = {}) {
  return "{\"version\": " + version + ", " + urls + extra + "}";
}

struct Row {
  std::string name;
  QByteArray json;
  std::optional<Rule> rule;  // none: valid
  // A null QString (the {} rows) leaves the detail unchecked; a given text must match the error's
  // detail exactly.
  QString detail;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class NqConfigRules : public testing::TestWithParam<Row> {};

// A valid row must yield all three URLs unchanged, while a broken row must yield no config, an
// error, and the row's rule.
TEST_P(NqConfigRules, ReadStrictly) {
  const qv::NqParse got = qv::parseNqConfig(GetParam().json);
  if (!GetParam().rule) {
    // If a valid row fails, the streamed detail names the rule the parser applied.
    ASSERT_TRUE(got.config) << (got.error ? got.error->detail.toStdString() : "");
    EXPECT_EQ(got.config->largeUrl, u"https://nq.example.jp/large");
    EXPECT_EQ(got.config->smallUrl, u"https://nq.example.jp/small");
    EXPECT_EQ(got.config->uploadUrl, u"https://nq.example.jp/upload");
    return;
  }
  // A failed parse must leave config empty, not a partial config beside the error.
  ASSERT_FALSE(got.config);
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->rule, *GetParam().rule);
  if (!GetParam().detail.isNull()) EXPECT_EQ(got.error->detail, GetParam().detail);
}

// truncated chops both closing braces, so the JSON never ends. ports_differ shows a port change
// alone counts as HostsDiffer. For version_text, the detail keeps the quotes as written. For
// UrlMissing, UrlInvalid and FieldTwice, the detail names the key, whether it sits at the top
// level or inside urls.
INSTANTIATE_TEST_SUITE_P(
    Rows, NqConfigRules,
    testing::Values(
        Row{"valid", doc("1"), std::nullopt, {}},
        Row{"valid_with_endpoint", doc("1", kUrls, R"(, "test_endpoint": "host12.example.jp")"), std::nullopt, {}},
        Row{"empty", "", Rule::NotJson, {}}, Row{"html", "<html>404</html>", Rule::NotJson, {}},
        Row{"truncated", doc("1").chopped(2), Rule::NotJson, {}}, Row{"array", "[1]", Rule::NotObject, {}},
        Row{"no_version", "{" + kUrls + "}", Rule::VersionMissing, {}},
        Row{"version_2", doc("2"), Rule::VersionUnknown, u"2"_s},
        Row{"version_text", doc("\"1\""), Rule::VersionUnknown, u"\"1\""_s},
        Row{"no_urls", "{\"version\": 1}", Rule::UrlsMissing, {}},
        Row{"no_upload",
            doc("1", R"("urls": {"large_download_url": "https://a/l", "small_download_url": "https://a/s"})"),
            Rule::UrlMissing, u"upload_url"_s},
        Row{"relative", doc("1", R"("urls": {"large_download_url": "/large", "small_download_url": "https://a/s",
            "upload_url": "https://a/u"})"),
            Rule::UrlInvalid, u"large_download_url"_s},
        Row{"ftp", doc("1", R"("urls": {"large_download_url": "ftp://a/l", "small_download_url": "https://a/s",
            "upload_url": "https://a/u"})"),
            Rule::UrlInvalid, u"large_download_url"_s},
        Row{"hosts_differ",
            doc("1", R"("urls": {"large_download_url": "https://a.example/l",
            "small_download_url": "https://a.example/s", "upload_url": "https://b.example/u"})"),
            Rule::HostsDiffer,
            {}},
        Row{"ports_differ",
            doc("1", R"("urls": {"large_download_url": "https://a.example/l",
            "small_download_url": "https://a.example:8443/s", "upload_url": "https://a.example/u"})"),
            Rule::HostsDiffer,
            {}},
        Row{"version_twice", R"({"version": 1, "version": 1, )" + kUrls + "}", Rule::FieldTwice, u"version"_s},
        Row{"url_twice", doc("1", R"("urls": {"large_download_url": "https://a/l", "small_download_url": "https://a/s",
            "upload_url": "https://a/u", "upload_url": "https://a/v"})"),
            Rule::FieldTwice, u"upload_url"_s},
        Row{"bad_endpoint", doc("1", kUrls, R"(, "test_endpoint": "not a host/x")"), Rule::EndpointInvalid, {}}),
    [](const auto& info) { return info.param.name; });

TEST(NqConfigUrl, BareHostsAndSchemes) {
  EXPECT_EQ(qv::nqConfigUrl(u"nq.example.jp"_s), u"https://nq.example.jp/.well-known/nq");
  EXPECT_EQ(qv::nqConfigUrl(u"https://nq.example.jp"_s), u"https://nq.example.jp/.well-known/nq");
  EXPECT_EQ(qv::nqConfigUrl(u"http://127.0.0.1/"_s), u"http://127.0.0.1/.well-known/nq");
  EXPECT_EQ(qv::nqConfigUrl(u"127.0.0.1:8080"_s), u"https://127.0.0.1:8080/.well-known/nq");
  EXPECT_EQ(qv::nqConfigUrl(u"http://h.example/conf/nq.json"_s), u"http://h.example/conf/nq.json");
  EXPECT_TRUE(qv::nqConfigUrl(u""_s).isEmpty());
  EXPECT_TRUE(qv::nqConfigUrl(u"ftp://h.example"_s).isEmpty());
}

}  // namespace
