// URLs as the client reads them: parsing (credentials included), redaction of the password, the
// targets of redirects, and which hosts credentials may travel to.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/url.h"

using namespace Qt::StringLiterals;

namespace {

// An empty error means the URL must parse and every field is compared. A non-empty one expects
// parseUrl to throw with that exact message, and the remaining fields stay unused.
struct ParseCase {
  const char* name;
  QString url;
  QString error = {};  // empty: parses
  QString host = {};
  quint16 port = 0;
  QByteArray hostHeader = {};
  QByteArray requestPath = {};
  bool secure = false;
  bool hasUserInfo = false;
  QString user = {};
  QString password = {};
};

class ParseUrlTest : public ::testing::TestWithParam<ParseCase> {};

// The second argument allows https; HttpsNeedsTls shows that false rejects such URLs. A success
// case that throws reaches the catch and fails there, because its message is compared with an
// empty string.
TEST_P(ParseUrlTest, Parses) {
  const ParseCase& c = GetParam();
  try {
    const qv::ParsedUrl p = qv::parseUrl(c.url, true);
    // Reached only when parsing returned, so a case that expects an error stops here.
    ASSERT_TRUE(c.error.isEmpty()) << "parsed, expected " << c.error.toStdString();
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.hostHeader, c.hostHeader);
    EXPECT_EQ(p.requestPath, c.requestPath);
    EXPECT_EQ(p.secure, c.secure);
    EXPECT_EQ(p.hasUserInfo, c.hasUserInfo);
    EXPECT_EQ(p.user, c.user);
    EXPECT_EQ(p.password, c.password);
  } catch (const qv::PlatformError& e) {
    EXPECT_EQ(e.message(), c.error);
  }
}

// The port defaults from the scheme (80 or 443), and a URL without a scheme is plain http.
// hostHeader keeps the port only when it differs from the default and brackets an IPv6 host.
// requestPath drops the fragment, keeps the query and starts with "/" even when the URL had no
// path.
const ParseCase kParseCases[] = {
    {"Plain", u"http://h/x"_s, {}, u"h"_s, 80, "h", "/x"},
    {"BlanksPortQueryFragment", u"  HTTPS://H:8443/a?b#c \t"_s, {}, u"H"_s, 8443, "H:8443", "/a?b", true},
    {"NoScheme", u"h:8080"_s, {}, u"h"_s, 8080, "h:8080", "/"},
    {"DefaultPortNotInHost", u"https://h:443/"_s, {}, u"h"_s, 443, "h", "/", true},
    {"Ipv6", u"http://[::1]:8080/x"_s, {}, u"::1"_s, 8080, "[::1]:8080", "/x"},
    {"Credentials", u"http://u:secret@h:81/x"_s, {}, u"h"_s, 81, "h:81", "/x", false, true, u"u"_s, u"secret"_s},
    {"CredentialsEscaped",
     u"http://us%65r:p%40ss%3Aw@h/"_s,
     {},
     u"h"_s,
     80,
     "h",
     "/",
     false,
     true,
     u"user"_s,
     u"p@ss:w"_s},
    // The last "@" ends the user info: a password may hold an unescaped one.
    {"AtInPassword", u"http://u:p@ss@h/"_s, {}, u"h"_s, 80, "h", "/", false, true, u"u"_s, u"p@ss"_s},
    {"Utf8Credentials",
     u"http://%E3%81%82:%E3%81%84@h/"_s,
     {},
     u"h"_s,
     80,
     "h",
     "/",
     false,
     true,
     u"\u3042"_s,
     u"\u3044"_s},
    {"UserOnly", u"http://u@h/"_s, {}, u"h"_s, 80, "h", "/", false, true, u"u"_s, {}},
    {"EmptyUserInfo", u"http://@h/"_s, {}, u"h"_s, 80, "h", "/", false, true},
    {"AtInPathIsNoUserInfo", u"http://h/a@b"_s, {}, u"h"_s, 80, "h", "/a@b"},
    {"AtInQueryIsNoUserInfo", u"http://h?u:p@q"_s, {}, u"h"_s, 80, "h", "/?u:p@q"},
    {"Empty", u" "_s, u"Empty URL"_s},
    {"OtherScheme", u"ftp://u:p@h/"_s, u"Unsupported URL scheme"_s},
    {"NoHostAfterCredentials", u"http://u:p@/x"_s, u"Null Remote Address"_s},
    {"UnclosedIpv6", u"http://[::1/x"_s, u"Null Remote Address"_s},
    {"PortZero", u"http://h:0/"_s, u"Invalid URL port"_s},
    {"PortSigned", u"http://u:p@h:+80/"_s, u"Invalid URL port"_s},
};

// Test names come from each case's name, so names must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Urls, ParseUrlTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With false, an https URL must throw; returning at all is a failure.
TEST(ParseUrl, HttpsNeedsTls) {
  try {
    qv::parseUrl(u"https://u:p@h/"_s, false);
    ADD_FAILURE() << "parsed";
  } catch (const qv::PlatformError& e) {
    EXPECT_EQ(e.message(), u"HTTP Secure Socket is not supported"_s);
  }
}

struct TextCase {
  const char* name;
  QString in;
  QString out;
};

class RedactUrlTest : public ::testing::TestWithParam<TextCase> {};

// Feeding the output back must return it unchanged, so redaction is checked to be idempotent on
// every case.
TEST_P(RedactUrlTest, RemovesThePasswordOnly) {
  const TextCase& c = GetParam();
  EXPECT_EQ(qv::redactUrl(c.in), c.out);
  EXPECT_EQ(qv::redactUrl(c.out), c.out);
}

