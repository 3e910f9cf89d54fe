#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/guard.h"
#include "platform/messages.h"
#include "platform/sjis.h"
#include "platform/tick.h"

namespace {

using qv::MessageRecorder;

struct CodecCase {
  const char* text;  // UTF-8
  QByteArray bytes;
};

class SjisCodec : public ::testing::TestWithParam<CodecCase> {};

TEST_P(SjisCodec, EncodesToCodePage932Bytes) {
  const CodecCase& c = GetParam();
  const QString text = QString::fromUtf8(c.text);
  EXPECT_EQ(qv::sjis::encode(text), c.bytes);
  EXPECT_EQ(qv::sjis::byteLength(text), c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SjisCodec,
    ::testing::Values(CodecCase{"保存1(&O)", QByteArray::fromHex("95DB91B63128264F29")},
                      CodecCase{"ﾃｽﾄ", QByteArray::fromHex("C3BDC4")},
                      CodecCase{"テ", QByteArray::fromHex("8365")},
                      // Not in code page 932: one "?" per character, surrogate pairs included.
                      CodecCase{"a😀é", QByteArray("a??")},
                      CodecCase{"", QByteArray()}));

TEST(SjisCodec, DecodesWhatItEncodes) {
  const QString text = QStringLiteral("2003/08/14(木) 15:04:05 ＵＲＬ");
  EXPECT_EQ(qv::sjis::decode(qv::sjis::encode(text)), text);
}

// Plain ASCII text skips the converter; every byte and character below 0x80 must still come out
// as the converter makes it, which swaps three control characters.
TEST(SjisCodec, AsciiAsTheConverterMapsIt) {
  auto mapped = [](char16_t c) -> char16_t {
    switch (c) {
      case 0x1A: return 0x1C;
      case 0x1C: return 0x7F;
      case 0x7F: return 0x1A;
      default: return c;
    }
  };
  QString all;
  QString allDecoded;
  for (char16_t c = 0; c < 0x80; ++c) {
    const char byte = static_cast<char>(c);
    EXPECT_EQ(qv::sjis::decode(QByteArrayView(&byte, 1)), QString(QChar(mapped(c)))) << int(c);
    EXPECT_EQ(qv::sjis::encode(QString(QChar(mapped(c)))), QByteArray(1, byte)) << int(c);
    all += QChar(c);
    allDecoded += QChar(mapped(c));
  }
  // Within longer texts, plain ones and the others alike.
  QByteArray bytes;
  for (int c = 0; c < 0x80; ++c) bytes += static_cast<char>(c);
  EXPECT_EQ(qv::sjis::decode(bytes), allDecoded);
  EXPECT_EQ(qv::sjis::encode(allDecoded), bytes);
  EXPECT_EQ(qv::sjis::decode("http://example.jp/a.jpg"), QStringLiteral("http://example.jp/a.jpg"));
  EXPECT_EQ(qv::sjis::encode(QStringLiteral("http://example.jp/a.jpg")), QByteArray("http://example.jp/a.jpg"));
  EXPECT_EQ(qv::sjis::encode(all).size(), 0x80);
}

// The converters are opened once and reused: nothing of one call may reach the next.
TEST(SjisCodec, EachCallStartsAfresh) {
  // A lead byte at the end of one text must not pair with the first byte of the next.
  const QString alone = qv::sjis::decode(QByteArray::fromHex("A0"));
  EXPECT_EQ(qv::sjis::decode(QByteArray::fromHex("8341")), QStringLiteral("ア"));
  qv::sjis::decode(QByteArray::fromHex("4182"));
  EXPECT_EQ(qv::sjis::decode(QByteArray::fromHex("A0")), alone);
  EXPECT_EQ(qv::sjis::decode(QByteArray::fromHex("82A0")), QStringLiteral("あ"));
  // An unmappable character in one text leaves no error behind for the next.
  EXPECT_EQ(qv::sjis::encode(QStringLiteral("é")), QByteArray("?"));
  EXPECT_EQ(qv::sjis::encode(QStringLiteral("あé")), QByteArray::fromHex("82A03F"));
  EXPECT_EQ(qv::sjis::encode(QStringLiteral("あa")), QByteArray::fromHex("82A061"));
}

TEST(Tick, DifferencesSurviveWrapAround) {
  EXPECT_EQ(qv::tickDiff(5u, 0xFFFFFFFBu), 10);
  EXPECT_EQ(qv::tickDiff(1000u, 250u), 750);
  qv::setTickSource([] { return qv::Tick{42}; });
  EXPECT_EQ(qv::tickCount(), 42u);
  qv::setTickSource({});
  const qv::Tick a = qv::tickCount();
  EXPECT_GE(qv::tickDiff(qv::tickCount(), a), 0);
}

TEST(ErrorDisplay, ShowsPlatformErrorsWithFullStopAndGoesOn) {
  MessageRecorder boxes;
  bool after = false;
  qv::runGuarded([] { throw qv::PlatformError(QStringLiteral("Connection Failed")); });
  qv::runGuarded([] { throw qv::PlatformError(QStringLiteral("already ends.")); });
  qv::runGuarded([&] { after = true; });
  ASSERT_EQ(boxes.entries.size(), 2u);
  EXPECT_EQ(boxes.entries[0], (MessageRecorder::Entry{MessageRecorder::Kind::Error, QStringLiteral("Connection Failed.")}));
  EXPECT_EQ(boxes.entries[1].text, QStringLiteral("already ends."));
  EXPECT_TRUE(after);
}

TEST(ErrorDisplay, BoundHandlersNeverLetExceptionsIntoTheEventLoop) {
  MessageRecorder boxes;
  struct Target : QObject {
    int calls = 0;
    void fail() {
      ++calls;
      throw qv::PlatformError(QStringLiteral("boom"));
    }
  } target;
  QPushButton button;
  qv::bindHandler(&button, &QPushButton::clicked, &target, &Target::fail);
  button.click();
  // The same through a real event loop turn: a timer firing inside exec().
  QTimer timer;
  timer.setSingleShot(true);
  qv::bindHandler(&timer, &QTimer::timeout, &target, &Target::fail);
  QEventLoop loop;
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  timer.start(0);
  loop.exec();
  EXPECT_EQ(target.calls, 2);
  ASSERT_EQ(boxes.entries.size(), 2u);
  EXPECT_EQ(boxes.entries[1].text, QStringLiteral("boom."));
}

TEST(MessageRecorder, RestoresThePreviousSink) {
  MessageRecorder outer;
  {
    MessageRecorder inner;
    qv::showMessage(QStringLiteral("inner"));
    EXPECT_EQ(inner.entries.size(), 1u);
  }
  qv::showMessage(QStringLiteral("outer"));
  ASSERT_EQ(outer.entries.size(), 1u);
  EXPECT_EQ(outer.entries[0].text, QStringLiteral("outer"));
}

}  // namespace
