/*
 * Exercises the browser launcher: qv::BrowserUrl's minimal escaping of a Shift-JIS URL,
 * qv::BrowserLauncher's checks and error display, the page URL builders, qv::OpenMyResults, and
 * launches through a fake desktop opener found on PATH. A qv::LaunchRecorder and a
 * qv::MessageRecorder are created before the call under test and afterwards hold the launches and
 * the shown messages. Each launch keeps both the URL given and the browser URL made from it. A
 * failed launch is not thrown to the caller; it becomes one message whose text is the error kind,
 * a blank and the message.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

#include "platform/messages.h"
#include "sites.h"
#include "tests/support/fake_opener.h"
#include "web/browserlauncher.h"
#include "web/pages.h"

namespace {

// Row: Shift-JIS URL bytes in, exact browser URL bytes expected.
struct BrowserUrlCase {
  const char* name;
  QByteArray sjisUrl;
  QByteArray browserUrl;
};

// Reports whether url holds a %XX escape of a digit, a letter or one of -._~, the characters QUrl
// writes back unescaped. Each '%' with two characters after it is tried, and pairs that do not
// decode to exactly one byte are skipped. Example: in "1%2E0Mbps", 2E decodes to '.', so it
// returns true.
bool hasUnreservedEscape(const QByteArray& url) {
  for (qsizetype i = url.indexOf('%'); i >= 0 && i + 2 < url.size(); i = url.indexOf('%', i + 1)) {
    const QByteArray b = QByteArray::fromHex(url.mid(i + 1, 2));
    if (b.size() != 1) continue;
    const char c = b[0];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        QByteArrayView("-._~").contains(c))
      return true;
  }
  return false;
}

class BrowserUrlTest : public ::testing::TestWithParam<BrowserUrlCase> {};

TEST_P(BrowserUrlTest, EscapesOnlyWhatAUrlCannotCarry) {
  const QByteArray out = qv::BrowserUrl(GetParam().sjisUrl);
  EXPECT_EQ(out, GetParam().browserUrl);
  // A strict parser accepts the result and gives it back unchanged, except that QUrl turns
  // escapes of unreserved characters ("%2E") into the characters; that is why the desktop opener
  // is not handed a QUrl.
  const QUrl parsed = QUrl::fromEncoded(out, QUrl::StrictMode);
  EXPECT_TRUE(parsed.isValid()) << parsed.errorString().toStdString();
  const QByteArray back = parsed.toEncoded();
  // Without such escapes the encoded form must round-trip byte for byte; with them, only the
  // decoded bytes are compared, since QUrl rewrites "%2E" as ".".
  if (!hasUnreservedEscape(out)) {
    EXPECT_EQ(back, out);
  } else {
    EXPECT_EQ(QByteArray::fromPercentEncoding(back), QByteArray::fromPercentEncoding(out));
  }
}

// Only what a URL cannot carry is escaped: blanks, double-byte bytes, controls, '#', the excluded
// ASCII marks, and a '%' not followed by two hex digits ("100%" becomes "100%25"). Valid escapes,
// sub-delimiters and the bracketed host are left alone.
INSTANTIATE_TEST_SUITE_P(
    Table, BrowserUrlTest,
    ::testing::Values(
        BrowserUrlCase{"PlainPage", "http://speed.example.jp/speed/index.php",
                       "http://speed.example.jp/speed/index.php"},
        BrowserUrlCase{"EscapedValuesUntouched", "http://h/a.php?LIS=1%2E0Mbps&ACP=Yahoo%21+BB&X=%83e",
                       "http://h/a.php?LIS=1%2E0Mbps&ACP=Yahoo%21+BB&X=%83e"},
        BrowserUrlCase{"DateTimeBlankAndDoubleByte", "http://h/a.php?DTS=2003/08/14(\x96\xD8) 15:04:05&SDK=1.5",
                       "http://h/a.php?DTS=2003/08/14(%96%D8)%2015:04:05&SDK=1.5"},
        BrowserUrlCase{"SubDelimsAndColonsStay", "http://h/p?a=!$'()*,;=:@/?", "http://h/p?a=!$'()*,;=:@/?"},
        BrowserUrlCase{"LonePercent", "http://h/p?a=100%&b=%4&c=%zz", "http://h/p?a=100%25&b=%254&c=%25zz"},
        BrowserUrlCase{"HashWouldCutTheQuery", "http://h/p?HST=a#b", "http://h/p?HST=a%23b"},
        BrowserUrlCase{"ExcludedAscii", "http://h/p?x=\"<>[\\]^`{|}", "http://h/p?x=%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
        BrowserUrlCase{"Controls", QByteArray("http://h/p?x=\x01\n\x7F", 16), "http://h/p?x=%01%0A%7F"},
        BrowserUrlCase{"AuthorityKept", "http://[::1]:8080/p?x=[1]", "http://[::1]:8080/p?x=%5B1%5D"},
        BrowserUrlCase{"HostOnly", "http://www.example.jp", "http://www.example.jp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BrowserLauncher, HandsTheUrlToTheBrowserAndShowsNothing) {
  qv::MessageRecorder messages;
  qv::LaunchRecorder browser;
  // Both overloads are tried; the loop below checks that the text overload ends up with the same
  // bytes as the byte one.
  qv::BrowserLauncher(QByteArray("http://h/a.php?DTS=(\x96\xD8) 1"));
  qv::BrowserLauncher(QStringLiteral("http://h/a.php?DTS=(木) 1"));
  ASSERT_EQ(browser.launches.size(), 2u) << "each call opens its own window";
  for (const auto& l : browser.launches) {
    EXPECT_EQ(l.url, QByteArray("http://h/a.php?DTS=(\x96\xD8) 1"));
    EXPECT_EQ(l.browserUrl, QByteArray("http://h/a.php?DTS=(%96%D8)%201"));
  }
  EXPECT_TRUE(messages.entries.empty());
}

TEST(BrowserLauncher, FailureIsShownAsKindBlankTextAndTheCallerGoesOn) {
  qv::MessageRecorder messages;
  qv::LaunchRecorder browser;
  // Setting failure makes the recorder's launch fail with this error; the launch is still
  // recorded.
  browser.failure =
      qv::PlatformError(qv::asSaid(QStringLiteral("ブラウザがありません")), QStringLiteral("EBrowserError"));
  qv::BrowserLauncher(qv::resultsTopUrl());  // must return normally
  ASSERT_EQ(messages.entries.size(), 1u);
  // The shown text is the error kind, one blank, then the message.
  EXPECT_EQ(messages.entries[0],
            (qv::MessageRecorder::Entry{qv::MessageRecorder::Kind::Message, u"EBrowserError ブラウザがありません"_qs}));
  EXPECT_EQ(browser.launches.size(), 1u);
}

TEST(BrowserLauncher, RefusesWhatIsNotAWebPage) {
  qv::MessageRecorder messages;
  qv::LaunchRecorder browser;
  // Refused in turn: a non-web scheme, text that looks like an option, a relative path, and a
  // scheme with no host. Each gives its own EBrowserError message, and none reaches the recorder.
  for (const char* url : {"file:///etc/passwd", "--help", "speed/index.php", "http://"}) {
    qv::BrowserLauncher(QByteArray(url));
  }
  EXPECT_TRUE(browser.launches.empty());
  ASSERT_EQ(messages.entries.size(), 4u);
  for (const auto& e : messages.entries) EXPECT_TRUE(e.text.startsWith(u"EBrowserError ")) << e.text.toStdString();
}

TEST(WebPages, UrlsOfTheMenuAndTheLinks) {
  const QByteArray base(qv::sites::kResultsSiteBase);
  ASSERT_TRUE(base.endsWith('/'));
  EXPECT_EQ(qv::resultsTopUrl(), base + "speed/index.php");
  EXPECT_EQ(qv::searchUrl(), base + "speed/find1.htm");
  // The handle goes through the query encoder, so its blank becomes "+".
  EXPECT_EQ(qv::myResultsUrl(QStringLiteral("ab c")), base + "speed/dt/mydata.php?HDL=ab+c");
  // K1 appends "index.htm"; the labels open the folder itself.
  EXPECT_EQ(qv::makerIndexUrl(), QByteArray(qv::sites::kMakerHome) + "index.htm");
  EXPECT_EQ(qv::makerHomeUrl(), QByteArray(qv::sites::kMakerHome));
  EXPECT_EQ(qv::downloadPageUrl(), QByteArray(qv::sites::kDownloadPage));
}

TEST(OpenMyResults, EmptyHandleAsksForARegistrationAndOpensNothing) {
  qv::MessageRecorder messages;
  qv::LaunchRecorder browser;
  // An empty handle stops before any URL is built.
  qv::OpenMyResults(QString());
  EXPECT_TRUE(browser.launches.empty());
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text, u"測定結果を登録してください。");
}

TEST(OpenMyResults, AnyOtherHandleOpensItsPageEscaped) {
  qv::MessageRecorder messages;
  qv::LaunchRecorder browser;
  // Only an empty handle is refused: three blanks are not trimmed and give "+++", and '.', '_' and
  // '-' are escaped too.
  qv::OpenMyResults(QStringLiteral("   "));
  qv::OpenMyResults(QStringLiteral("あ.b_c-"));
  ASSERT_EQ(browser.launches.size(), 2u);
  EXPECT_TRUE(browser.launches[0].url.endsWith("mydata.php?HDL=+++"));
  EXPECT_TRUE(browser.launches[1].url.endsWith("mydata.php?HDL=%82%A0%2Eb%5Fc%2D"));
  EXPECT_TRUE(messages.entries.empty());
}

// The desktop's opener is found on PATH; a stand-in there shows what it is given and how it ends.
TEST(DesktopOpener, GetsTheBrowserUrlUnchanged) {
  // Opener that exits with status 0 and records the URL it was run with.
  qv::test::FakeOpener opener(0);
  ASSERT_TRUE(opener.valid());
  qv::MessageRecorder messages;
  qv::BrowserLauncher(QByteArray("http://h/a.php?LIS=1%2E0Mbps&DTS=(\x96\xD8) 1"));
  // The opener runs apart from the test, so the test waits up to ten seconds for it to report its
  // argument.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.receivedUrl().isEmpty(); }, 10000));
  // The existing "%2E" escape reaches the opener as is; only the blank and the double-byte bytes
  // are escaped.
  EXPECT_EQ(opener.receivedUrl(), QByteArray("http://h/a.php?LIS=1%2E0Mbps&DTS=(%96%D8)%201"));
  // Status 0: nothing is shown when it exits.
  EXPECT_FALSE(QTest::qWaitFor([&] { return !messages.entries.empty(); }, 300));
}

TEST(DesktopOpener, MissingOpenerIsShownAndTheCallerGoesOn) {
  QTemporaryDir emptyBin;
  const QByteArray savedPath = qgetenv("PATH");
  // With PATH pointing at an empty directory, the opener cannot be found.
  qputenv("PATH", QFile::encodeName(emptyBin.path()));
  qv::MessageRecorder messages;
  qv::BrowserLauncher(qv::makerHomeUrl());
  // PATH is restored before any ASSERT can return early and leave it changed for later tests.
  qputenv("PATH", savedPath);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].kind, qv::MessageRecorder::Kind::Message);
  EXPECT_TRUE(messages.entries[0].text.startsWith(u"EBrowserError ")) << messages.entries[0].text.toStdString();
}

struct ExitCase {
  int status;
  const char* box;
};
// Lets gtest print a row as its status rather than as raw bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << "status " << c.status; }

class OpenerExitStatus : public ::testing::TestWithParam<ExitCase> {};

// The opener can run on while a browser starts, so the launcher returns at once and shows the
// failure when the opener exits with it.
TEST_P(OpenerExitStatus, FailureIsShownWhenTheOpenerEndsWithoutBlocking) {
  // This opener waits for release() before exiting with the row's status, so the test can check
  // that the launcher returned first.
  qv::test::FakeOpener opener(GetParam().status, /*waitForRelease=*/true);
  ASSERT_TRUE(opener.valid());
  qv::MessageRecorder messages;
  qv::BrowserLauncher(qv::resultsTopUrl());
  // Back here while the opener still waits for its release.
  EXPECT_TRUE(messages.entries.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.receivedUrl().isEmpty(); }, 10000));
  opener.release();
  // The failure message appears only after the opener has exited.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.entries.empty(); }, 10000));
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0],
            (qv::MessageRecorder::Entry{qv::MessageRecorder::Kind::Message, QString::fromUtf8(GetParam().box)}));
}

// Statuses 1 to 4 carry a description after the number; any other status, such as 9, shows only
// the number.
INSTANTIATE_TEST_SUITE_P(
    XdgOpenStatuses, OpenerExitStatus,
    ::testing::Values(
        ExitCase{1, "EBrowserError ブラウザを起動できません (xdg-open の終了ステータス 1: コマンドラインの構文エラー)"},
        ExitCase{
            2, "EBrowserError ブラウザを起動できません (xdg-open の終了ステータス 2: 指定されたファイルがありません)"},
        ExitCase{3,
                 "EBrowserError ブラウザを起動できません (xdg-open の終了ステータス 3: 必要なツールが見つかりません)"},
        ExitCase{4, "EBrowserError ブラウザを起動できません (xdg-open の終了ステータス 4: 動作に失敗しました)"},
        ExitCase{9, "EBrowserError ブラウザを起動できません (xdg-open の終了ステータス 9)"}),
    [](const auto& info) { return "Status" + std::to_string(info.param.status); });

}  // namespace