// Only a non-empty password between the user's ":" and the last "@" before the host is removed,
// together with its ":". An empty password, a port's colon and an "@" in the query stay. Any
// scheme is redacted, and so is a bare authority.
const TextCase kRedactCases[] = {
    {"Password", u"http://u:secret@h/x"_s, u"http://u@h/x"_s},
    {"PortAndQueryKept", u"https://u:secret@h:8443/a?b=c:d@e"_s, u"https://u@h:8443/a?b=c:d@e"_s},
    {"AtInPassword", u"http://u:p@ss@h/"_s, u"http://u@h/"_s},
    {"EmptyUser", u"http://:secret@h/"_s, u"http://@h/"_s},
    {"BlanksKept", u" http://u:s@h "_s, u" http://u@h "_s},
    {"BareAuthority", u"u:secret@127.0.0.1:8080"_s, u"u@127.0.0.1:8080"_s},
    {"OtherScheme", u"ftp://u:secret@h/"_s, u"ftp://u@h/"_s},
    {"NoPassword", u"http://u@h/x"_s, u"http://u@h/x"_s},
    {"EmptyPassword", u"http://u:@h/x"_s, u"http://u:@h/x"_s},
    {"PortIsNoPassword", u"http://h:8080/x"_s, u"http://h:8080/x"_s},
    {"AtInQuery", u"http://h/x?u:p@q"_s, u"http://h/x?u:p@q"_s},
    {"NotAscii", u"http://\u30db\u30b9\u30c8/\u6e2c\u5b9a.jpg"_s, u"http://\u30db\u30b9\u30c8/\u6e2c\u5b9a.jpg"_s},
    {"Empty", QString(), QString()},
};

INSTANTIATE_TEST_SUITE_P(Urls, RedactUrlTest, ::testing::ValuesIn(kRedactCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LocationCase {
  const char* name;
  QString base;
  QByteArray location;
  QString resolved;
};

class ResolveLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ResolveLocationTest, Resolves) {
  const LocationCase& c = GetParam();
  EXPECT_EQ(qv::resolveLocation(c.base, c.location), c.resolved);
}

// Absolute locations replace the base, and scheme-relative ones take the base's scheme. Relative
// paths keep the base's user info and port, resolve dot segments without climbing above the root,
// and replace the base's query; the fragments shown are dropped. Leading blanks and the trailing
// CR LF are cut, while inner spaces and non-ASCII bytes are percent-escaped.
const LocationCase kLocationCases[] = {
    {"Absolute", u"http://u:p@h/a/b"_s, "https://o/x", u"https://o/x"_s},
    {"SchemeRelative", u"https://u:p@h/a/b"_s, "//o:81/x", u"https://o:81/x"_s},
    {"AbsolutePathKeepsCredentials", u"http://u:p@h:8080/a/b?q"_s, "/x/../y?z", u"http://u:p@h:8080/y?z"_s},
    {"Sibling", u"http://h/a/b"_s, "c", u"http://h/a/c"_s},
    {"Parent", u"http://h/a/b/"_s, "../c", u"http://h/a/c"_s},
    {"AboveTheRoot", u"http://h/a/b"_s, "../../../c", u"http://h/c"_s},
    {"DotSegments", u"http://h/a/"_s, "./c/./d/.", u"http://h/a/c/d/"_s},
    {"BaseWithoutPath", u"http://h"_s, "c", u"http://h/c"_s},
    {"BaseWithoutScheme", u"h:81/a/b"_s, "c", u"http://h:81/a/c"_s},
    {"QueryOnly", u"http://h/a?q#f"_s, "?r", u"http://h/a?r"_s},
    {"FragmentOnly", u"http://h/a?q#f"_s, "#g", u"http://h/a?q"_s},
    {"QueryKeepsDots", u"http://h/a/b"_s, "c?x=../y", u"http://h/a/c?x=../y"_s},
    // A relative reference can never move the authority.
    {"AtInRelativePath", u"http://h/a"_s, "x@evil/", u"http://h/x@evil/"_s},
    {"BlanksAndBytesEscaped", u"http://h/a"_s, " /b c\xE9\r\n", u"http://h/b%20c%E9"_s},
};

// Each location is passed as raw bytes, as it arrives in a Location header.
INSTANTIATE_TEST_SUITE_P(Locations, ResolveLocationTest, ::testing::ValuesIn(kLocationCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CarryCase {
  const char* name;
  QString from;
  QString to;
  QString result;
};

class CarryCredentialsTest : public ::testing::TestWithParam<CarryCase> {};

TEST_P(CarryCredentialsTest, OnlyToTheSameHostAndPort) {
  const CarryCase& c = GetParam();
  EXPECT_EQ(qv::carryCredentials(c.from, c.to), c.result);
}

// Credentials carry only when the host (compared without case, h against H) and the effective port
// match. http's 80 against https's 443 makes DefaultPortsDiffer a different port. A target with
// its own user info keeps it.
const CarryCase kCarryCases[] = {
    {"SameHostAndPort", u"http://u:p@h:81/a"_s, u"http://H:81/b"_s, u"http://u:p@H:81/b"_s},
    {"OtherPort", u"http://u:p@h:81/a"_s, u"http://h:82/b"_s, u"http://h:82/b"_s},
    {"OtherHost", u"http://u:p@h/a"_s, u"http://o/b"_s, u"http://o/b"_s},
    {"DefaultPortsDiffer", u"http://u:p@h/a"_s, u"https://h/b"_s, u"https://h/b"_s},
    {"OwnCredentialsKept", u"http://u:p@h/a"_s, u"http://v:q@h/b"_s, u"http://v:q@h/b"_s},
    {"NoneToCarry", u"http://h/a"_s, u"http://h/b"_s, u"http://h/b"_s},
};

INSTANTIATE_TEST_SUITE_P(Urls, CarryCredentialsTest, ::testing::ValuesIn(kCarryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
