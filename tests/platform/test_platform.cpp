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

INSTANTIATE_TEST_SUITE_P(Texts, SjisCodec,
                         ::testing::Values(CodecCase{"保存1(&O)", QByteArray::fromHex("95DB91B63128264F29")},
                                           CodecCase{"ﾃｽﾄ", QByteArray::fromHex("C3BDC4")},
                                           CodecCase{"テ", QByteArray::fromHex("8365")},
                                           // Not in code page 932: one "?" per character, surrogate pairs included.
                                           CodecCase{"a😀é", QByteArray("a??")}, CodecCase{"", QByteArray()}));

TEST(SjisCodec, DecodesWhatItEncodes) {
  const QString text = QStringLiteral("2003/08/14(木) 15:04:05 ＵＲＬ");
  EXPECT_EQ(qv::sjis::decode(qv::sjis::encode(text)), text);
}

// Plain ASCII text skips the converter; every byte and character below 0x80 must come out as
// itself either way, also the three controls ICU's table moves, alone and amid other text.
TEST(SjisCodec, AsciiReadsAndWritesAsItselfAloneAndInLongerTexts) {
  auto mapped = [](char16_t c) { return c; };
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

// Every single byte as code page 932 maps it, and back: ASCII and the C0 controls to themselves
// (ICU's own table moves 0x1A, 0x1C and 0x7F round), the half-width katakana at A1-DF, and 80,
// A0, FD-FF as Windows maps them (ICU knows none of the five). A lead byte alone is no character.
TEST(SjisCodec, EverySingleByteReadsAndWritesAsCodePage932) {
  for (int b = 0; b < 256; ++b) {
    const QByteArray byte(1, static_cast<char>(b));
    const QString text = qv::sjis::decode(byte);
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    if (qv::sjis::isLeadByte(static_cast<unsigned char>(b))) {
      EXPECT_TRUE(text.isEmpty()) << int(text[0].unicode());
      continue;
    }
    char32_t expected = static_cast<char32_t>(b);  // 00-80
    if (b >= 0xA1 && b <= 0xDF) expected = 0xFF61 + (b - 0xA1);
    if (b == 0xA0) expected = 0xF8F0;
    if (b >= 0xFD) expected = 0xF8F1 + (b - 0xFD);
    ASSERT_EQ(text.size(), 1);
    EXPECT_EQ(static_cast<char32_t>(text[0].unicode()), expected) << std::hex << int(text[0].unicode());
    EXPECT_EQ(qv::sjis::encode(QString::fromUcs4(&expected, 1)), byte);
  }
  // Inside longer texts, next to double-byte characters, both ways.
  const QByteArray mixed = QByteArray::fromHex("1C82A07F411AA0818080") + qv::sjis::encode(u"ア");
  EXPECT_EQ(qv::sjis::decode(mixed), QStringLiteral("\x1Cあ\x7F"
                                                    "A\x1A\uF8F0") +
                                         qv::sjis::decode("\x81\x80") + QStringLiteral("\u0080ア"));
  EXPECT_EQ(qv::sjis::encode(qv::sjis::decode(mixed)), mixed);
}

// Request targets: what code page 932 has stays its bytes, what it lacks goes as escaped UTF-8.
TEST(SjisCodec, UrlsEscapeWhatCodePage932Lacks) {
  EXPECT_EQ(qv::sjis::encodeUrl(u"/café😀.jpg"), QByteArray("/caf%C3%A9%F0%9F%98%80.jpg"));
  EXPECT_EQ(qv::sjis::encodeUrl(u"/測定é"), qv::sjis::encode(u"/測定") + "%C3%A9");
  EXPECT_EQ(qv::sjis::encodeUrl(u"/a"), QByteArray("/a\x7F"));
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
  qv::runGuarded([] { throw qv::PlatformError(qv::TextCode::ConnectionFailed); });
  qv::runGuarded([] { throw qv::PlatformError(qv::asSaid(QStringLiteral("already ends."))); });
  qv::runGuarded([&] { after = true; });
  ASSERT_EQ(boxes.entries.size(), 2u);
  EXPECT_EQ(boxes.entries[0],
            (MessageRecorder::Entry{MessageRecorder::Kind::Error, QStringLiteral("Connection Failed.")}));
  EXPECT_EQ(boxes.entries[1].text, QStringLiteral("already ends."));
  EXPECT_TRUE(after);
}

TEST(ErrorDisplay, BoundHandlersNeverLetExceptionsIntoTheEventLoop) {
  MessageRecorder boxes;
  struct Target : QObject {
    int calls = 0;
    void fail() {
      ++calls;
      throw qv::PlatformError(qv::asSaid(QStringLiteral("boom")));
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
